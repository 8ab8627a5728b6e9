// A terrain for roads: the terrain's own map-to-world conversion on the
// demo map's bounds, and a ramp for the height.
#pragma once

#include "engine/world/terra/Terra.h"
#include "game/mission/world/Road.h"

namespace gametest {

class FakeRoadTerrain : public IRoadTerrain {
public:
    void tileToWorld(float& x, float& z, float tileColumn, float tileRow, float fractionColumn,
                     float fractionRow) override
    {
        Brak::JTerra::tileToWorld(x, z, bounds, tileColumn, tileRow, fractionColumn, fractionRow);
    }
    // Rises by slope along x from base at x = 0.
    float getHeight(float x, float) override { return base + slope * x; }

    // Column and row bounds of the demo map (first column, first row,
    // last column, last row).
    int bounds[4] = {-512, -512, 512, 512};
    float base = 10.0f;
    float slope = 0.01f;
};

} // namespace gametest
