/*
 * Holds a path as lists of points and answers picks against them. A path is built with
 * beginSubpath, then addPoint for its points. insideTest, installed as queryHandler, takes the
 * pick segment into path space, finds where it meets z = 0 and applies the even-odd rule to all
 * closed subpaths together, so an outline inside another cuts a hole.
 */
#include "engine/ui/image/PSDPath.h"

#include "engine/core/scene/Group.h"

#include <cmath>

namespace Brak {

JPSDPath::JPSDPath() { queryHandler = static_cast<QueryHandler>(&JPSDPath::insideTest); }

JPSDPath::JPSDPath(const JPSDPath& source, CloneMap* cloneMap)
    : JNode(source, cloneMap), subpaths(source.subpaths), bounds(source.bounds)
{
    queryHandler = source.queryHandler;
}

JPSDPath::~JPSDPath() = default;

void JPSDPath::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JPSDPath::getBoundingBox(CBoundingBox<float>& box) { box.extend(bounds); }

void JPSDPath::beginSubpath(bool open)
{
    // Otherwise the constructor's default box would stay inside the extended bounds.
    if (subpaths.empty())
        bounds = CBoundingBox<float>();
    subpaths.push_back(CSubpath{std::uint8_t(open ? 1 : 0), {}});
}

void JPSDPath::addPoint(float x, float y)
{
    if (subpaths.empty())
        return;
    subpaths.back().points.push_back(CPoint{x, y});
    bounds.extend(CVector3<float>(x, y, 0));
}

bool JPSDPath::hasClosedSubpath() const
{
    for (const CSubpath& s : subpaths) {
        if (!s.open)
            return true;
    }
    return false;
}

JNode* JPSDPath::insideTest()
{
    const CQueryState& state = getQueryState();
    CVector3<float> p0 = state.pickStart;
    CVector3<float> p1 = state.pickEnd;
    if (JNode* frame = getFrameNode()) {
        const CMatrix& inverse = frame->getInverseWorldMatrix();
        p0 = p0.transformCoord(inverse);
        p1 = p1.transformCoord(inverse);
    }
    // With p0.z = 1 and p1.z = -3, t is 0.25. Equal z values divide by zero, and the segment's
    // midpoint is tested instead.
    float t = p0.z / (p0.z - p1.z);
    if (std::isfinite(t)) {
        if (t < 0 || t > 1)
            return nullptr;
    } else {
        t = 0.5f;
    }
    const float px = p0.x + t * (p1.x - p0.x);
    const float py = p0.y + t * (p1.y - p0.y);

    unsigned count = 0;
    for (const CSubpath& s : subpaths) {
        if (s.open)
            continue;
        const std::size_t n = s.points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const CPoint& current = s.points[i];
            const CPoint& previous = s.points[i == 0 ? n - 1 : i - 1];
            const bool currentFirst = current.x <= previous.x;
            const CPoint& a = currentFirst ? current : previous;
            const CPoint& b = currentFirst ? previous : current;
            // Counts edges with a smaller y at px. An edge owns its left end but not its right, so
            // a corner where the outline runs on in x counts once; vertical edges add nothing. In
            // a square from (0,0) to (10,10), point (5,5) counts only the edge at y = 0: odd, so
            // inside.
            if (a.x < px && px < b.x) {
                const float yi = (b.y - a.y) * (px - a.x) / (b.x - a.x) + a.y;
                if (py > yi)
                    ++count;
            } else if (px == a.x && py >= a.y && a.x != b.x) {
                ++count;
            }
        }
    }
    return (count & 1) ? this : nullptr;
}

} // namespace Brak
