#include "engine/render/core/Viewport.h"

#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/light/LensFlare.h"
#include "platform/d3d9/PassProfile.h"

#include <algorithm>
#include <cmath>

namespace Brak {

namespace {

DWORD channel(float c)
{
    if (!(c >= 0.0f))
        return 0;
    if (c >= 1.0f)
        return 255;
    return DWORD(std::nearbyint(c * 255.0f + 0.5f));
}

// The camera a viewport last made current, and in which frame. It stays
// current after the frame (sounds and effects read it), but it does not
// enclose the next frame's top-level viewports.
CViewportCameraNote cameraLeft;

void noteCameraLeft(const JCamera* camera) { cameraLeft = {camera, getRenderFrameCounter()}; }

// Restores what the viewport changed, also when a child throws.
struct CViewportRestore {
    CStateSorter* sorter = getCurrentStateSorter();
    JNode* viewportNode = getCurrentViewportNode();
    ILensFlareQueue* flareQueue = getLensFlareQueue();
    JCamera* camera = nullptr;
    std::optional<D3DVIEWPORT9> savedViewport;

    bool done = false;

    void finish()
    {
        done = true;
        setCurrentStateSorter(sorter);
        setCurrentViewportNode(viewportNode);
        setLensFlareQueue(flareQueue);
        // Children may have switched cameras (cube maps, nested viewports).
        if (camera && getCurrentCamera() != camera)
            camera->makeCurrent();
        if (camera)
            noteCameraLeft(camera);
        if (savedViewport && getDevice())
            setViewport(*savedViewport);
    }

