/*
 * Shows a scene through the engine's framework, in a window with input or in a hidden one whose
 * frames are saved as PNG pictures. The CSceneViewer constructor does the whole set-up in a fixed
 * order, from mounting and loading through window and device to camera, light and clock, while
 * CSession records the process-wide state to give back if a step throws. In a window the
 * framework's loop drives the frames and CRoot::update answers keys, wheel and close requests. A
 * shot calls stepFixed with a constant step instead, so its pictures do not depend on real time.
 * view and shot parse the command line and turn exceptions into exit codes.
 */
#include "platform/d3d9/Window.h"
#include "tools/scn/ScnView.h"

#include "tools/scn/ScnDump.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/particles/ParticleSystem.h"
#include "engine/render/particles/SmokeTrail.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DXTex.h"
#include "tools/common/ToolMain.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace scn {

namespace {

using namespace Brak;

// The orbit camera's first view: from the front left, a little above.
constexpr float kStartYaw = 2.5f;
// Both angles only set where the view starts; the user can turn away from them.
constexpr float kStartPitch = 0.15f;
// In radians, a quarter of pi or 45 degrees. It is the full angle, so the distance computed for
// the orbit camera uses half of it.
constexpr float kFieldOfView = 0.7853982f;
// Each wheel notch brings the camera this much nearer.
constexpr float kWheelZoom = 0.9f;
// The angular radius of the flare element made from "Flare".
constexpr float kFlareSize = 0.12f;
// In milliseconds: the largest --step accepted, and the limit to which stepFixed clamps.
constexpr std::uint32_t kLongestFrame = 1000;
// How long the smoke trail's puffs last, in milliseconds.
constexpr int kTrailLifetime = 2500;

// The viewer's own light for scenes without one: where it shines to (down,
// and away from the orbit camera's first view) and its colours.
const CVector3<float> kViewerLightDirection(-0.45f, -0.75f, 0.5f);
const CVector3<float> kViewerAmbient(0.4f, 0.4f, 0.42f);
const CVector3<float> kViewerDiffuse(0.9f, 0.88f, 0.82f);

// Whether the tree under node holds a light.
bool holdsLight(const JNode& node)
{
    // Searches depth first and stops at the first light. It keeps no record of the nodes it has
    // visited, so the groups must not form a loop.
    if (dynamic_cast<const JLight*>(&node))
        return true;
    if (const auto* group = dynamic_cast<const JGroup*>(&node))
        for (const auto& child : group->getChildren())
            if (child && holdsLight(*child))
                return true;
    return false;
}

// A light's frame: it shines along its z axis.
CMatrix shiningAlong(const CVector3<float>& direction)
{
    // x is the up axis crossed with z, and y is z crossed with x, which gives three unit axes at
    // right angles. The direction must be neither zero nor straight up or down, or there would be
    // no x to normalise. For the viewer's light, (-0.45, -0.75, 0.5) gives an x along (0.5, 0,
    // 0.45), about (0.74, 0, 0.67).
    const CVector3<float> z = direction.getNormalized();
    const CVector3<float> x = CVector3<float>(0, 1, 0).cross(z).getNormalized();
    const CVector3<float> y = z.cross(x);
    // The rows are the x, y and z axes and then the position, which stays at the origin because a
    // directional light needs only its direction.
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1};
}

// Seconds of a steady clock with the spans the scene clock was stopped left
// out: while stopped, the frame time falls to 0 and the scene stands.
class CPausableClock {
public:
    double now() const
    {
        // Stopped at 110 s and restarted at 125 s, pausedFor becomes 15: during the stop the
        // result stays at 110, at the restart it is still 110, and at 130 s it is 115. The scene
        // clock therefore never jumps over a stop.
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        return (paused ? pausedAt : t) - pausedFor;
    }
    void toggle()
    {
        // Read once, so that the end of one span and the start of the next are measured from the
        // same instant.
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        if (paused)
            pausedFor += t - pausedAt;
        else
            pausedAt = t;
        paused = !paused;
    }
    bool isPaused() const { return paused; }

private:
    bool paused = false;
    // When the present stop began, in steady clock seconds; it has a meaning only while paused is
    // true.
    double pausedAt = 0.0;
    // The sum of the finished stops in seconds. The present stop is added when toggle ends it.
    double pausedFor = 0.0;
};

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

