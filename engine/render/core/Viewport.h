// Brak::JViewport: a group that draws its children into a part of the
// screen through its camera. The rectangle is given by two corners in
// normalised device coordinates ((-1, -1) and (1, 1): the whole viewport in
// force), clipped to that viewport; an empty one draws nothing. The
// viewport clears colour and/or depth when it has those values, and in
// render mode 1 collects opaque work in a state sorter that it flushes after
// its children.
#pragma once

#include "engine/core/math/Vector4.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <optional>

namespace Brak {

class JViewport : public JGroup {
public:
    enum : std::uint32_t { DrawDirectly = 0, StateSorted = 1 };

    // Whole screen, no clears, no camera, mode 0.
    JViewport();
    JViewport(const JViewport& source, CloneMap* cloneMap);

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    void render(bool effectPass, IRenderContext& context) override;

    void setMinCorner(const D3DXVECTOR2& v) { minCorner.set(*this, v); }
    void setMaxCorner(const D3DXVECTOR2& v) { maxCorner.set(*this, v); }
    void connectMinCorner(JAbstractValue<D3DXVECTOR2>* v) { minCorner.connect(*this, v); }
    void connectMaxCorner(JAbstractValue<D3DXVECTOR2>* v) { maxCorner.connect(*this, v); }
    // The corners in force ((-1, -1) and (1, 1) while unset).
    D3DXVECTOR2 getMinCorner() const { return minCorner.getValueOr(D3DXVECTOR2(-1.0f, -1.0f)); }
    D3DXVECTOR2 getMaxCorner() const { return maxCorner.getValueOr(D3DXVECTOR2(1.0f, 1.0f)); }
    // The rectangle as a corner and an extent: the min corner is the
    // position, the max corner the position plus the size. Each keeps the
    // other's last value (at first the whole screen).
    void setPosition(const D3DXVECTOR2& position);
    void setSize(const D3DXVECTOR2& size);
    // RGBA; an empty slot clears no colour.
    void setClearColour(const CVector4<float>& rgba) { clearColour.set(*this, rgba); }
    void connectClearColour(JAbstractValue<CVector4<float>>* v) { clearColour.connect(*this, v); }
    // An empty slot clears no depth.
    void setClearDepth(float depth) { clearDepth.set(*this, depth); }
    void connectClearDepth(JAbstractValue<float>* v) { clearDepth.connect(*this, v); }
    void setCamera(JCamera* node) { camera = node; }
    JCamera* getCamera() const { return camera.get(); }
    void setRenderMode(std::uint32_t mode) { renderMode = mode; }
    std::uint32_t getRenderMode() const { return renderMode; }

private:
    CValueSlot<D3DXVECTOR2> minCorner;
    CValueSlot<D3DXVECTOR2> maxCorner;
    CValueSlot<CVector4<float>> clearColour;
    CValueSlot<float> clearDepth;
    CRefPtr<JCamera> camera;
    std::uint32_t renderMode = DrawDirectly;
    D3DXVECTOR2 position{-1.0f, -1.0f};
    D3DXVECTOR2 size{2.0f, 2.0f};
};

// The clear colour: each channel below 0 gives 0, 1 or more 255, else
// channel x 255 + 0.5 rounded to the nearest integer (ties to even).
D3DCOLOR clearColourOf(const CVector4<float>& rgba);

// What takes a viewport node's corners (points (x, y, 0) in its frame) to
// normalised device coordinates: the node's camera-space matrix (its frame's
// world matrix times the view matrix), then the current camera's projection
// when a camera is current. A camera that a viewport left current in an
// earlier frame encloses nothing: the corners are then taken in the frame alone.
CMatrix viewportCornerTransform(JNode& node);

// What the viewports noted of the camera they left current: the camera and
// the frame. A scope that puts back the camera current before it puts this
// note back too, or the camera it puts back would enclose the next frame's
// top-level viewports.
struct CViewportCameraNote {
    const JCamera* camera = nullptr;
    std::uint32_t frame = 0;
};
CViewportCameraNote getViewportCameraNote();
void setViewportCameraNote(const CViewportCameraNote& note);

// The device rectangle of the corners, taken through cornerTransform (with
// the divide by w), inside current and clipped to it; null when it is empty
// or not finite, current itself for the whole screen.
std::optional<D3DVIEWPORT9> viewportRectangle(const D3DVIEWPORT9& current, const D3DXVECTOR2& minCorner,
    const D3DXVECTOR2& maxCorner, const CMatrix& cornerTransform = CMatrix::identity());

} // namespace Brak
