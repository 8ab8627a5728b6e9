#include "game/mission/flight/SimManager.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/ScreenSpace.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/pilots/AutoPilot.h"
#include "game/objects/sound/GameSound3D.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <utility>

using namespace Brak;

namespace {

constexpr int kFadeMs = 2000;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

CRefPtr<JSimManager>& currentManager()
{
    // The flight a quit cut short goes with the process, not at exit.
    static CRefPtr<JSimManager>& manager = makeExitHeld<CRefPtr<JSimManager>>();
    return manager;
}

// The services of the flight being set up or flown, or null.
CFlightServices* currentServices = nullptr;
void (*openStartMenuHook)() = nullptr;
void (*leaveFlightHook)() = nullptr;
// Read by the save of an end that cannot wait, on whichever thread.
std::atomic<bool> debriefingDue{false};

GameInstanceFactory& gameInstanceFactory()
{
    static GameInstanceFactory factory;
    return factory;
}

HudFactory& hudFactory()
{
    static HudFactory factory;
    return factory;
}

// The game instance while none is registered: a fixed camera 300 units
// above the ground at (x, z), looking north, the flight viewport's camera.
class CDefaultGameInstance : public JGroup {
public:
    CDefaultGameInstance(float x, float z) : x(x), z(z)
    {
        frame = new JGroup(placement());
        camera = new JCamera(0.7853982f, 1.0f, 65536.0f);
        frame->addChild(camera.get());
        frame->attachChild(*camera);
        addChild(frame.get());
        attachChild(*frame);
        if (JViewport* viewport = getFlightViewport())
            viewport->setCamera(camera.get());
    }

    void update() override
    {
        frame->setTransform(placement());
        JGroup::update();
    }

private:
    CMatrix placement() const
    {
        const float ground = JTerra::getCurrent() ? JTerra::groundHeight(x, z) : 0.0f;
        return CMatrix::createTranslation(D3DVECTOR{x, ground + 300.0f, z});
    }

    float x;
    float z;
    CRefPtr<JGroup> frame;
    CRefPtr<JCamera> camera;
};

// Holds the break pop-up: its children are drawn with no camera current.
class CScreenLayer : public JGroup {
public:
    void render(bool effectPass, IRenderContext& context) override
    {
        if (getChildren().empty())
            return;
        CNoCameraScope scope;
        JGroup::render(effectPass, context);
    }
};

CRefPtr<JMappedMemory> openFile(const std::string& name)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, nullptr);
    return file;
}

// The flight's view: while the flight's HUD hides rows of the screen (the
// letterbox's bars), its passes draw only the rows left open.
class JFlightViewport : public JViewport {
public:
    explicit JFlightViewport(const CFlightHud& hud) : hud(hud) {}

    void render(bool effectPass, IRenderContext& context) override
    {
        IDirect3DDevice9* device = getDevice();
        IPlayerHud* h = hud.hud;
        int top = 0, bottom = 0;
        const D3DSURFACE_DESC* screen = device ? &getBackBufferDesc() : nullptr;
        const bool hid = screen && h && h->hiddenRows(int(screen->Width), int(screen->Height), top, bottom);
        if (!hid) {
            JViewport::render(effectPass, context);
            return;
        }
        struct CScissorOff {
            IDirect3DDevice9* device;
            ~CScissorOff() { device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE); }
        } off{device};
        const RECT open{0, top, LONG(screen->Width), bottom};
        checkDirectX(device->SetScissorRect(&open));
        checkDirectX(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE));
        JViewport::render(effectPass, context);
    }

private:
    // The flight's record of its HUD, filled after the viewport is made.
    const CFlightHud& hud;
};

} // namespace

CFlightServices::CFlightServices() = default;
CFlightServices::~CFlightServices() = default;

void installFlightServices(CFlightServices* record)
{
    currentServices = record;
    installMissionState(record ? record->mission : nullptr);
    setPlayerControlView(record ? record->control.get() : nullptr);
}

CFlightScope::CFlightScope(CFlightServices& services) : services(services), previous(currentServices)
{
    currentServices = &services;
}

CFlightScope::~CFlightScope()
{
    if (currentServices == &services)
        currentServices = previous;
}

JSimManager::JSimManager() = default;

JSimManager::~JSimManager()
{
    if (currentServices == &services)
        installFlightServices(nullptr);
    queryExclusions.clear();
    if (getCurrentFlight() == this)
        setCurrentFlight(nullptr);
}

