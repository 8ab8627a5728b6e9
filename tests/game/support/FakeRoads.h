// Roads for tests: a road table by name, and every blocking notice
// recorded. A notice blocks each road that passes within the radius of the
// point (in the horizontal plane) at the road positions of the point's
// nearest projection minus and plus the radius.
#pragma once

#include "game/objects/base/RoadNetwork.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace gametest {

class FakeRoads : public IRoadNetwork {
public:
    struct CBlock {
        Brak::CVector3<float> point;
        float radius;
    };

    CRoad* findRoad(const std::string& name) override
    {
        auto it = roads.find(name);
        return it == roads.end() ? nullptr : &it->second;
    }

    void blockRoadsAround(const Brak::CVector3<float>& point, float radius) override
    {
        blocks.push_back({point, radius});
        for (auto& [name, road] : roads) {
            float best = std::numeric_limits<float>::infinity();
            float at = 0.0f;
            for (std::size_t i = 1; i < road.points.size(); ++i) {
                const CRoadPoint& a = road.points[i - 1];
                const CRoadPoint& b = road.points[i];
                const float sx = b.x - a.x;
                const float sz = b.z - a.z;
                const float l2 = sx * sx + sz * sz;
                const float t = l2 > 0.0f ? std::clamp(((point.x - a.x) * sx + (point.z - a.z) * sz) / l2, 0.0f, 1.0f)
                                          : 0.0f;
                const float dx = a.x + sx * t - point.x;
                const float dz = a.z + sz * t - point.z;
                const float d = std::sqrt(dx * dx + dz * dz);
                if (d < best) {
                    best = d;
                    at = a.s + (b.s - a.s) * t;
                }
            }
            if (best <= radius && road.length > 0.0f) {
                road.blocked.push_back(at - radius / road.length);
                road.blocked.push_back(at + radius / road.length);
            }
        }
    }

    // A straight road along +x from x0 to x0 + length at height y, in
    // pieces equal segments.
    static CRoad straight(float length, int pieces = 1, float x0 = 0.0f, float y = 0.0f, bool keepHeight = false)
    {
        CRoad road;
        road.length = length;
        for (int i = 0; i <= pieces; ++i) {
            const float s = float(i) / float(pieces);
            road.points.push_back({x0 + s * length, y, 0.0f, s, keepHeight});
        }
        return road;
    }
    // Along +x for a, then along +z for b: a right-angled bend at (a, 0, 0).
    static CRoad bent(float a, float b, bool keepHeight = false)
    {
        CRoad road;
        road.length = a + b;
        road.points = {{0.0f, 0.0f, 0.0f, 0.0f, keepHeight},
                       {a, 0.0f, 0.0f, a / (a + b), keepHeight},
                       {a, 0.0f, b, 1.0f, keepHeight}};
        return road;
    }

    std::map<std::string, CRoad> roads;
    std::vector<CBlock> blocks;
};

} // namespace gametest
