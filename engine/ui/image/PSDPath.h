// Brak::JPSDPath: the invisible node of a layered image's vector path, a
// hit area: its pick handler tells whether the pick segment meets the
// plane z = 0 inside one of its closed outlines.
#pragma once

#include "engine/core/scene/Node.h"

#include <cstdint>
#include <vector>

namespace Brak {

class JPSDPath : public JNode {
public:
    struct CPoint {
        float x = 0;
        float y = 0;
    };
    struct CSubpath {
        std::uint8_t open = 0;
        std::vector<CPoint> points;
    };

    // No subpaths; bounds (-1,-1,-1)-(1,1,1); the inside test as pick handler.
    JPSDPath();
    // Clone-map copy: subpaths, bounds and handler.
    JPSDPath(const JPSDPath& source, CloneMap* cloneMap);
    ~JPSDPath() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    // Grows box to enclose the path's bounds.
    void getBoundingBox(CBoundingBox<float>& box) override;

    // Starts a subpath; the first one resets the bounds to the empty box.
    void beginSubpath(bool open);
    // Appends a point to the last subpath (ignored before any) and grows
    // the bounds.
    void addPoint(float x, float y);

    const std::vector<CSubpath>& getSubpaths() const { return subpaths; }
    const CBoundingBox<float>& getBounds() const { return bounds; }
    // True when some subpath is closed.
    bool hasClosedSubpath() const;

    // The pick handler: this node when the pick segment's point on z = 0
    // (in the path's space) lies inside the closed outlines, else null.
    JNode* insideTest();

private:
    std::vector<CSubpath> subpaths;
    CBoundingBox<float> bounds{CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1)};
};

} // namespace Brak