    // A child threw: put back what can be put back, without throwing again.
    ~CViewportRestore()
    {
        if (done)
            return;
        try {
            finish();
        } catch (...) {
        }
    }
};

} // namespace

CViewportCameraNote getViewportCameraNote() { return cameraLeft; }

void setViewportCameraNote(const CViewportCameraNote& note) { cameraLeft = note; }

D3DCOLOR clearColourOf(const CVector4<float>& rgba)
{
    return (channel(rgba.w) << 24) | (channel(rgba.x) << 16) | (channel(rgba.y) << 8) | channel(rgba.z);
}

namespace {

JCamera* enclosingViewportCamera()
{
    JCamera* camera = getCurrentCamera();
    if (camera && camera == cameraLeft.camera && cameraLeft.frame != getRenderFrameCounter())
        return nullptr;
    return camera;
}

} // namespace

CMatrix viewportCornerTransform(JNode& node)
{
    JNode* frame = node.getFrameNode();
    JCamera* camera = enclosingViewportCamera();
    if (!camera && getCurrentCamera()) {
        // Last frame's camera: the corners are screen coordinates in the frame.
        return frame ? frame->getWorldMatrix() : CMatrix::identity();
    }
    CMatrix m = frame ? frame->getWorldMatrix() * getViewMatrix() : getViewMatrix();
    if (camera)
        m = m * camera->getProjectionMatrix();
    return m;
}

std::optional<D3DVIEWPORT9> viewportRectangle(const D3DVIEWPORT9& current, const D3DXVECTOR2& minCornerIn,
    const D3DXVECTOR2& maxCornerIn, const CMatrix& m)
{
    const auto transform = [&m](const D3DXVECTOR2& v) {
        const float w = v.x * m._14 + v.y * m._24 + m._44;
        return D3DXVECTOR2((v.x * m._11 + v.y * m._21 + m._41) / w, (v.x * m._12 + v.y * m._22 + m._42) / w);
    };
    const D3DXVECTOR2 minCorner = transform(minCornerIn);
    const D3DXVECTOR2 maxCorner = transform(maxCornerIn);
    const float left = minCorner.x;
    const float top = maxCorner.y;
    const float width = maxCorner.x - minCorner.x;
    const float height = minCorner.y - maxCorner.y;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    if (left == -1.0f && top == 1.0f && width == 2.0f && height == -2.0f)
        return current;
    const double w = current.Width, h = current.Height;
    const double x0 = std::nearbyint(current.X + (left + 1.0) * w / 2.0);
    const double y0 = std::nearbyint(current.Y + (1.0 - top) * h / 2.0);
    const double x1 = x0 + std::nearbyint(width * w / 2.0);
    const double y1 = y0 + std::nearbyint(-height * h / 2.0);
    // Clipped to the viewport in force.
    const double cx0 = std::max(x0, double(current.X));
    const double cy0 = std::max(y0, double(current.Y));
    const double cx1 = std::min(x1, double(current.X) + w);
    const double cy1 = std::min(y1, double(current.Y) + h);
    if (!(cx1 > cx0) || !(cy1 > cy0))
        return std::nullopt;
    D3DVIEWPORT9 v = current;
    v.X = DWORD(cx0);
    v.Y = DWORD(cy0);
    v.Width = DWORD(cx1 - cx0);
    v.Height = DWORD(cy1 - cy0);
    return v;
}

JViewport::JViewport() : minCorner(D3DXVECTOR2(-1.0f, -1.0f)), maxCorner(D3DXVECTOR2(1.0f, 1.0f)) {}

void JViewport::setPosition(const D3DXVECTOR2& v)
{
    position = v;
    setMinCorner(position);
    setMaxCorner(D3DXVECTOR2(position.x + size.x, position.y + size.y));
}

void JViewport::setSize(const D3DXVECTOR2& v)
{
    size = v;
    setMaxCorner(D3DXVECTOR2(position.x + size.x, position.y + size.y));
}

JViewport::JViewport(const JViewport& source, CloneMap* cloneMap)
    : JGroup(source, cloneMap), position(source.position), size(source.size)
{
    minCorner.cloneFrom(source.minCorner, cloneMap);
    maxCorner.cloneFrom(source.maxCorner, cloneMap);
    if (!source.clearColour.isEmpty())
        clearColour.cloneFrom(source.clearColour, cloneMap);
    if (!source.clearDepth.isEmpty())
        clearDepth.cloneFrom(source.clearDepth, cloneMap);
    // A camera inside the cloned subtree maps to its copy.
    camera = source.camera;
    if (cloneMap && source.camera) {
        const auto it = cloneMap->find(source.camera.get());
        if (it != cloneMap->end())
            camera = static_cast<JCamera*>(it->second.get());
    }
    renderMode = source.renderMode;
}

void JViewport::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JViewport::render(bool effectPass, IRenderContext& context)
{
    ensureValid();
    const D3DXVECTOR2 low = minCorner.getValueOr(D3DXVECTOR2(-1.0f, -1.0f));
    const D3DXVECTOR2 high = maxCorner.getValueOr(D3DXVECTOR2(1.0f, 1.0f));
    IDirect3DDevice9& device = requireDevice();

    CViewportRestore restore;
    const D3DVIEWPORT9 current = getViewport();
    const std::optional<D3DVIEWPORT9> rectangle = viewportRectangle(current, low, high, viewportCornerTransform(*this));
    if (!rectangle) {
        restore.finish();
        return;
    }
    const bool narrowed = rectangle->X != current.X || rectangle->Y != current.Y || rectangle->Width != current.Width ||
        rectangle->Height != current.Height;
    if (narrowed) {
        restore.savedViewport = current;
        setViewport(*rectangle);
    }

    DWORD flags = 0;
    D3DCOLOR colour = 0;
    float depth = 1.0f;
    if (const CVector4<float>* rgba = clearColour.getValuePtr()) {
        flags |= D3DCLEAR_TARGET;
        colour = clearColourOf(*rgba);
    }
    if (const float* z = clearDepth.getValuePtr()) {
        flags |= D3DCLEAR_ZBUFFER;
        depth = *z;
    }
    if (flags) {
        d3d9::CPassScope pass("clear");
        checkDirectX(device.Clear(0, nullptr, flags, colour, depth, 0));
    }

    if (camera) {
        // The camera may have moved since it was last made current.
        if (getCurrentCamera() == camera.get())
            detail::setCurrentCamera(nullptr, getViewMatrix());
        camera->makeCurrent();
        noteCameraLeft(camera.get());
        restore.camera = camera.get();
    }
    CStateSorter sorter;
    // Lights queue their flares here; this viewport's children hide them.
    CLensFlareQueue flares(this);
    setLensFlareQueue(&flares);
    if (renderMode == StateSorted) {
        setCurrentStateSorter(&sorter);
        setCurrentViewportNode(this);
    } else {
        setCurrentStateSorter(nullptr);
    }
    JGroup::render(effectPass, context);
    if (renderMode == StateSorted)
        sorter.flush();
    {
        d3d9::CPassScope pass("lens flares");
        drawLensFlares(flares);
    }
    restore.finish();
}

} // namespace Brak