bool startsWithNoCase(const std::string& s, const std::string& prefix)
{
    // Only s is turned to lower case, so the prefix has to be passed in lower case. The size test
    // comes first, so a shorter s simply does not match.
    return s.size() >= prefix.size() && lowerAscii(s.substr(0, prefix.size())) == prefix;
}

} // namespace

// The process-wide state a viewer holds, in the order it is given back.
struct CSceneViewer::CSession {
    // The two flags and the window pointer record how far the constructor came, so that the
    // destructor undoes just those steps.
    bool mounted = false;
    bool framework = false;
    SDL_Window* window = nullptr;
    CPausableClock clock;

    ~CSession()
    {
        // The root is let go first, so the framework is not reset with a scene still installed.
        setSceneRoot(nullptr);
        if (framework)
            resetFramework();
        // The window goes after the framework, whose device was created on it.
        if (window)
            SDL_DestroyWindow(window);
        // The time source holds a pointer to clock, so it has to be removed before this object is
        // gone; members still exist while the destructor's body runs.
        setTimeSource({});
        clearParticleCaches();
        clearResourceCaches();
        // Cached resources were loaded through the mounted components, so the caches are emptied
        // before the system is shut down.
        if (mounted)
            shutdownResourceSystem();
        setSceneFileTypes(nullptr);
        resetFrameState();
    }
};

// The viewer's scene root: runs the tree's updates, then the viewer's keys,
// the wheel, the close request and the frame count.
class CSceneViewer::CRoot : public JGroup {
public:
    CRoot(CSceneViewer& viewer, int frames) : viewer(viewer), frames(frames) {}

    void update() override
    {
        // The tree is updated first, so the frame that reaches the limit has had its full update
        // before the quit is posted.
        JGroup::update();
        ++moved;
        // Each space toggles the clock, so two spaces typed within one frame cancel out.
        for (const char c : getTypedCharacters()) {
            if (c == '\x1B')
                postQuitMessage(0);
            else if (c == ' ')
                viewer.session->clock.toggle();
        }
        // There is no orbit controller when the scene's own camera is used, and the wheel then
        // does nothing.
        if (JOrbitController* orbit = viewer.orbit.get())
            if (const int wheel = getMouseState().wheel) {
                // offset.z is negative, as the camera stands behind its target, and a factor below
                // 1 brings it nearer: from -10, two notches forward give -8.1 and one notch back
                // gives about -11.1. The clamp therefore runs from the farthest place, -zoomLimit,
                // to the nearest, -zoomBound.
                const float z = orbit->offset.z * std::pow(kWheelZoom, float(wheel));
                orbit->offset.z = std::clamp(z, -JOrbitController::zoomLimit, -orbit->zoomBound);
            }
        if (isCloseRequested()) {
            // Cleared so that one request is answered once.
            clearCloseRequest();
            postQuitMessage(0);
        }
        // SIGINT or SIGTERM: the tool ends with status 1.
        if (tool::interrupted())
            postQuitMessage(1);
        // A limit of 0 means that the viewer runs until it is told to quit.
        if (frames > 0 && moved >= frames)
            postQuitMessage(0);
    }

    int moved = 0;

private:
    // A plain reference, as the viewer owns the root and lets go of it in its destructor.
    CSceneViewer& viewer;
    int frames;
};

