#include "engine/world/sky/EnvMapGen.h"

#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3dx9/D3DXTex.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <vector>

namespace Brak {

namespace {

// The generators to draw in the current frame. Entries of generators that
// left the queue while it is drawn become null.
struct CQueue {
    std::vector<JEnvMapGen*> entries;
    bool drawing = false;
    bool pass = false;
};

CQueue& queue()
{
    static CQueue q;
    return q;
}

void enqueue(JEnvMapGen* generator)
{
    std::vector<JEnvMapGen*>& entries = queue().entries;
    if (std::find(entries.begin(), entries.end(), generator) == entries.end())
        entries.push_back(generator);
}

// True when generator was queued.
bool dequeue(JEnvMapGen* generator)
{
    CQueue& q = queue();
    bool found = false;
    for (JEnvMapGen*& entry : q.entries) {
        if (entry == generator) {
            entry = nullptr;
            found = true;
        }
    }
    if (!q.drawing)
        std::erase(q.entries, nullptr);
    return found;
}

// The usual cube-face views, from the origin: +X, -X, +Y, -Y, +Z, -Z.
CMatrix faceView(int face)
{
    static const D3DXVECTOR3 looks[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const D3DXVECTOR3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    const D3DXVECTOR3 eye(0, 0, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &looks[face], &ups[face]);
    return CMatrix(view);
}

} // namespace

JEnvMapGen::JEnvMapGen(int mapSize, int mapKind)
    : JGroup(static_cast<JAbstractValue<CMatrix>*>(nullptr)), size(mapSize), kind(mapKind)
{
    installRenderHook();
}

JEnvMapGen::JEnvMapGen(const JEnvMapGen& source, CloneMap* cloneMap)
    : JGroup(source, cloneMap), size(source.size), kind(source.kind)
{
    installRenderHook();
    // The copied group holds copies of the source's face cameras; this one
    // makes its own when validated.
    for (const CRefPtr<JCamera>& camera : source.faceCameras) {
        if (!camera || !cloneMap)
            continue;
        if (auto it = cloneMap->find(camera.get()); it != cloneMap->end())
            removeChild(static_cast<JNode*>(it->second.get()));
    }
}

JEnvMapGen::~JEnvMapGen() { dequeue(this); }

void JEnvMapGen::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JEnvMapGen::validate()
{
    JGroup::validate();
    for (int i = 0; i < 6; ++i) {
        CRefPtr<JCamera> camera = new JCamera(faceFOV, faceNearPlane, faceFarPlane, JCamera::FovVertical);
        camera->setTransform(faceView(i).getInverse());
        addChild(camera.get());
        attachChild(*camera);
        if (CRefPtr<JCamera>& slot = faceCameras[std::size_t(i)])
            removeChild(slot.get());
        faceCameras[std::size_t(i)] = camera;
    }
    registerDeviceNotify(this, 0);
}

void JEnvMapGen::invalidate()
{
    // A one-shot render queued in this frame is kept for the next one.
    if (dequeue(this) && updateMode == UpdateIdle)
        updateMode = UpdateOnce;
    unregisterDeviceNotify(this, 0);
    removeFaceCameras();
    JGroup::invalidate();
}

void JEnvMapGen::removeFaceCameras()
{
    for (CRefPtr<JCamera>& camera : faceCameras) {
        if (camera)
            removeChild(camera.get());
        camera = nullptr;
    }
}

void JEnvMapGen::update()
{
    if (updateMode != UpdateIdle)
        enqueue(this);
    JGroup::update();
    if (updateMode == UpdateOnce)
        updateMode = UpdateIdle;
}

void JEnvMapGen::render(bool, IRenderContext&) {}

IDirect3DBaseTexture9* JEnvMapGen::currentTarget() const
{
    if (targetCube)
        return targetCube;
    return target2D;
}

void JEnvMapGen::getEnvMap(CRefPtr<JEnvMap>& out)
{
    if (!map) {
        map = new JEnvMap(this);
        out = map;
        map->setComValue(_com_ptr_t<IDirect3DBaseTexture9>(currentTarget()));
        return;
    }
    out = map;
}

void JEnvMapGen::createRenderToEnvMap()
{
    renderer = nullptr;
    ID3DXRenderToEnvMap* created = nullptr;
    // A failure leaves no renderer; the next Begin or Face reports it.
    D3DXCreateRenderToEnvMap(&requireDevice(), UINT(size), 1, getBackBufferDesc().Format, TRUE, D3DFMT_D16, &created);
    renderer.Attach(created);
}

ID3DXRenderToEnvMap& JEnvMapGen::requireRenderer()
{
    if (!renderer)
        raiseComError(E_POINTER);
    return *renderer;
}

// In this order: validate when changed and close the open scene; make the
// renderer when absent; begin the target of the kind; save the camera,
// view and viewport size, mark the scene open, make the viewport the map's
// size and set the pass flag; per face make its camera current, bind the
// face, clear depth and draw the children; then put the flag, camera, view
// and viewport size back (the world transform placed for a face camera is
// forgotten) and end. The renderer goes unless the mode is 2;
// the scene flag is cleared and the map's readers read it again. When a
// child throws, the same state is put back and the renderer ended.
void JEnvMapGen::renderFaces()
{
    CRefPtr<JEnvMapGen> self(this);
    ensureValid();
    endScene();
    if (!renderer)
        createRenderToEnvMap();
    HRESULT begun = D3D_OK;
    switch (kind) {
    case KindCube: begun = requireRenderer().BeginCube(targetCube); break;
    case KindHemisphere: begun = requireRenderer().BeginHemisphere(target2D, nullptr); break;
    case KindParabolic: begun = requireRenderer().BeginParabolic(target2D, nullptr); break;
    default: break; // sphere maps: no target
    }
    // Without a target (a lost device) nothing is drawn over the frame.
    if (FAILED(begun)) {
        if (updateMode != UpdateEveryFrame)
            renderer = nullptr;
        return;
    }

    IDirect3DDevice9& device = requireDevice();
    struct CSavedState {
        JCamera* camera = getCurrentCamera();
        CMatrix view = getViewMatrix();
        JBoundingPolytope frustum = getViewFrustum();
        D3DMATRIX deviceView{};
        D3DMATRIX deviceProjection{};
        std::uint32_t viewportWidth = getViewportWidth();
        std::uint32_t viewportHeight = getViewportHeight();
        bool pass = queue().pass;
    } saved;
    device.GetTransform(D3DTS_VIEW, &saved.deviceView);
    device.GetTransform(D3DTS_PROJECTION, &saved.deviceProjection);

    bool restored = false;
    auto restore = [&] {
        restored = true;
        queue().pass = saved.pass;
        detail::setCurrentCamera(saved.camera, saved.view);
        // World transforms were placed in a face camera's space.
        forgetWorldTransform();
        setViewFrustum(saved.frustum);
        device.SetTransform(D3DTS_VIEW, &saved.deviceView);
        device.SetTransform(D3DTS_PROJECTION, &saved.deviceProjection);
        setViewportSize(saved.viewportWidth, saved.viewportHeight);
    };
    struct CGuard {
        JEnvMapGen& generator;
        bool& restored;
        decltype(restore)& put;
        ~CGuard()
        {
            if (restored)
                return;
            put();
            if (generator.renderer)
                generator.renderer->End(0);
            setSceneOpen(false);
        }
    } guard{*this, restored, restore};

    setSceneOpen(true);
    setViewportSize(std::uint32_t(size), std::uint32_t(size));
    queue().pass = true;
    for (int i = 0; i < 6; ++i) {
        // Drawing is camera-relative: making the face camera current sets
        // its projection and puts the children in its camera space. A face
        // camera that is current already may have moved with the generator.
        JCamera& camera = *faceCameras[std::size_t(i)];
        if (getCurrentCamera() == &camera)
            detail::setCurrentCamera(nullptr, getViewMatrix());
        camera.makeCurrent();
        requireRenderer().Face(D3DCUBEMAP_FACES(i), 0);
        device.Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        IRenderContext none;
        JGroup::render(false, none);
    }
    restore();
    requireRenderer().End(0);
    if (updateMode != UpdateEveryFrame)
        renderer = nullptr;
    setSceneOpen(false);
    if (map)
        map->markOutOfDate();
}

void JEnvMapGen::renderQueued()
{
    CQueue& q = queue();
    struct CGuard {
        CQueue& q;
        ~CGuard()
        {
            q.drawing = false;
            q.entries.clear();
        }
    } guard{q};
    // A frame nobody sees draws no sky into the map: a one-shot render
    // waits for the next frame that is drawn.
    if (isDrawingSkipped()) {
        for (JEnvMapGen* generator : q.entries)
            if (generator && generator->updateMode == UpdateIdle)
                generator->updateMode = UpdateOnce;
        return;
    }
    q.drawing = true;
    for (std::size_t i = 0; i < q.entries.size(); ++i)
        if (JEnvMapGen* generator = q.entries[i])
            generator->renderFaces();
}

void JEnvMapGen::installRenderHook() { getRenderCoreHooks().renderEnvironmentMaps = &JEnvMapGen::renderQueued; }

void JEnvMapGen::resetQueue() { queue() = CQueue(); }

std::size_t JEnvMapGen::getQueuedCount()
{
    const std::vector<JEnvMapGen*>& entries = queue().entries;
    return std::size_t(std::count_if(entries.begin(), entries.end(), [](JEnvMapGen* g) { return g != nullptr; }));
}

bool JEnvMapGen::isEnvMapPass() { return queue().pass; }

// ---- device events ----

void JEnvMapGen::onCreateDevice()
{
    if (updateMode == UpdateEveryFrame)
        createRenderToEnvMap();
}

void JEnvMapGen::onDestroyDevice()
{
    // The renderer belongs to the device that goes.
    renderer = nullptr;
}

void JEnvMapGen::onResetDevice()
{
    if (renderer)
        renderer->OnResetDevice();
    IDirect3DDevice9& device = requireDevice();
    const D3DFORMAT format = getBackBufferDesc().Format;
    const UINT edge = UINT(size);
    // A render target, or a plain texture of the same size and format when
    // the device refuses one.
    if (kind == KindCube) {
        IDirect3DCubeTexture9* cube = nullptr;
        if (FAILED(D3DXCreateCubeTexture(&device, edge, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &cube)) &&
            FAILED(D3DXCreateCubeTexture(&device, edge, 1, 0, format, D3DPOOL_DEFAULT, &cube)))
            OutputDebugStringA("Cannot create the environment cube map\n");
        targetCube.Attach(cube);
    } else {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(D3DXCreateTexture(&device, edge, edge, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture)) &&
            FAILED(D3DXCreateTexture(&device, edge, edge, 1, 0, format, D3DPOOL_DEFAULT, &texture)))
            OutputDebugStringA("Cannot create the environment map\n");
        target2D.Attach(texture);
    }
    if (map)
        map->setComValue(_com_ptr_t<IDirect3DBaseTexture9>(currentTarget()));
}

void JEnvMapGen::onLostDevice()
{
    // The map is drawn again once after the reset.
    if (updateMode == UpdateIdle)
        updateMode = UpdateOnce;
    target2D = nullptr;
    targetCube = nullptr;
    if (map)
        map->setComValue(nullptr);
    if (renderer)
        renderer->OnLostDevice();
}

} // namespace Brak