void JSimManager::validate()
{
    const Brak::CResourceLoadScope load;
    try {
        build();
    } catch (...) {
        // A flight that fails to start releases what it has made, in the
        // order a normal end does, before the error goes on.
        markChanged();
        throw;
    }
}

void JSimManager::build()
{
    // The group, and the caches of the last flight emptied.
    installFlightServices(&services);
    JGroup::validate();
    clearResourceCaches();

    // Clock, player control, viewport, HUD.
    clock = new JSubClock();
    services.clock = clock.get();
    addAndAttach(*this, clock.get());

    services.control = new JGameControl(pilotNumber, getGameSettings().Sensitivity);
    installFlightServices(&services);
    addAndAttach(*this, services.control.get());

    CRefPtr<JViewport> viewport(new JFlightViewport(services.hud));
    setFlightViewport(viewport.get());
    viewport->setClearDepth(1.0f);
    addAndAttach(*this, viewport.get());

    if (hudFactory())
        services.hud = hudFactory()();
    if (!services.hud.node)
        services.hud.node = new JGroup();
    addAndAttach(*this, services.hud.node.get());

    // The break pop-up, hidden, drawn last.
    buildPopup();

    // The mission header, the map size, the mission circle.
    FlightSettings& settings = getFlightSettings();
    CRefPtr<JMappedMemory> missionFile;
    try {
        missionFile = openFile(formatString("Scenario/Missions/%s.txt", settings.missionName.c_str()));
    } catch (const std::runtime_error& e) {
        // A mission the game lacks: the settings file that names it is at fault.
        if (settings.missionNameFile.empty())
            throw;
        throw std::runtime_error(
            formatString("%s - No mission \"%s\": %s",
                         flySettingsPlace(settings.missionNameFile, settings.missionNameLine, "Name",
                                          settings.unreadReason)
                             .c_str(),
                         settings.missionName.c_str(), e.what()));
    }
    std::optional<CStructuredDataText> headerReader(std::in_place, missionFile.get());
    CStructuredDataText& header = *headerReader;
    // The area's maps are checked at its name when they are to be read.
    const CMissionHeader head = readMissionHeader(header, loadsTheAreasMaps());
    settings.areaName = head.area;
    settings.weatherFile = header.getFileName();
    settings.weatherLine = head.weatherLine;
    settings.commonMap = false;
    {
        CRefPtr<JMappedMemory> sizesFile = openFile("terra/mapsizes.txt");
        CStructuredDataText sizes(sizesFile.get());
        const CMapSize size = readMapSize(sizes, settings.areaName, loadsTheAreasMaps());
        settings.mapWidth = size.width;
        settings.mapHeight = size.height;
    }
    readMissionCircle(header, settings.missionCircle);

    // The world.
    beginProgressSection(0.3f);
    runWorldLoader(head.weather, head.sunAngle);
    finishLoading();

    // The circle's centre in world coordinates.
    JTerra* terrain = getWorldTerrain();
    if (terrain) {
        float x = 0.0f, z = 0.0f;
        terrain->tileToWorld(x, z, 0.0f, 0.0f, settings.missionCircle[0], settings.missionCircle[1]);
        settings.missionCircle[0] = x;
        settings.missionCircle[1] = z;
    }

    // The game instance, its mission state installed while it reads the
    // mission; then under the terrain, the terrain in the viewport.
    CGameInstance instance;
    if (gameInstanceFactory())
        instance = gameInstanceFactory()(FlightSettings(settings), CFlightValues{namedValues, &onReposUser});
    else
        instance.group = new CDefaultGameInstance(settings.missionCircle[0], settings.missionCircle[1]);
    CRefPtr<JGroup> game = instance.group;
    services.gameInstance = game;
    services.mission = instance.mission;
    installFlightServices(&services);
    if (instance.load)
        instance.load(header);
    if (terrain) {
        addAndAttach(*terrain, game.get());
        addAndAttach(*viewport, terrain);
    } else {
        addAndAttach(*viewport, game.get());
    }

    // Game instance and terrain validated now.
    beginProgressSection(0.4f);
    game->setInvalid(false);
    finishLoading();
    beginProgressSection(0.3f);
    if (terrain) {
        terrain->setInvalid(false);
        terrain->makeCurrent();
    }
    finishLoading();

    // The header closed, the letterbox hooked, the overlay faded out.
    headerReader.reset();
    missionFile = nullptr;
    JGroup::validate();
    if (IPlayerHud* h = services.hud.hud)
        if (CNativeEvent<bool>* letterbox = h->wideScreenStateEvent())
            wideScreenHook = letterbox->hook([this](bool shown) { onWideScreenStateChanged(shown); });
    if (IPlayerHud* h = services.hud.hud)
        h->fadeScreen(false, kFadeMs);
}

