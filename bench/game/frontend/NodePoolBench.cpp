// The radar's blips: 100 frames of 200 copies of 4 prototypes placed
// through the node pool (reset, 200 adds with a matrix each, hide the
// rest), against the baseline of setting the transforms of 200 nodes built
// once. Every iteration runs pool, baseline, baseline, pool so that drift
// in the machine's speed cancels out. Counters: microseconds per frame on
// each side, the median over rounds of their ratio (goal: at most 2), and
// the clones and heap allocations of all frames after the first (goal: 0).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/scene/Group.h"
#include "game/frontend/widgets/NodesAdditor.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using namespace Brak;

constexpr int kPrototypes = 4;
constexpr int kCopies = 200;
constexpr int kFrames = 100;

// A blip prototype: a placed group holding a marker node; counts its copies.
class JBlip : public JGroup {
public:
    JBlip() : JGroup(CMatrix::identity())
    {
        CRefPtr<JNode> marker(new JNode(CMatrix::createScaling({4, 4, 1})));
        addChild(marker.get());
        attachChild(*marker);
    }
    JBlip(const JBlip& source, CloneMap* cloneMap) : JGroup(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override
    {
        ++clones;
        cloneAs(*this, out, cloneMap);
    }
    static inline long clones = 0;
};

// Where blip i sits in frame f.
CMatrix blipAt(int frame, int i)
{
    return CMatrix::createTranslation({float((i * 37 + frame * 3) % 256), float((i * 91 + frame) % 256), 0.0f});
}

struct CRadar {
    std::array<CRefPtr<JBlip>, kPrototypes> prototypes;
    CRefPtr<JNodesAdditor> pool{new JNodesAdditor(1)};
    // The baseline's nodes, built once.
    CRefPtr<JGroup> fixed{new JGroup};
    std::vector<JNode*> fixedNodes;
    std::vector<CMatrix> matrices;

    CRadar()
    {
        for (auto& p : prototypes)
            p = new JBlip;
        for (int i = 0; i < kCopies; ++i) {
            CRefPtr<JSceneGraphObject> copy;
            prototypes[i % kPrototypes]->clone(copy, nullptr);
            auto* node = static_cast<JNode*>(copy.get());
            fixed->addChild(node);
            fixed->attachChild(*node);
            fixedNodes.push_back(node);
        }
        matrices.reserve(std::size_t(kFrames) * kCopies);
        for (int f = 0; f < kFrames; ++f)
            for (int i = 0; i < kCopies; ++i)
                matrices.push_back(blipAt(f, i));
    }

    void poolFrames()
    {
        for (int f = 0; f < kFrames; ++f) {
            pool->resetUsage();
            const CMatrix* m = &matrices[std::size_t(f) * kCopies];
            for (int i = 0; i < kCopies; ++i)
                pool->add(prototypes[i % kPrototypes].get(), &m[i]);
            pool->hideUnused();
        }
    }
    void fixedFrames()
    {
        for (int f = 0; f < kFrames; ++f) {
            const CMatrix* m = &matrices[std::size_t(f) * kCopies];
            for (int i = 0; i < kCopies; ++i) {
                fixedNodes[std::size_t(i)]->setVisible(true);
                fixedNodes[std::size_t(i)]->setTransform(m[i]);
            }
        }
    }
};

using benchsupport::seconds;

void BM_NodePoolVersusFixedNodes(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=2, clones_after_first<=0, allocs_after_first<=0");
    CRadar radar;
    // The first frame makes the copies.
    radar.poolFrames();
    radar.fixedFrames();
    const long clonesBefore = JBlip::clones;
    benchsupport::heapCount().start();
    radar.poolFrames();
    benchsupport::heapCount().stop();
    const auto allocations = benchsupport::heapCount().allocations.load();

    const benchsupport::CRoundTimes t =
        benchsupport::runRounds(state, [&] { radar.poolFrames(); }, [&] { radar.fixedFrames(); });
    if (radar.pool->getChildCount() != std::size_t(kCopies)) {
        state.SkipWithError("the pool holds another number of copies");
        return;
    }
    state.counters["pool_us"] = 1e6 * t.a / kFrames;
    state.counters["fixed_us"] = 1e6 * t.b / kFrames;
    state.counters["ratio"] = t.ratio;
    state.counters["clones_after_first"] = double(JBlip::clones - clonesBefore);
    state.counters["allocs_after_first"] = double(allocations);
}
BENCHMARK(BM_NodePoolVersusFixedNodes)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
