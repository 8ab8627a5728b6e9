// objview view|shot <game folder> <subject>: a game object drawn by the
// engine as a flight would show it. The folder is mounted as the game
// mounts it, the sound table read and the effect preload run; the subject
// stands at the origin on a grey ground plane under a sun, seen by a
// camera 30 back and 10 up. Frames run on a fixed 10 ms step.
//
// Subjects: "gunflame" (a gun flame copy, turned to show its side),
// "sound:<name>" (that table sound at the origin, looping in view; its
// parameters are printed) and the effects of EffectSubjects.h, built in a
// game world whose group is the ground, which their flash lights light.
// Sounds go to the default device, silent without one; a shot opens none.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/core/files/MemoryStreamBlock.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "platform/d3dx9/D3DXTex.h"
#include "tests/core/scenefile/ModelBlockBytes.h"
#include "tools/common/ToolMain.h"
#include "tools/objview/EffectSubjects.h"
#include "tools/scn/ScnDump.h"
#include "tools/scn/ScnView.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace Brak;

constexpr int kStepMs = 10;
constexpr float kFieldOfView = 0.7853982f;
constexpr float kGroundHalf = 200.0f;
// Position and normal.
constexpr std::uint32_t kFvfNormal = D3DFVF_XYZ | D3DFVF_NORMAL;

class CViewerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

struct COptions {
    std::string folder;
    std::string subject;
    unsigned width = 1024;
    unsigned height = 768;
    double time = 0.0;
    std::string out;
};

void usage(std::ostream& out)
{
    out << "usage: objview view <game folder> <subject> [--size WxH]\n"
           "       objview shot <game folder> <subject> --out <file.png> [--size WxH] [--time <s>]\n"
           "       objview --help\n"
           "\n"
           "Shows a game object of the game folder in a window (view; Escape quits), or\n"
           "draws it headless into a PNG after --time seconds of 10 ms frames (shot;\n"
           "320x240 unless --size). The folder is mounted as the game mounts it, its\n"
           "sound table read and the flight's effect preload run; the subject stands\n"
           "at the origin on a grey ground under a sun, seen from 30 back and 10 up.\n"
           "\n"
           "Subjects:\n"
           "  gunflame        a gun flame copy, seen from its side\n"
           "  sound:<name>    the table sound of that name at the origin (looping in\n"
           "                  view), its parameters printed\n"
           "  explosion:<kind> an air, flak, ground, unit or water explosion with its\n"
           "                  sound and flash (again every 3 s in view)\n"
           "  dust            dust smoke\n"
           "  burn            a building burn, fading out at its stop time\n"
           "  wake            the wake of a torpedo running at 10 units/s\n"
           "  swirl           the swirls of a ship's two stern emitters at 10 units/s\n"
           "  flash           one flash light over the ground (again every 3 s in view)\n";
}

// Everything process-wide the viewer sets up, given back in reverse.
struct CSession {
    bool mounted = false;
    bool framework = false;
    SDL_Window* window = nullptr;
    ~CSession()
    {
        setSceneRoot(nullptr);
        setGameWorld(nullptr);
        releaseAllSharedEffects();
        resetSoundTable();
        if (framework)
            resetFramework();
        if (window)
            SDL_DestroyWindow(window);
        clearParticleCaches();
        clearResourceCaches();
        if (mounted)
            shutdownResourceSystem();
        setSceneFileTypes(nullptr);
        resetFrameState();
    }
};

// The scene root: Escape and the close button quit, as do SIGINT and SIGTERM.
class CRoot : public JGroup {
public:
    void update() override
    {
        JGroup::update();
        updateGameEffects();
        for (const char c : getTypedCharacters())
            if (c == '\x1B')
                postQuitMessage(0);
        if (isCloseRequested()) {
            clearCloseRequest();
            postQuitMessage(0);
        }
        if (tool::interrupted())
            postQuitMessage(1);
    }
};

CRefPtr<JMappedMemory> memoryBlock(const std::string& bytes)
{
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock());
    block->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return CRefPtr<JMappedMemory>(block.get());
}