void JSimManager::republishServices()
{
    if (currentServices == &services)
        installFlightServices(&services);
}

void JSimManager::buildPopup()
{
    CRefPtr<JScene> scene = loadScene(kPromptPopupName, nullptr);
    popupRoot = scene.get();
    popup = CPromptPopup();
    popup.root = scene.get();
    // A layer the picture lacks is named with the picture.
    try {
        scene->findNode("ok_over_r", popup.okOver);
        scene->findNode("cancel_over_r", popup.cancelOver);
        scene->findNode("restart_over_r", popup.restartOver);
        popup.title = findTextSheet(*scene, "title");
        services.popupTitle = popup.title.get();
        setSheetText(findTextSheet(*scene, "ok").get(), true, getLocalizedString("yes"));
        setSheetText(findTextSheet(*scene, "cancel").get(), true, getLocalizedString("no"));
        CRefPtr<JTextSheet> restart = findTextSheet(*scene, "restart");
        setSheetText(restart.get(), true, getLocalizedString("restart"));
        popup.restart = restart.get();
    } catch (const JScene::exception& e) {
        throw JScene::exception(formatString("File \"%s\" - %s", kPromptPopupName, e.what()));
    }
    scene->setVisible(false);
    CRefPtr<JGroup> layer(new CScreenLayer());
    addAndAttach(*layer, scene.get());
    addAndAttach(*this, layer.get());
}

void JSimManager::invalidate()
{
    CRefPtr<JSubClock> ownClock = std::move(clock);
    JGroup::invalidate();
    onReposUser.removeAllHandlers();
    wideScreenHook.unhook();
    while (getChildCount() != 0)
        removeChildAt(0);
    popup = CPromptPopup();
    popupRoot = nullptr;
    services.popupTitle = nullptr;

    // Each service leaves the record (and the seams below) before it goes.
    setFlightViewport(nullptr);
    services.mission = nullptr;
    republishServices();
    services.gameInstance = nullptr;
    setWorldTerrain(nullptr);
    clearWorldPointers();
    services.hud = CFlightHud();
    CRefPtr<JGameControl> control = std::move(services.control);
    republishServices();
    control = nullptr;
    services.clock = nullptr;
    republishServices();
    ownClock = nullptr;
    if (currentServices == &services)
        installFlightServices(nullptr);

    for (auto& [node, held] : queryExclusions)
        held->setFlagBits(2, kAllOnes, JNode::FlagAssign, JNode::FlagSelf | JNode::FlagChildren);
    queryExclusions.clear();
}

void JSimManager::update()
{
    // Leaving may drop the last outside reference.
    CRefPtr<JSimManager> self(this);
    if (isInvalid())
        ensureValid();
    const int elapsedMs = std::max(getFrameElapsed(), 0);

    for (auto& [node, held] : queryExclusions)
        held->setFlagBits(2, kAllOnes, JNode::FlagAssign, JNode::FlagSelf | JNode::FlagChildren);
    JGroup::update();
    for (auto& [node, held] : queryExclusions)
        held->setFlagBits(2, 0, JNode::FlagAssign, JNode::FlagSelf | JNode::FlagChildren);

    if (userControlLocked)
        runLockSequence(elapsedMs);
    if (runEndTiming(elapsedMs) || getQuitRequest())
        leaveFlight();
}

void JSimManager::runLockSequence(int elapsedMs)
{
    lockTimer += elapsedMs;
    JGameControl* control = services.control.get();
    if (lockTimer < 4000) {
        const float f = float(lockTimer) * 0.00025f;
        sequence = f * f * 200.0f;
    } else if (lockTimer < 4300) {
        lockTimer = 4300;
        onReposUser.raise();
        if (IPlayerHud* h = services.hud.hud)
            h->fadeScreen(false, kFadeMs);
    } else if (lockTimer < 8300) {
        const float f = float(8300 - lockTimer) * 0.00025f;
        sequence = f * f * 100.0f;
    } else if (!unlockDone) {
        // Once per lock, whether or not the subtitle went earlier.
        unlockDone = true;
        if (IPlayerHud* h = services.hud.hud; h && h->subtitleTime() == 0)
            h->clearSubtitle();
        JAircraft* aircraft = control ? control->getUserAircraft() : nullptr;
        if (JAutoPilot* pilot = aircraft ? aircraft->getPilot() : nullptr) {
            pilot->setAcceptedLevel(15);
            pilot->controlLocked = false;
        }
    }
}