// A step that fails throws. The destructor of a half-built viewer does not run, but that of the
// session member does, so mounts, window and framework are still given back.
CSceneViewer::CSceneViewer(const CViewerOptions& opts, bool window) : options(opts), session(new CSession())
{
    const std::string& name = options.scene;
    if (!mountGameFolder(options.folder))
        throw CViewerError(inQuotes(options.folder) + " has no Media, data####.bpk or Storage to mount");
    session->mounted = true;
    registerRenderSceneTypes();
    try {
        scene = loadScene(name, nullptr);
    } catch (...) {
        throw CViewerError(tool::describe(std::current_exception(), name));
    }
    // Refused here, before a window or a device is made.
    if (scene->getChildren().empty())
        throw CViewerError(inQuotes(name) + " is empty: there is nothing to show");

    // The device's largest picture, asked before any window exists.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        throw CViewerError(inQuotes(name) + ": no Direct3D device (" + SDL_GetError() + ")");
    // Starts zeroed: if the query fills nothing in, both maxima are 0 and the check below refuses
    // each size.
    D3DCAPS9 caps{};
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
    // This object served only the query and is released before the size check can throw.
    d3d->Release();
    if (options.width == 0 || options.height == 0 || options.width > caps.MaxTextureWidth ||
        options.height > caps.MaxTextureHeight)
        throw CViewerError(inQuotes(name) + ": the size " + std::to_string(options.width) + "x" +
                           std::to_string(options.height) + " is not within 1x1 to " +
                           std::to_string(caps.MaxTextureWidth) + "x" + std::to_string(caps.MaxTextureHeight));

    // The framework first (the scene's device objects join its registries
    // as they are validated): a windowed device on our window, presenting
    // at once.
    getDeviceSettings().windowed = 1;
    getVideoSettings().vsyncType = 1;
    getVideoSettings().antiAliasing = 0;
    // A hidden window needs no display: SDL's offscreen driver unless
    // another is chosen.
    if (!window)
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Has to follow the setenv above, because SDL reads that variable when its video part starts.
    if (Brak::d3d9::initVideo() != 0)
        throw CViewerError(inQuotes(name) + ": no video (" + SDL_GetError() + ")");
    const std::string title = "scn " + name;
    session->window = Brak::d3d9::createWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
        int(options.width), int(options.height),
        SDL_WINDOW_OPENGL | (window ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_HIDDEN));
    if (!session->window)
        throw CViewerError(inQuotes(name) + ": no window (" + SDL_GetError() + ")");
    setWindowTitle(title);
    // Closing is left to CRoot::update, which polls for the request and posts the quit itself.
    setAllowClose(false);
    // Set before Create is tried, so that a creation that fails half way is reset as well.
    session->framework = true;
    // A shot only renders: it opens no sound device.
    setSoundDeviceWanted(window);
    HRESULT created = E_FAIL;
    try {
        created = Create(reinterpret_cast<HWND>(session->window));
    } catch (...) {
        throw CViewerError(inQuotes(name) + ": " + tool::describe(std::current_exception()));
    }
    if (FAILED(created))
        throw CViewerError(inQuotes(name) + ": no device for " + std::to_string(options.width) + "x" +
                           std::to_string(options.height));
    // Done before the bounding box is taken and before lights are looked for, so that what it adds
    // to the scene is there for both.
    dress();

    // The frame: a state-sorted viewport clearing to a sky blue, with the
    // scene's camera or an orbit camera framing the scene.
    root = CRefPtr<CRoot>(new CRoot(*this, window ? options.frames : 0));
    CRefPtr<JViewport> viewport(new JViewport());
    viewport->setClearColour(CVector4<float>(0.45f, 0.6f, 0.8f, 1.0f));
    viewport->setClearDepth(1.0f);
    viewport->setRenderMode(JViewport::StateSorted);
    root->insertChildAt(viewport.get(), root->getChildCount());
    // Stays null unless the scene supplies the camera. A camera asked for by name must exist and
    // be a camera, or the viewer gives up; the default name "Camera" is optional, and if it is
    // absent or names another kind of node the orbit camera takes over.
    CRefPtr<JCamera> own;
    if (!options.camera.empty()) {
        const auto named = scene->namedNodes.find(options.camera);
        if (named != scene->namedNodes.end())
            own = dynamic_cast<JCamera*>(named->second.get());
        if (!own)
            throw CViewerError(inQuotes(name) + ": no camera " + inQuotes(options.camera));
    } else if (const auto named = scene->namedNodes.find("Camera"); named != scene->namedNodes.end()) {
        own = dynamic_cast<JCamera*>(named->second.get());
    }
    if (own) {
        camera = own;
    } else {
        CBoundingBox<float> box;
        scene->getBoundingBox(box);
        // A scene with nothing to measure gets a cube of side 2 around the origin, so that the
        // centre and radius below have usable values.
        if (box.isEmpty())
            box = CBoundingBox<float>(CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1));
        const CVector3<float> centre = (box.min + box.max) * 0.5f;
        // Half the diagonal, the radius of a sphere around the box, so the scene fits from
        // whatever side it is seen. The floor of 0.5 keeps a tiny scene from pulling the camera
        // into it.
        const float radius = std::max(0.5f, (box.max - box.min).getLength() * 0.5f);
        // A sphere just touches the edges of the view at radius / sin(half the angle); the 1.05
        // leaves a small margin. The fallback cube has a radius of about 1.73 and is seen from
        // about 4.75.
        const float distance = radius / std::sin(kFieldOfView * 0.5f) * 1.05f;
        orbit = CRefPtr<JOrbitController>(new JOrbitController());
        orbit->yaw = kStartYaw;
        orbit->pitch = kStartPitch;
        orbit->target = centre;
        orbit->offset = CVector3<float>(0, 0, -distance);
        // Zoom no nearer than a tenth of the radius.
        orbit->zoomBound = radius * 0.1f;
        // Scaled with the distance, so that dragging feels alike in small and large scenes.
        orbit->setSensitivity(distance * 0.5f);
        // The near and far planes follow the distance too: at 4.75 they lie at about 0.05 and 95.
        // The near plane is never less than 0.01, as it has to stay above zero.
        camera = CRefPtr<JCamera>(new JCamera(kFieldOfView, std::max(0.01f, distance * 0.01f), distance * 20.0f));
        camera->setName("Orbit camera");
        // The camera takes its transform from the controller, so a drag or a wheel turn moves it
        // without further code.
        camera->connectTransform(orbit.get());
        viewport->insertChildAt(camera.get(), viewport->getChildCount());
    }
    viewport->setCamera(camera.get());
    // A model file brings no light: the viewer lights a scene that has none
    // of its own, from above and behind the first view.
    if (!holdsLight(*scene)) {
        CRefPtr<JDirectionalLight> light(new JDirectionalLight(kViewerAmbient, kViewerDiffuse, kViewerDiffuse));
        light->setName("Viewer light");
        light->setTransform(shiningAlong(kViewerLightDirection));
        // Lighting the scene node covers the tree below it, including what dress added.
        light->addLitNode(*scene);
        viewport->insertChildAt(light.get(), viewport->getChildCount());
    }
    viewport->insertChildAt(scene.get(), viewport->getChildCount());

    CPausableClock* clock = &session->clock;
    setTimeSource([clock] { return clock->now(); });
    // Reset after the new time source is in place, so the first frame measures neither the time
    // spent loading nor the gap between two clocks.
    getFrameTimer().reset();
    // Installed last, when the root is complete.
    setSceneRoot(CRefPtr<JNode>(root.get()));
}