// A grey square at y = 0, lit, on the default effect. It stands for the
// terrain: the viewer's world hangs under it, and it draws the world's
// transparent work after the opaque, farthest first, with the blending
// states of transparent batches. Per-vertex lighting needs vertices where
// a flash light falls off: the grid is finest at the origin, its lines at
// kGroundHalf * u^2 for u evenly spaced.
CRefPtr<JModelGroup> groundPlane()
{
    constexpr int kGroundCells = 64;
    constexpr int kSide = kGroundCells + 1;
    const auto line = [](int k) {
        const float u = 2.0f * float(k) / kGroundCells - 1.0f;
        return std::copysign(u * u, u) * kGroundHalf;
    };
    modelbytes::CGeometry g;
    g.fvf = kFvfNormal;
    g.floatsPerVertex = 6;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j)
            g.vertices.insert(g.vertices.end(), {line(j), 0, line(i), 0, 1, 0});
    for (int i = 0; i < kGroundCells; ++i)
        for (int j = 0; j < kGroundCells; ++j) {
            const auto at = [](int row, int column) { return std::uint16_t(row * kSide + column); };
            g.indices.insert(g.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            g.attributes.insert(g.attributes.end(), {0, 0});
        }
    modelbytes::CBlock b;
    b.version = 12;
    b.parts = {g};
    b.subsets.resize(1);
    CRefPtr<JModelGroup> ground(new JModelGroup(new JModelGroupData(memoryBlock(modelbytes::buildBlock(b)).get())));
    CRefPtr<JMaterial2> material(new JMaterial2());
    material->setModeWord(JMaterial2::CullMode, 1);
    D3DMATERIAL9 grey{};
    grey.Diffuse = {0.55f, 0.55f, 0.55f, 1.0f};
    grey.Ambient = {0.55f, 0.55f, 0.55f, 1.0f};
    material->setGouraudLighting(grey);
    ground->changeMaterials() = {material};
    ground->setName("Ground");
    return ground;
}

// A frame at from whose z axis points at the origin.
CMatrix lookingAtOrigin(const CVector3<float>& from)
{
    const CVector3<float> z = (CVector3<float>() - from).getNormalized();
    const CVector3<float> x = CVector3<float>(0, 1, 0).cross(z).getNormalized();
    const CVector3<float> y = z.cross(x);
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, from.x, from.y, from.z, 1};
}

// What the effect builders use of a game instance: the viewer's world.
class CViewerWorld : public IGameWorld {
public:
    explicit CViewerWorld(JGroup& world) : world(&world) {}
    JGameObject* playerAircraft() override { return nullptr; }
    JGameObject* findObject(const std::string&) override { return nullptr; }
    bool cheatOn(int) override { return false; }
    IMissionResults& results() override { return noResults; }
    void addClockClient(IClockClient*, int) override {}
    void removeClockClient(IClockClient*, int) override {}
    JGroup* group() override { return world.get(); }

private:
    class CNoResults : public IMissionResults {
    public:
        void addObjectsTotal(int, int) override {}
        void countWeaponHit(int) override {}
    };
    CRefPtr<JGroup> world;
    CNoResults noResults;
};