bool JSimManager::runEndTiming(int elapsedMs)
{
    const float oldDelay = endDelay;
    if (!(endState == EndState::Finished && isCheatOn(CheatNoMissionFinish)))
        endDelay -= float(elapsedMs) * 0.001f;
    bool fadeCheck = false;
    switch (endState) {
    case EndState::Finished:
        if (endDelay <= 0.0f) {
            if (Scores::getMissionResults().getState() != Scores::ResultsState::Failed)
                return true;
            JGameControl* control = services.control.get();
            if (control && control->getPromptState() != JGameControl::PromptRestart) {
                control->setPromptState(JGameControl::PromptRestart);
                JGameSound3D::setAllEnabled(false);
                // The prompt stands over the flight, as the break prompt does:
                // the black of the closing fade lifts again.
                if (IPlayerHud* h = services.hud.hud)
                    h->fadeScreen(false, kFadeMs);
            }
        } else {
            fadeCheck = true;
        }
        // The result awaits its debriefing: a quit from outside waits while
        // the flight runs out by itself, and is taken at once (the result
        // credited) while its end waits for the player: at the restart
        // prompt, or stopped by the cheat.
        if (isDebriefingDue())
            holdTermination(endDelay > 0.0f && !isCheatOn(CheatNoMissionFinish));
        break;
    case EndState::Failed:
    case EndState::Restart:
        return true;
    case EndState::Switch:
        if (endDelay <= 0.0f) {
            endState = EndState::None;
            setInvalid(true);
            beginLoading();
            beginLoading();
        }
        fadeCheck = true;
        break;
    default:
        break;
    }
    if (fadeCheck && endDelay <= 2.0f && oldDelay > 2.0f)
        if (IPlayerHud* h = services.hud.hud)
            h->fadeScreen(true, kFadeMs);
    return false;
}

void JSimManager::leaveFlight()
{
    const EndState state = endState;
    if (leaveFlightHook)
        leaveFlightHook();
    const bool toMenu = state != EndState::Restart && !getProgramGlobals().skipMenu && !getQuitRequest();
    // The flight's own quit ("Yes" to the window's close) once its result
    // is final saves what the quit from its debriefing saves.
    if (getQuitRequest() && isDebriefingDue())
        saveBeforeUnconfirmedQuit();
    // From here a quit from outside waits: while the flight is torn down
    // (its release opens files, where a load would give way to it), and on
    // the way to the menu until its debriefing has shown the result. An
    // error on the way lets it go; a way out to no debriefing ends, after
    // the tear-down, the wait that a final result began.
    const bool due = toMenu && openStartMenuHook;
    if (due)
        setDebriefingDue(true);
    else
        holdTermination(true);
    struct CHoldOnError {
        ~CHoldOnError()
        {
            if (std::uncaught_exceptions() > 0)
                setDebriefingDue(false);
        }
    } holdOnError;
    setInvalid(true);
    if (currentManager().get() == this) {
        setCurrentFlight(nullptr);
        currentManager() = nullptr;
    }
    if (!due)
        setDebriefingDue(false);
    if (state == EndState::Restart) {
        beginLoading();
        beginLoading();
        startFlight(pilotNumber);
    } else if (due) {
        openStartMenuHook();
    } else if (!toMenu) {
        quitApplication();
    }
}

void JSimManager::finishMission(bool success, float delay)
{
    if (endState != EndState::None)
        return;
    endDelay = delay;
    endState = EndState::Finished;
    Scores::getMissionResults().setState(success ? Scores::ResultsState::Fulfilled : Scores::ResultsState::Failed);
    // Final now, won or lost: due to the debriefing the flight ends in, and
    // a quit from outside waits for it (see runEndTiming).
    if (!getProgramGlobals().skipMenu && openStartMenuHook)
        setDebriefingDue(true);
}

void JSimManager::failMission()
{
    if (endState == EndState::None)
        Scores::getMissionResults().setState(Scores::ResultsState::Failed);
    endState = EndState::Failed;
}

void JSimManager::requestRestart()
{
    endState = EndState::Restart;
    Scores::getMissionResults().removeAllHandlers();
}