CSceneViewer::~CSceneViewer()
{
    // The framework's hold on the tree goes first, then the viewer's own references, so that the
    // scene is the last one left.
    setSceneRoot(nullptr);
    root = nullptr;
    camera = nullptr;
    orbit = nullptr;
    // References that a scene holds to itself would keep its count above zero, so they are cut
    // before the last outside reference is dropped.
    if (scene)
        dropSceneSelfReferences(*scene);
    scene = nullptr;
    // The device, window and caches go only after the viewer's scene objects have been let go.
    session.reset();
}

void CSceneViewer::dress()
{
    // Directional lights are gathered in the same pass as the effects and used at the end, when
    // the flare map is looked up.
    std::vector<JDirectionalLight*> lights;
    for (const auto& [name, node] : scene->namedNodes) {
        if (auto* light = dynamic_cast<JDirectionalLight*>(node.get()))
            lights.push_back(light);
        if (!node || !startsWithNoCase(name, "particles/"))
            continue;
        // A running copy of the effect in the emitter's frame; its particles
        // stay behind in the scene's.
        CRefPtr<JParticleSystem2> effect;
        try {
            // "particles/" is ten characters long, so "particles/fire.txt" loads "fire.txt" from
            // the folder "particles".
            loadParticleSystem(effect, name.substr(10), "particles");
        } catch (...) {
            throw CViewerError(tool::describe(std::current_exception(), name));
        }
        CRefPtr<JSceneGraphObject> copy;
        // The loaded system is left as it is; only the copy is changed and put into the tree, so
        // several named nodes can each run their own.
        effect->clone(copy, nullptr);
        CRefPtr<JParticleSystem2> running(dynamic_cast<JParticleSystem2*>(copy.get()));
        running->removeWhenDone = false;
        running->setParticleGroup(scene.get());
        // A group takes the effect as a child, and the effect then moves with it. Another kind of
        // node gets the effect as a sibling, placed by the transform it has at this moment. A node
        // that is no group and has no group above it gets none.
        if (auto* group = dynamic_cast<JGroup*>(node.get())) {
            group->insertChildAt(running.get(), group->getChildCount());
        } else if (auto* parent = dynamic_cast<JGroup*>(node->getParent())) {
            if (const CMatrix* place = node->getTransformSlot().getValuePtr())
                running->setTransform(*place);
            parent->insertChildAt(running.get(), parent->getChildCount());
        }
    }
    // A smoke trail behind the named source, with the ribbon of the texture
    // map of the same name, in the top group that holds the source (so that
    // the lights on that group light it).
    const auto source = scene->namedNodes.find("Smoke trail");
    if (source != scene->namedNodes.end() && source->second) {
        CRefPtr<JSmokeTrail> trail(new JSmokeTrail());
        trail->setSource(source->second.get());
        trail->setColor(0.9f, 0.9f, 0.9f, 0.8f);
        trail->setLifetime(kTrailLifetime);
        trail->setWidthGrowth(1.5f);
        trail->setBaseWidth(0.6f);
        trail->setTextureScale(0.05f);
        // The ribbon is optional: the trail is added even if the scene has no texture map of that
        // name.
        if (const auto map = scene->namedTextureMaps.find("Smoke trail"); map != scene->namedTextureMaps.end())
            trail->setRibbonMap(dynamic_cast<JModelTextureMap*>(map->second.get()));
        // Climbs from the source to the node just below the scene. For a source in group B inside
        // group A the steps are source, B, A, and A becomes the holder. If that topmost node is no
        // group, the scene itself holds the trail.
        JGroup* holder = scene.get();
        for (JNode* n = source->second.get(); n && n->getParent(); n = n->getParent())
            if (n->getParent() == scene.get())
                if (auto* top = dynamic_cast<JGroup*>(n))
                    holder = top;
        holder->insertChildAt(trail.get(), holder->getChildCount());
    }
    const auto flare = scene->namedTextureMaps.find("Flare");
    if (flare == scene->namedTextureMaps.end())
        return;
    // Only named directional lights can get the flare, and one that already has flares keeps its
    // own.
    if (auto* map = dynamic_cast<JModelTextureMap*>(flare->second.get()))
        for (JDirectionalLight* light : lights)
            if (light->getFlares().empty())
                light->addFlare(map->getTextureSlot().get(), kFlareSize);
}