// The subject's node at the origin; throws CViewerError for an unknown one.
CRefPtr<JNode> makeSubject(const std::string& subject, JGroup& world, bool window, std::ostream& out)
{
    if (objview::isEffectSubject(subject)) {
        try {
            return objview::makeEffectSubject(subject, world, window);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    if (subject == "gunflame") {
        CRefPtr<JNode> flame;
        makeGunFlame(flame);
        // The barrel along +x: the camera sees the flame's side.
        CRefPtr<JGroup> turned(new JGroup(CMatrix{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
        turned->insertChildAt(flame.get(), turned->getChildCount());
        return turned;
    }
    if (subject.rfind("sound:", 0) == 0 && subject.size() > 6) {
        const std::string name = subject.substr(6);
        const CSoundTable& table = getSoundTable();
        if (!table.soundIdByName.count(name))
            throw CViewerError("unknown sound " + inQuotes(name) + " in \"sounds/sounds.txt\"");
        JGameSound3D* sound = createGameSound(name, nullptr);
        if (!sound)
            throw CViewerError("no sound " + inQuotes(name));
        const CSoundParams& p = sound->getParams();
        out << name << ": id " << table.soundIdByName.at(name) << ", fname " << inQuotes(p.fname) << ", frequency "
            << p.frequency << ", min " << p.min << ", volume " << p.volume << ", rate " << sound->getBaseFrequency()
            << " Hz" << (sound->getSoundNode() ? "" : " (no wave)") << '\n';
        CRefPtr<JSceneGraphObject> copy;
        sound->clone(copy, nullptr);
        CRefPtr<JGameSound3D> playing(static_cast<JGameSound3D*>(copy.get()));
        playing->setLooping(window);
        playing->setVisible(true);
        return CRefPtr<JNode>(playing.get());
    }
    throw CViewerError("unknown subject " + inQuotes(subject) +
                       " (gunflame, sound:<name>, explosion:<kind>, dust, burn, wake, swirl or flash)");
}

class CObjectViewer {
public:
    CObjectViewer(const COptions& o, bool window, std::ostream& out) : session(new CSession())
    {
        if (!std::filesystem::is_directory(o.folder) || !scn::mountGameFolder(o.folder))
            throw CViewerError(inQuotes(o.folder) + " has no Media, data####.bpk or Storage to mount");
        session->mounted = true;
        registerRenderSceneTypes();
        if (o.width == 0 || o.height == 0 || o.width > 16384 || o.height > 16384)
            throw CViewerError("the size " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                               " is not within 1x1 to 16384x16384");
        getDeviceSettings().windowed = 1;
        getVideoSettings().vsyncType = 1;
        getVideoSettings().antiAliasing = 0;
        if (!window)
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            throw CViewerError(std::string("no video (") + SDL_GetError() + ")");
        const std::string title = "objview " + o.subject;
        session->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, int(o.width),
            int(o.height), SDL_WINDOW_OPENGL | (window ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_HIDDEN));
        if (!session->window)
            throw CViewerError(std::string("no window (") + SDL_GetError() + ")");
        setWindowTitle(title);
        setAllowClose(false);
        session->framework = true;
        setSoundDeviceWanted(window);
        if (FAILED(Create(reinterpret_cast<HWND>(session->window))))
            throw CViewerError("no device for " + std::to_string(o.width) + "x" + std::to_string(o.height));

        // The flight's set-up: the sound table, then the preload.
        loadSoundTable();
        initGameEffects(2);
        // The ground is the world: the effect builders add their emitters to
        // it, and its flash lights light it.
        CRefPtr<JGroup> world = groundPlane();
        gameWorld = std::make_unique<CViewerWorld>(*world);
        setGameWorld(gameWorld.get());
        getGameEffects()->attachTo(world.get());

        root = new CRoot();
        CRefPtr<JViewport> viewport(new JViewport());
        viewport->setClearColour(CVector4<float>(0.45f, 0.6f, 0.8f, 1.0f));
        viewport->setClearDepth(1.0f);
        viewport->setRenderMode(JViewport::StateSorted);
        root->insertChildAt(viewport.get(), root->getChildCount());
        CRefPtr<JDirectionalLight> sun(new JDirectionalLight(
            CVector3<float>(0.4f, 0.4f, 0.4f), CVector3<float>(1, 1, 1), CVector3<float>(1, 1, 1)));
        sun->setTransform(lookingAtOrigin(CVector3<float>(-20, 40, -30)));
        sun->addLitNode(*world);
        world->insertChildAt(sun.get(), world->getChildCount());
        CRefPtr<JNode> subject = makeSubject(o.subject, *world, window, out);
        world->insertChildAt(subject.get(), world->getChildCount());
        CRefPtr<JCamera> camera(new JCamera(kFieldOfView, 0.5f, 500.0f));
        camera->setTransform(lookingAtOrigin(CVector3<float>(0, 10, -30)));
        viewport->insertChildAt(camera.get(), viewport->getChildCount());
        viewport->setCamera(camera.get());
        viewport->insertChildAt(world.get(), viewport->getChildCount());
        getFrameTimer().reset();
        setSceneRoot(CRefPtr<JNode>(root.get()));
    }
    ~CObjectViewer()
    {
        setSceneRoot(nullptr);
        root = nullptr;
        setGameWorld(nullptr);
        gameWorld.reset();
        session.reset();
    }

    void step()
    {
        frameMove(kStepMs);
        renderFrame();
    }
    void save(const std::string& path)
    {
        IDirect3DDevice9* device = getFrameworkDevice();
        IDirect3DSurface9* back = nullptr;
        if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
            throw CViewerError(inQuotes(path) + ": no picture to write");
        tool::COutputFile output(path);
        const HRESULT hr = D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, back, nullptr, nullptr);
        back->Release();
        if (FAILED(hr))
            throw CViewerError(inQuotes(path) + ": can't write the picture");
        output.keep();
    }
    void present()
    {
        if (IDirect3DDevice9* device = getFrameworkDevice())
            device->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    std::unique_ptr<CSession> session;
    std::unique_ptr<CViewerWorld> gameWorld;
    CRefPtr<CRoot> root;
};

bool parseSize(const std::string& text, unsigned& width, unsigned& height)
{
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 == text.size() || x > 6 || text.size() - x - 1 > 6 ||
        text.find_first_not_of("0123456789xX") != std::string::npos || text.find_first_of("xX", x + 1) != std::string::npos)
        return false;
    width = unsigned(std::strtoul(text.substr(0, x).c_str(), nullptr, 10));
    height = unsigned(std::strtoul(text.substr(x + 1).c_str(), nullptr, 10));
    return true;
}

COptions parseOptions(const std::vector<std::string>& args, bool isShot)
{
    COptions o;
    if (isShot)
        o.width = 320, o.height = 240;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--size" && hasValue) {
            if (!parseSize(args[++i], o.width, o.height))
                throw tool::CUsageError("--size needs <width>x<height>, such as 320x240, not " + inQuotes(args[i]));
        } else if (isShot && a == "--time" && hasValue) {
            char* end = nullptr;
            const double v = std::strtod(args[++i].c_str(), &end);
            if (args[i].empty() || *end || !std::isfinite(v) || v < 0 || v > 3600)
                throw tool::CUsageError("--time needs seconds from 0 to 3600");
            o.time = v;
        } else if (isShot && a == "--out" && hasValue) {
            o.out = args[++i];
        } else if (!a.empty() && a[0] != '-') {
            positional.push_back(a);
        } else {
            throw tool::CUsageError("");
        }
    }
    if (positional.size() != 2 || (isShot && o.out.empty()))
        throw tool::CUsageError("");
    o.folder = positional[0];
    o.subject = positional[1];
    return o;
}

int run(const std::vector<std::string>& args)
{
    const bool isShot = args[0] == "shot";
    const COptions o = parseOptions(args, isShot);
    try {
        CObjectViewer viewer(o, !isShot, std::cout);
        if (!isShot) {
            const int code = Run();
            tool::throwIfInterrupted();
            return code;
        }
        Brak::srand(1);
        const long frames = std::lround(o.time * 1000.0 / kStepMs);
        if (frames == 0)
            viewer.step();
        for (long frame = 0; frame < frames; ++frame) {
            tool::throwIfInterrupted();
            if (frame > 0)
                viewer.present();
            viewer.step();
        }
        viewer.save(o.out);
        std::cout << "wrote " << inQuotes(o.out) << " (time " << double(frames * kStepMs) / 1000.0 << " s)\n";
    } catch (const tool::CInterrupted&) {
        throw;
    } catch (...) {
        std::cerr << "objview: " << tool::describe(std::current_exception(), o.subject) << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("objview", argc, argv, &usage, [](const std::vector<std::string>& args) {
        if (args.empty() || (args[0] != "view" && args[0] != "shot"))
            throw tool::CUsageError("");
        return run(args);
    }, std::cout, std::cerr);
}
