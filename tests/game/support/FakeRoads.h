// Roads for tests: records every notice they receive.
#pragma once

#include "game/objects/base/RoadNetwork.h"

#include <vector>

namespace gametest {

class FakeRoads : public IRoadNetwork {
public:
    struct CBlock {
        Brak::CVector3<float> point;
        float radius;
    };

    void blockRoadsAround(const Brak::CVector3<float>& point, float radius) override { blocks.push_back({point, radius}); }

    std::vector<CBlock> blocks;
};

} // namespace gametest