int CSceneViewer::run() { return Run(); }

void CSceneViewer::runFrame()
{
    pumpMessages();
    // No frame is started once a quit is posted or while the device is not ready; a frame that
    // fails asks the window to close.
    if (!isQuitPosted() && isReady() && FAILED(Frame()))
        sendCloseMessage();
}

CUndrawnFrame::CUndrawnFrame(bool undrawn) : undrawn(undrawn)
{
    // With false the guard does nothing, so a caller can create it unconditionally. Otherwise
    // drawing is switched off and draw recording on for as long as the object lives.
    if (!undrawn)
        return;
    setDrawingSkipped(true);
    d3d9test::setRecordDraws(true);
}

CUndrawnFrame::~CUndrawnFrame()
{
    if (!undrawn)
        return;
    // Undone in the reverse order of the constructor.
    d3d9test::setRecordDraws(false);
    setDrawingSkipped(false);
}

void CSceneViewer::stepFixed(int ms, bool drawn)
{
    // Lives to the end of the method and so covers both the move and the render. An undrawn frame
    // still goes through renderFrame.
    const CUndrawnFrame frame(!drawn);
    // A negative step becomes 0 and one above 1000 ms becomes 1000.
    frameMove(std::uint32_t(std::clamp(ms, 0, int(kLongestFrame))));
    renderFrame();
}

