/*
 * Plays cut-scenes described in a text table that is read once and cached. A JPreanimated clones
 * its scene file and turns the seconds of its camera, particle and sound cues into fractions of
 * the animation alpha; start() then takes over the view, and each update() fires the cues that
 * have come due until the alpha reaches its end and stop() gives the view back. One scene plays at
 * a time, tracked by a file-level pointer, and the viewport it switches and the saved model
 * visibility are file-level too. The viewport must therefore be set before start() and kept until
 * stop().
 */
#include "game/mission/scenes/Preanimated.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/particles/ParticleSystem.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>

namespace {

using Brak::CRefPtr;

constexpr const char* kTableFile = "scenario/preanimated.txt";
constexpr const char* kParticleFolder = "particles";
constexpr float kCameraNear = 0.5f;
constexpr float kCameraFar = 40000.0f;

CPreanimatedTable table;
bool tableRead = false;
// The table's file as the file system named it, for the errors of its entries.
std::string tableFileName;
// Not an owning reference: stop() and the destructor clear it, so it never outlives the scene.
JPreanimated* nowPlaying = nullptr;
CRefPtr<Brak::JViewport>& mainViewport = Brak::makeExitHeld<CRefPtr<Brak::JViewport>>();
// The player's model visibility saved by the scene now playing.
bool savedModelVisible = true;

// Expects the caller to have entered the section, and leaves it at the end. The line is taken
// before the first token, so later errors point to where the item starts.
void readItems(CStructuredDataText& reader, std::vector<CPreanimatedItem>& items)
{
    while (!reader.atSectionEnd()) {
        CPreanimatedItem item;
        item.line = reader.getLine();
        item.node = reader.readString();
        item.effect = reader.readString();
        reader.readFloat(item.seconds);
        items.push_back(std::move(item));
    }
    reader.leaveSection();
}

// Null when the world, the player or the model is absent; start() and stop() then leave the
// visibility alone.
Brak::JNode* playerModel()
{
    IGameWorld* world = getGameWorld();
    JGameObject* player = world ? world->playerAircraft() : nullptr;
    return player ? player->model.get() : nullptr;
}

void append(Brak::JGroup& parent, Brak::JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

} // namespace

void readPreanimatedTable(CStructuredDataText& reader, CPreanimatedTable& out)
{
    while (!reader.atSectionEnd()) {
        CPreanimatedDesc desc;
        desc.line = reader.getLine();
        const std::string name = reader.readString();
        reader.enterSection();
        // The sections are asked for in a fixed order: sceneFile, then particles, then sounds.
        // Either of the last two may be absent.
        desc.sceneFile = reader.readKeyedString("sceneFile");
        if (reader.enterSectionIf("particles"))
            readItems(reader, desc.particles);
        if (reader.enterSectionIf("sounds"))
            readItems(reader, desc.sounds);
        reader.leaveSection();
        out[name] = std::move(desc);
    }
}

const CPreanimatedTable& getPreanimatedTable()
{
    if (!tableRead) {
        // Set before the file is opened, so after a failed read the next call returns the empty
        // table instead of trying again.
        tableRead = true;
        CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, kTableFile, nullptr);
        CStructuredDataText reader(file.get());
        tableFileName = reader.getFileName();
        // Read into a local table first, so an error halfway leaves no partial entries in the kept
        // one.
        CPreanimatedTable loaded;
        readPreanimatedTable(reader, loaded);
        table = std::move(loaded);
    }
    return table;
}

void clearPreanimatedTable()
{
    table.clear();
    tableRead = false;
    tableFileName.clear();
    // The scene is only forgotten, not stopped, so the view and letterbox stay as it set them.
    nowPlaying = nullptr;
}

void checkPreanimatedScene(const std::string& name)
{
    const CPreanimatedTable& descriptions = getPreanimatedTable();
    const auto found = descriptions.find(name);
    if (found == descriptions.end())
        throw std::runtime_error("No such pre-animated scene - \"" + quotedToken(name) + "\" in \"" + tableFileName +
                                 "\"");
    const CPreanimatedDesc& desc = found->second;
    // Runs what reading it runs; an error not the reader's is the line's.
    const auto atLine = [&](std::uint32_t line, const std::function<void()>& read) {
        try {
            // These errors already name file and line, so they pass unchanged. This handler must
            // stand before the general one, which would wrap them a second time.
            read();
        } catch (const CStructuredDataText::exception&) {
            throw;
        } catch (const std::exception& e) {
            throw std::runtime_error("File \"" + tableFileName + "\", line " + std::to_string(line) + " - " + e.what());
        }
    };
    // Building a scene loads its file and resolves its cue nodes, which is the check wanted here.
    // The probe is never started, so the view and the playing scene are untouched.
    atLine(desc.line, [&] { CRefPtr<JPreanimated> probe(new JPreanimated(name)); });
    for (const CPreanimatedItem& item : desc.particles) {
        atLine(item.line, [&] {
            CRefPtr<Brak::JParticleSystem2> source;
            Brak::loadParticleSystem(source, item.effect, kParticleFolder);
        });
    }
}

