// A terrain for tests: a height function and a water test installed as the
// terrain view while the fake lives; the default view comes back when it is
// destroyed. By default flat ground at height 0 with water where x < 0.
// Vertex updates are recorded. The point test is scripted through `point`;
// by default 0xFFFF under the height and 0 above it. Map positions become
// world ones through `mapScale` (world = fraction x mapScale). Objects taken
// out of the terrain's list are recorded.
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "engine/render/material/ModelTextureMap.h"
#include "game/objects/base/TerrainView.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace gametest {

class FakeTerrain : public ITerrainView {
public:
    int batchClears = 0;
    struct CVertexUpdate {
        float x, z, radius;
    };

    explicit FakeTerrain(std::function<float(float, float)> heightOf = [](float, float) { return 0.0f; },
                         std::function<bool(float, float)> waterOf = [](float x, float) { return x < 0.0f; })
        : height(std::move(heightOf)), water(std::move(waterOf))
    {
        setTerrainView(this);
    }
    ~FakeTerrain() override { setTerrainView(nullptr); }
    FakeTerrain(const FakeTerrain&) = delete;
    FakeTerrain& operator=(const FakeTerrain&) = delete;

    float getHeight(float x, float z) override { return height(x, z); }
    bool isWaterAt(float x, float z) override { return water(x, z); }
    void updateVerticesAround(float x, float z, float radius) override { vertexUpdates.push_back({x, z, radius}); }
    void clearBatches() override { ++batchClears; }
    std::uint32_t containsPoint(const Brak::CVector3<float>& p) override
    {
        if (point)
            return point(p);
        return p.y < height(p.x, p.z) ? 0xFFFFu : 0u;
    }

    void tileToWorld(float& x, float& z, float fractionColumn, float fractionRow) override
    {
        x = fractionColumn * mapScale;
        z = fractionRow * mapScale;
    }
    void removeObject(Brak::JNode& node) override { removedObjects.push_back(&node); }

    // The ground shadows registered, in order.
    struct CGroundShadow {
        Brak::JNode* node;
        Brak::CRefPtr<Brak::JModelTextureMap> map;
        Brak::CVector3<float> axisU, axisV, centre;
    };
    void setGroundShadow(Brak::JNode* node, Brak::JModelTextureMap* map, const Brak::CVector3<float>& axisU,
                         const Brak::CVector3<float>& axisV, const Brak::CVector3<float>& centre) override
    {
        groundShadows.push_back({node, Brak::CRefPtr<Brak::JModelTextureMap>(map), axisU, axisV, centre});
    }
    void removeGroundShadow(Brak::JNode* node) override
    {
        std::erase_if(groundShadows, [node](const CGroundShadow& s) { return s.node == node; });
    }
    std::vector<CGroundShadow> groundShadows;

    std::function<float(float, float)> height;
    std::function<bool(float, float)> water;
    std::function<std::uint32_t(const Brak::CVector3<float>&)> point;
    std::vector<CVertexUpdate> vertexUpdates;
    float mapScale = 1000.0f;
    // Nodes taken out of the terrain's objects, in order.
    std::vector<Brak::JNode*> removedObjects;
};

} // namespace gametest