void CSceneViewer::savePicture(const std::string& path) { saveBackBufferPng(path); }

void saveBackBufferPng(const std::string& path)
{
    IDirect3DDevice9* device = getFrameworkDevice();
    IDirect3DSurface9* back = nullptr;
    if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        throw CViewerError(inQuotes(path) + ": no picture to write");
    tool::COutputFile output(path);
    const HRESULT hr = D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, back, nullptr, nullptr);
    // Released before the result is tested, so a failed write does not keep the surface.
    back->Release();
    if (FAILED(hr))
        throw CViewerError(inQuotes(path) + ": can't write the picture");
    // Reached only when the whole picture was written.
    output.keep();
}

void CSceneViewer::present()
{
    if (IDirect3DDevice9* device = getFrameworkDevice())
        device->Present(nullptr, nullptr, nullptr, nullptr);
}

int CSceneViewer::getFramesMoved() const { return root ? root->moved : 0; }

std::vector<std::string> pictureNames(const std::string& out, int count)
{
    // A single picture gets the name exactly as given, without a number.
    if (count <= 1)
        return {out};
    const std::filesystem::path path(out);
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        // The number goes between stem and extension, and the folder is put back in front:
        // out/demo.png with a count of 3 gives out/demo-1.png to out/demo-3.png.
        const std::string name = path.stem().string() + "-" + std::to_string(i) + path.extension().string();
        names.push_back((path.parent_path() / name).string());
    }
    return names;
}

namespace {

bool parseSize(const std::string& text, unsigned& width, unsigned& height)
{
    const std::size_t x = text.find_first_of("xX");
    // Exactly one x with digits on both sides is accepted: "320x240" passes, while "x240", "320x",
    // "3x2x1" and "-3x4" do not.
    if (x == std::string::npos || x == 0 || x + 1 == text.size() || text.find_first_not_of("0123456789xX") != std::string::npos ||
        text.find_first_of("xX", x + 1) != std::string::npos)
        return false;
    // Longer digit runs than 6 are beyond every device anyway.
    if (x > 6 || text.size() - x - 1 > 6)
        return false;
    // At most six digits are left, so the values fit in unsigned. A 0 passes here and is refused
    // by the viewer's size check.
    width = unsigned(std::strtoul(text.substr(0, x).c_str(), nullptr, 10));
    height = unsigned(std::strtoul(text.substr(x + 1).c_str(), nullptr, 10));
    return true;
}

bool parseNumber(const std::string& text, double low, double high, double& out)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // *end is not zero when text follows the number, so "1.5s" is refused, as are an empty string,
    // nan and inf. Both limits belong to the range, and out is left alone on failure.
    if (text.empty() || *end || !std::isfinite(v) || v < low || v > high)
        return false;
    out = v;
    return true;
}

// The command line of view (shot false) or shot; false after writing what
// is wrong to err.
bool parseOptions(int argc, const char* const* argv, bool isShot, CViewerOptions& o, std::ostream& err)
{
    std::vector<std::string> positional;
    // Words 0 and 1 are the program and the command.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option in last place has no value; it matches none of the branches that need one and
        // ends in the usage.
        const bool hasValue = i + 1 < argc;
        double number = 0;
        // ++i takes the value along, so the loop does not see it again as a word of its own.
        if (a == "--size" && hasValue) {
            if (!parseSize(argv[++i], o.width, o.height)) {
                err << "scn: --size needs <width>x<height>, such as 320x240, not \"" << argv[i] << "\"\n";
                printUsage(err);
                return false;
            }
        } else if (a == "--frames" && hasValue) {
            // The number is parsed as a double, so a fraction such as 2.5 has to be refused
            // separately.
            if (!parseNumber(argv[++i], 1, 1000000, number) || number != std::floor(number)) {
                err << "scn: --frames needs a whole number from 1 to 1000000\n";
                printUsage(err);
                return false;
            }
            o.frames = int(number);
        } else if (isShot && a == "--time" && hasValue) {
            if (!parseNumber(argv[++i], 0, 3600, number)) {
                err << "scn: --time needs seconds from 0 to 3600\n";
                printUsage(err);
                return false;
            }
            o.time = number;
        } else if (isShot && a == "--step" && hasValue) {
            if (!parseNumber(argv[++i], 1, kLongestFrame, number) || number != std::floor(number)) {
                err << "scn: --step needs whole milliseconds from 1 to " << kLongestFrame << "\n";
                printUsage(err);
                return false;
            }
            o.stepMs = int(number);
        } else if (isShot && a == "--camera" && hasValue) {
            o.camera = argv[++i];
        } else if (isShot && a == "--out" && hasValue) {
            o.out = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            // Folder and scene may stand before, between or after the options; a word that starts
            // with a dash is not taken as either.
            positional.push_back(a);
        } else {
            printUsage(err);
            return false;
        }
    }
    if (positional.size() != 2 || (isShot && o.out.empty())) {
        printUsage(err);
        return false;
    }
    o.folder = positional[0];
    o.scene = positional[1];
    return true;
}

} // namespace