void setPreanimatedViewport(Brak::JViewport* viewport) { mainViewport = viewport; }

Brak::JViewport* getPreanimatedViewport() { return mainViewport.get(); }

bool cameraCueSeconds(const std::string& name, float& seconds)
{
    // The cast keeps isdigit defined for characters with negative char values.
    const auto digit = [&](std::size_t i) { return i < name.size() && std::isdigit((unsigned char)name[i]); };
    if (!digit(0) && !(name.size() > 1 && name[0] == '.' && digit(1)))
        return false;
    // For "2.5x" the whole part gives 2, the digit after the point adds 5 * 0.1, and the "x" ends
    // the number: 2.5. For ".5" the first loop reads nothing and the result is 0.5. On false,
    // seconds is left unchanged.
    double whole = 0;
    std::size_t i = 0;
    while (digit(i))
        whole = whole * 10 + (name[i++] - '0');
    if (i < name.size() && name[i] == '.') {
        ++i;
        double scale = 0.1;
        while (digit(i)) {
            whole += (name[i++] - '0') * scale;
            scale *= 0.1;
        }
    }
    seconds = float(whole);
    return true;
}

JPreanimated::JPreanimated(const std::string& entryName) : entry(entryName)
{
    const CPreanimatedTable& descriptions = getPreanimatedTable();
    const auto found = descriptions.find(entryName);
    if (found == descriptions.end())
        throw std::runtime_error("File \"" + tableFileName + "\" - No such pre-animated scene - \"" +
                                 quotedToken(entryName) + "\"");
    const CPreanimatedDesc& desc = found->second;

    // The loaded scene serves as a template. Playing a clone gives each JPreanimated its own
    // alpha, cameras and nodes.
    CRefPtr<Brak::JScene> shared = Brak::loadScene(desc.sceneFile, nullptr);
    Brak::CloneMap map;
    CRefPtr<Brak::JSceneGraphObject> copy;
    Brak::cloneTemplate(shared.get(), copy, &map);
    instance = dynamic_cast<Brak::JScene*>(copy.get());
    // Also null when the clone is not a JScene, so one test covers both failures.
    alpha = instance ? dynamic_cast<Brak::JAlpha*>(instance->alpha.get()) : nullptr;
    if (!alpha)
        throw std::runtime_error("Pre-animated scene \"" + quotedToken(entryName) + "\": \"" +
                                 quotedToken(desc.sceneFile) + "\" has no animation alpha");
    alpha->setTime(0);
    alpha->setLoopCount(1);
    alpha->setRunning(false);
    const float duration = float(alpha->getIncreasingAlphaDuration());
    // Cue seconds become alpha fractions: with a duration of 10000 ms, second 2.5 is 0.25. A cue
    // at 12 seconds would be 1.2 and is not reached, because update() stops the scene once the
    // alpha is at 1.
    const auto alphaTime = [&](float seconds) { return seconds * 1000.0f / duration; };

    for (const auto& [name, node] : instance->namedNodes) {
        auto* camera = dynamic_cast<Brak::JCamera*>(node.get());
        float seconds = 0;
        // Cameras whose names carry no leading number are not cues and keep their own planes.
        if (!camera || !cameraCueSeconds(name, seconds))
            continue;
        camera->setNearPlane(kCameraNear);
        camera->setFarPlane(kCameraFar);
        cameraCues.push_back({CRefPtr<Brak::JCamera>(camera), alphaTime(seconds)});
    }
    // step() walks the cameras by index and needs them in ascending time. Cameras with equal times
    // keep their order in namedNodes.
    std::stable_sort(cameraCues.begin(), cameraCues.end(),
                     [](const CCameraCue& a, const CCameraCue& b) { return a.alphaTime < b.alphaTime; });

    // These cues stay in table order; step() checks each one, so they need no sorting.
    const auto addCues = [&](const std::vector<CPreanimatedItem>& items, std::vector<CPreanimatedCue>& cues) {
        for (const CPreanimatedItem& item : items) {
            CRefPtr<Brak::JNode> node;
            instance->findNode(item.node.c_str(), node);
            cues.push_back({item.effect, node, alphaTime(item.seconds), false});
        }
    };
    addCues(desc.particles, particleCues);
    addCues(desc.sounds, soundCues);

    append(*this, instance.get());
}

JPreanimated::~JPreanimated()
{
    // Another scene may have taken over by now, and its pointer must stay.
    if (nowPlaying == this)
        nowPlaying = nullptr;
}

JPreanimated* JPreanimated::getPlaying() { return nowPlaying; }

void JPreanimated::start()
{
    // stop() leaves the alpha at its end, so the time test also keeps a finished scene from
    // playing again.
    if (alpha->getTime() != 0 || playing || cameraCues.empty())
        return;
    // The other scene must stop before anything is saved below: its stop() puts back the camera
    // and the model's visibility, and these are the values this scene should save.
    if (nowPlaying && nowPlaying != this)
        nowPlaying->stop();
    if (Brak::JNode* model = playerModel()) {
        savedModelVisible = model->isVisible();
        model->setVisible(true);
    }
    if (IPlayerHud* hud = getPlayerHud())
        hud->showWideScreen(true);
    savedCamera = mainViewport ? mainViewport->getCamera() : nullptr;
    alpha->setRunning(true);
    playing = true;
    cameraIndex = -1;
    // Fires the cues at second 0 at once, so the view changes without waiting for the next update.
    step();
    nowPlaying = this;
}

