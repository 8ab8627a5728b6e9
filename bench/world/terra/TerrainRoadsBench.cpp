// One level-24 MetaTri of the generated demo map (no device: the mesh only)
// built crossed by 20 road strips, against the same MetaTri of a terrain
// without roads, in rounds of A-B-B-A in wall time. Counter: the median
// ratio roads / plain (goal: at most 3).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/world/terra/Terra.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Brak::CMetaTri;
using Brak::JTerra;

// Measures what 20 road strips add to the building of one MetaTri, using two terrains that differ
// only in their road records. Both are set up once, on the first call of terrains(), and a failure
// there leaves a text that the benchmark reports instead of running. Each build makes its own
// terrain current first, because the static groundHeight is given no terrain, and only makeMetaTri
// is timed.
struct CTerrains {
    Brak::CRefPtr<JTerra> plain{new JTerra()};
    Brak::CRefPtr<JTerra> roads{new JTerra()};
    bool ready = false;
    std::string error = "the demo terrain is missing (build the demo_terrain target)";

    static void setUp(JTerra& t)
    {
        t.setBounds(-512, -512, 512, 512);
        t.setElevationMapFile("Terra/elevmap/map1.raw");
        t.setEcoMapFile("Terra/ecomap/e_map1.raw");
        for (int id = 0; id < 8; ++id) {
            JTerra::CSurface s;
            s.ID = id;
            t.getSurfaces().push_back(s);
        }
    }

    CTerrains()
    {
        if (!Brak::mountResourceComponent(BRAK_GAME_MEDIA_DIR))
            return;
        setUp(*plain);
        setUp(*roads);
        // 20 strips 12 units wide, crossing the leaf from west to east.
        std::vector<JTerra::CRoadBase>& records = roads->changeRoadsAndBases();
        for (int k = 0; k < 20; ++k) {
            JTerra::CRoadBase r;
            r.kind = 1;
            // At x = 3000 the centre lines run from z = 8400 to 11820, 180 apart, within the
            // leaf's z range of 8192 to 12288. Each strip passes both x = 4096 and the long edge x
            // + z = 16384: the last, at z near 11830, is inside from x = 4096 to about 4554.
            const float z = 8400.0f + 180.0f * float(k);
            r.outline = {{3000, 0, z + 6, 0}, {9000, 0, z + 6 + 40, 0}, {9000, 0, z - 6 + 40, 0}, {3000, 0, z - 6, 0}};
            records.push_back(r);
        }
        try {
            // Done here once so that a throw ends up in error; buildOnce calls makeCurrent again
            // with no try around it.
            plain->makeCurrent();
            roads->makeCurrent();
        } catch (const std::exception& e) {
            error = e.what();
            return;
        }
        ready = true;
    }
};

CTerrains& terrains()
{
    static CTerrains t;
    return t;
}

double buildOnce(JTerra& terrain, std::size_t* pieces = nullptr)
{
    terrain.makeCurrent();
    const std::array<float, 3> R{4096, JTerra::groundHeight(4096, 8192), 8192};
    const std::array<float, 3> Q{8192, JTerra::groundHeight(8192, 8192), 8192};
    const std::array<float, 3> P{4096, JTerra::groundHeight(4096, 12288), 12288};
    CMetaTri record;
    const double t = benchsupport::seconds([&] { terrain.makeMetaTri(record, 24, P.data(), Q.data(), R.data()); });
    if (pieces)
        *pieces = record.roads.size();
    return t;
}

void BM_MetaTriWithRoads(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio_roads_over_plain<=3");
    CTerrains& t = terrains();
    if (!t.ready) {
        state.SkipWithError(t.error.c_str());
        return;
    }
    std::size_t pieces = 0;
    buildOnce(*t.roads, &pieces);
    if (pieces != 20) {
        state.SkipWithError("the roads do not all cross the leaf");
        return;
    }
    std::vector<double> ratios;
    double roadsTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        const double a1 = buildOnce(*t.plain);
        const double b1 = buildOnce(*t.roads);
        const double b2 = buildOnce(*t.roads);
        const double a2 = buildOnce(*t.plain);
        // A steady drift of d per build adds 3d to both sums (1 + 2 for roads, 0 + 3 for plain),
        // so the order within a round favours neither side.
        ratios.push_back((b1 + b2) / (a1 + a2));
        roadsTotal += b1 + b2;
        plainTotal += a1 + a2;
    }
    // Each round builds either side twice, so 400 rounds divide the total by 800; 1e6 turns
    // seconds into microseconds.
    state.counters["roads_us"] = roadsTotal / double(2 * state.iterations()) * 1e6;
    state.counters["plain_us"] = plainTotal / double(2 * state.iterations()) * 1e6;
    state.counters["ratio_roads_over_plain"] = benchsupport::medianRatio(ratios);
}
BENCHMARK(BM_MetaTriWithRoads)->Iterations(benchsupport::iterations(400));

} // namespace