int view(int argc, const char* const* argv, std::ostream&, std::ostream& err)
{
    CViewerOptions options;
    if (!parseOptions(argc, argv, false, options, err))
        return 2;
    try {
        CSceneViewer viewer(options, true);
        const int code = viewer.run();
        // An interrupt also ends the loop; this turns it into an exception, so that it is reported
        // through the catch below like other failures.
        tool::throwIfInterrupted();
        return code;
    } catch (...) {
        tool::sayError(err, "scn: " + tool::describe(std::current_exception(), options.scene));
        return 1;
    }
}

int shot(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CViewerOptions options;
    // Set before parsing, so that --size can still replace them.
    options.width = 320;
    options.height = 240;
    if (!parseOptions(argc, argv, true, options, err))
        return 2;
    // For a shot --frames is the number of pictures, and there is at least one.
    const int pictures = std::max(1, options.frames);
    const std::vector<std::string> names = pictureNames(options.out, pictures);
    try {
        CSceneViewer viewer(options, false);
        // Particles draw on the one generator: the same sequence every run.
        Brak::srand(1);
        // Frame k of a fixed step ends at scene time k x step; picture i of
        // n is taken after the frame nearest to time T x i / n.
        const long total = std::lround(options.time * 1000.0 / options.stepMs);
        long frame = 0;
        long firstFrame = 0;
        // For time 0 one frame of no length is drawn, so that there is a picture to save; the loop
        // below then runs no further frames.
        if (total == 0)
            viewer.stepFixed(0);
        for (int i = 1; i <= pictures; ++i) {
            // Integer division rounds down: 1.5 s in steps of 20 ms makes 75 frames, and four
            // pictures are taken after frames 18, 37, 56 and 75. The last one is taken at total.
            const long until = total * i / pictures;
            for (; frame < until; ++frame) {
                tool::throwIfInterrupted();
                // The previous frame is presented only when another one follows, so the back
                // buffer still holds the finished picture when it is saved.
                if (frame > 0)
                    viewer.present();
                // Only the last frame before a picture is drawn; those in between just move the
                // scene on, which saves their drawing time.
                viewer.stepFixed(options.stepMs, frame + 1 == until);
            }
            tool::throwIfInterrupted();
            viewer.savePicture(names[std::size_t(i - 1)]);
            if (i == 1)
                firstFrame = frame;
        }
        // One line, however many pictures.
        const auto seconds = [&options](long frames) { return double(frames * options.stepMs) / 1000.0; };
        // The times told are those reached, which are multiples of the step: 1 s in steps of 30 ms
        // ends after 33 frames, at 0.99 s.
        if (pictures == 1)
            out << "wrote " << inQuotes(names[0]) << " (time " << seconds(frame) << " s)\n";
        else
            out << "wrote " << pictures << " pictures, " << inQuotes(names.front()) << " to " << inQuotes(names.back())
                << " (time " << seconds(firstFrame) << " s to " << seconds(frame) << " s)\n";
    } catch (...) {
        tool::sayError(err, "scn: " + tool::describe(std::current_exception(), options.scene));
        return 1;
    }
    return 0;
}

} // namespace scn
