// A terrain for tests: a height function installed as the terrain view
// while the fake lives; the default view comes back when it is destroyed.
#pragma once

#include "game/objects/base/TerrainView.h"

#include <functional>
#include <utility>

namespace gametest {

class FakeTerrain : public ITerrainView {
public:
    // Flat ground at height 0 unless told otherwise.
    explicit FakeTerrain(std::function<float(float, float)> heightOf = [](float, float) { return 0.0f; })
        : height(std::move(heightOf))
    {
        setTerrainView(this);
    }
    ~FakeTerrain() override { setTerrainView(nullptr); }
    FakeTerrain(const FakeTerrain&) = delete;
    FakeTerrain& operator=(const FakeTerrain&) = delete;

    float getHeight(float x, float z) override { return height(x, z); }

    std::function<float(float, float)> height;
};

} // namespace gametest
