// Brak::JBoundingPolytope: a convex volume given as planes, the inside of each
// being a*x + b*y + c*z + d > 0. It serves as the view frustum that groups
// cull their boxes against and as the query volume of collision queries.
//
// The box test looks at one corner per plane: the corner farthest along the
// plane's normal decides "wholly outside", the nearest one "wholly inside".
// Which corner that is depends only on the normal's signs, so the choice is
// kept in a table that is rebuilt lazily after the planes change.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/scene/JClass.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Brak {

class JBoundingPolytope : public JClass {
public:
    // No planes: contains everything.
    JBoundingPolytope() = default;
    // The open box: planes +x, -x, +y, -y, +z, -z in that order.
    explicit JBoundingPolytope(const CBoundingBox<float>& box);
    // Copies the planes; the corner table is rebuilt on the next test.
    JBoundingPolytope(const JBoundingPolytope& source);
    JBoundingPolytope& operator=(const JBoundingPolytope& source);

    const std::vector<D3DXPLANE>& getPlanes() const { return planes; }
    void setPlanes(std::vector<D3DXPLANE> newPlanes);

    // Passes every plane through D3DXPlaneTransform; callers pass the inverse
    // transpose of the point transform.
    void transform(const D3DXMATRIX& m);
    // D3DXPlaneNormalize of every plane.
    void normalize();

    // True unless the box lies wholly outside one of the planes selected by
    // planeMask (bit i for plane i; planes past the 32nd are never tested).
    // A box whose farthest corner lies on a plane counts as outside.
    // outMask, when given, starts as planeMask and loses the bit of every
    // plane that wholly contains the box (near corner at distance >= 0); on
    // a false return it keeps what it had by then.
    virtual bool intersectsBox(const CBoundingBox<float>& box, std::uint32_t planeMask,
        std::uint32_t* outMask = nullptr);

    // True while the corner table waits for a rebuild.
    bool cornersNeedRebuild() const { return cornersDirty; }

private:
    void rebuildCorners();

    std::vector<D3DXPLANE> planes;
    // Per plane: indices into the box as six floats (min x, y, z, max x, y, z);
    // 0..2 pick the farthest corner, 3..5 the nearest.
    std::vector<std::array<std::uint32_t, 6>> cornerIndices;
    bool cornersDirty = true;
};

} // namespace Brak