void JSimManager::requestMission(const std::string& name, float delay)
{
    if (endState != EndState::None)
        return;
    FlightSettings& settings = getFlightSettings();
    settings.missionName = name;
    // No longer the settings file's name.
    settings.missionNameFile.clear();
    settings.missionNameLine = 0;
    endDelay = delay;
    endState = EndState::Switch;
    Scores::getMissionResults().removeAllHandlers();
}

CPromptPopup* JSimManager::promptPopup() { return popupRoot ? &popup : nullptr; }

JNode* JSimManager::flightViewport() { return getFlightViewport(); }

void JSimManager::setQuitRequest(bool on) { ::setQuitRequest(on); }

void JSimManager::lockUserControl()
{
    if (userControlLocked)
        return;
    userControlLocked = true;
    unlockDone = false;
    JGameControl* control = services.control.get();
    JAircraft* aircraft = control ? control->getUserAircraft() : nullptr;
    if (JAutoPilot* pilot = aircraft ? aircraft->getPilot() : nullptr) {
        pilot->setAcceptedLevel(0);
        pilot->setAutopilot(true, 0);
        pilot->controlLocked = true;
    }
    if (control)
        control->setCameraMode(CameraMode::Chase);
    if (IPlayerHud* h = services.hud.hud)
        h->showWideScreen(false);
    lockTimer = 0;
}

void JSimManager::onWideScreenStateChanged(bool shown)
{
    if (!shown)
        userControlLocked = false;
}

void JSimManager::addQueryExclusion(JNode* node)
{
    if (node)
        queryExclusions.emplace(node, CRefPtr<JNode>(node));
}

void JSimManager::removeQueryExclusion(JNode* node)
{
    auto it = queryExclusions.find(node);
    if (it == queryExclusions.end())
        return;
    CRefPtr<JNode> held = std::move(it->second);
    queryExclusions.erase(it);
    held->setFlagBits(2, kAllOnes, JNode::FlagAssign, JNode::FlagSelf | JNode::FlagChildren);
}

void startFlight(int pilotNumber)
{
    Scores::getMissionResults().beginMission();
    CRefPtr<JSimManager> manager(new JSimManager());
    manager->setPilotNumber(pilotNumber);
    currentManager() = manager;
    setCurrentFlight(manager.get());
    setSceneRoot(manager);

    // Settings the menu could not write are in hand.
    if (const std::string& unsaved = getUnsavedFlySettings(); !unsaved.empty()) {
        CStructuredDataText reader;
        reader.init(unsaved.data(), unsaved.size());
        readFlySettings(reader, getFlightSettings());
        return;
    }
    // Read afresh: the menu or the player may have changed it.
    uncacheResourceFile("fly_settings.txt");
    CUnreadStorageFile unread;
    CRefPtr<JMappedMemory> file = openStorageFile(
        "fly_settings.txt", [] { return std::string("the flight starts from the default settings"); }, &unread);
    if (!file) {
        // A default the game lacks is blamed on the file and its reason.
        seedFlightSettings();
        FlightSettings& settings = getFlightSettings();
        settings.missionNameFile = settings.aircraftNameFile = unread.path;
        settings.unreadReason = unread.reason;
        return;
    }
    CStructuredDataText reader(file.get());
    readFlySettings(reader, getFlightSettings());
}

JSimManager* getSimManager() { return currentManager().get(); }

void releaseCurrentFlight()
{
    CRefPtr<JSimManager> manager = std::move(currentManager());
    if (!manager)
        return;
    // Its result, if final, goes to no debriefing now.
    setDebriefingDue(false);
    if (getCurrentFlight() == manager.get())
        setCurrentFlight(nullptr);
    manager->setInvalid(true);
}

void quitApplication() { postQuitMessage(0); }

void setOpenStartMenuHook(void (*hook)()) { openStartMenuHook = hook; }

void setLeaveFlightHook(void (*hook)()) { leaveFlightHook = hook; }

void setDebriefingDue(bool due)
{
    debriefingDue = due;
    holdTermination(due);
}

bool isDebriefingDue() { return debriefingDue; }

void setGameInstanceFactory(GameInstanceFactory factory) { gameInstanceFactory() = std::move(factory); }

void setHudFactory(HudFactory factory) { hudFactory() = std::move(factory); }

IPlayerHud* getPlayerHud() { return currentServices ? currentServices->hud.hud : nullptr; }

JTextSheet* getPopupTitleSheet() { return currentServices ? currentServices->popupTitle : nullptr; }

JGameControl* getPlayerControl() { return currentServices ? currentServices->control.get() : nullptr; }

IGameClock* getGameClock() { return currentServices ? currentServices->clock : nullptr; }