void JPreanimated::step()
{
    const float a = alpha->getValue();
    const int count = int(cameraCues.size());
    // Several cameras may have come due since the last step, and only the latest is set. With cues
    // at 0, 0.25 and 0.5 and the alpha at 0.3, the index goes from -1 to 0, then to 1, and the
    // viewport is switched once.
    if (cameraIndex < count - 1 && cameraCues[std::size_t(cameraIndex + 1)].alphaTime <= a) {
        ++cameraIndex;
        while (cameraIndex < count - 1 && cameraCues[std::size_t(cameraIndex + 1)].alphaTime < a)
            ++cameraIndex;
        if (mainViewport)
            mainViewport->setCamera(cameraCues[std::size_t(cameraIndex)].camera.get());
    }
    for (CPreanimatedCue& cue : particleCues) {
        if (cue.fired || cue.alphaTime > a)
            continue;
        // Marked before loading, so a cue whose load fails is not tried again on each step.
        cue.fired = true;
        CRefPtr<Brak::JParticleSystem2> source;
        Brak::loadParticleSystem(source, cue.effect, kParticleFolder);
        CRefPtr<Brak::JParticleSystem2> copy;
        Brak::cloneObject(source.get(), copy, nullptr);
        // The copy hangs under this scene, while its particle group is the cue's node.
        copy->setParticleGroup(cue.node.get());
        append(*this, copy.get());
    }
    for (CPreanimatedCue& cue : soundCues) {
        if (cue.fired || cue.alphaTime > a)
            continue;
        cue.fired = true;
        // This local is the sound's template and hides the file-level table of the same name.
        JGameSound3D* table = createGameSound(cue.effect, nullptr);
        Brak::JGroup* parent = cue.node->getParent();
        if (!table || !parent)
            continue;
        CRefPtr<Brak::JSceneGraphObject> copy;
        Brak::cloneTemplate(table, copy, nullptr);
        auto* sound = dynamic_cast<Brak::JNode*>(copy.get());
        if (!sound)
            continue;
        // The sound becomes a sibling of the cue's node, so it needs the node's own transform to
        // sit in the same place under their common parent.
        if (cue.node->hasTransform())
            sound->setTransform(cue.node->getTransformSlot().getValueOr(Brak::CMatrix::identity()));
        sound->setVisible(true);
        append(*parent, sound);
    }
}

void JPreanimated::stop()
{
    if (!playing)
        return;
    playing = false;
    // Moves the alpha to its end even when the scene is cut short, which bars a later start().
    alpha->setTime(alpha->getIncreasingAlphaDuration());
    alpha->setRunning(false);
    if (mainViewport)
        mainViewport->setCamera(savedCamera.get());
    // Releases the reference that kept the former camera alive during the scene.
    savedCamera = nullptr;
    if (IPlayerHud* hud = getPlayerHud())
        hud->hideWideScreen();
    if (Brak::JNode* model = playerModel())
        model->setVisible(savedModelVisible);
    if (nowPlaying == this)
        nowPlaying = nullptr;
}

void JPreanimated::update()
{
    JGroup::update();
    // The alpha runs only between start() and stop(), so a scene not yet started or already over
    // just updates its children.
    if (!alpha->isRunning())
        return;
    if (alpha->getValue() >= 1.0f)
        stop();
    else
        step();
}

namespace {

bool startPreanimatedScene(const std::string& name, const Brak::CMatrix& placement)
{
    IMissionState* mission = getMissionState();
    Brak::JGroup* game = mission ? mission->group() : nullptr;
    if (!game)
        return false;
    // The local reference owns the scene until the game's group takes it as a child.
    CRefPtr<JPreanimated> scene(new JPreanimated(name));
    scene->setTransform(placement);
    game->addChild(scene.get());
    game->attachChild(*scene);
    // Must come before start(), which saves this viewport's camera and switches it to the first
    // cue.
    setPreanimatedViewport(getFlightViewport());
    scene->start();
    // start() returns without playing when the scene has no camera cues, so the outcome is read
    // back here.
    return scene->isPlaying();
}

bool stopPreanimatedScene()
{
    JPreanimated* playing = JPreanimated::getPlaying();
    if (playing)
        playing->stop();
    // Cleared only after stop(), which needs the viewport to give the camera back.
    setPreanimatedViewport(nullptr);
    return playing != nullptr;
}

} // namespace

void registerPreanimatedScenes()
{
    // Fills the hooks that JQVGame tests before it starts or stops a cut-scene.
    preanimatedHooks() = {&startPreanimatedScene, &stopPreanimatedScene, &checkPreanimatedScene};
}
