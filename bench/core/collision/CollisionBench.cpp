// Collision test throughput: object pairs tested per second.
#include "bench/support/Brief.h"
#include "bench/support/Interleaved.h"
#include "core/collision/CollisionFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Brak::CRefPtr;
using Vec = Brak::CVector3<float>;
using JData = Brak::JCollisionObject::JData;

using collision_test::boxCorners;
using collision_test::ConvexPiece;

CRefPtr<JData> makeData(const std::vector<ConvexPiece>& pieces)
{
    return new JData(collision_test::piecesBlock(pieces).get());
}

// Points on a sphere: a convex set with hull faces of roughly twice as many.
std::vector<Vec> sphere(const Vec& centre, float radius, int count)
{
    std::vector<Vec> points;
    const float golden = 2.39996323f;
    for (int i = 0; i < count; ++i) {
        const float y = 1 - 2 * (float(i) + 0.5f) / float(count);
        const float r = std::sqrt(1 - y * y);
        points.push_back(centre + Vec(std::cos(golden * float(i)) * r, y, std::sin(golden * float(i)) * r) * radius);
    }
    return points;
}

class Node : public Brak::JSceneGraphObject {
public:
    void clone(CRefPtr<JSceneGraphObject>& out, Brak::CloneMap*) const override { out = nullptr; }
};

// Tests a against b once per iteration inside one pass (pairs keep their cache).
void runPairs(benchmark::State& state, const CRefPtr<JData>& dataA, const CRefPtr<JData>& dataB, bool expectHit)
{
    Brak::resetCollisionState();
    CRefPtr<Node> nodeA = new Node, nodeB = new Node;
    CRefPtr<Brak::JCollisionObject> a = new Brak::JCollisionObject(dataA.get(), nullptr);
    CRefPtr<Brak::JCollisionObject> b = new Brak::JCollisionObject(dataB.get(), nullptr);
    CRefPtr<Brak::JCollisionObject::JEncounter> encounter = new Brak::JCollisionObject::JEncounter(nodeA.get(), nodeB.get());
    std::vector<Brak::CContactRecord> contacts;
    std::uint32_t hits = 0;
    for (auto _ : state) {
        Brak::CCollisionPass pass(contacts);
        pass.setEncounter(encounter.get());
        contacts.clear();
        hits += Brak::collideObjects(*a, *b) != 0;
    }
    if ((hits != 0) != expectHit)
        state.SkipWithError("unexpected result");
    state.SetItemsProcessed(state.iterations());
}

void BM_TwoBoxes(benchmark::State& state)
{
    const auto a = makeData({{boxCorners({0, 0, 0}, {1, 1, 1})}});
    const auto b = makeData({{boxCorners({0.5f, 0.25f, 0.1f}, {1.5f, 1.25f, 1.1f})}});
    runPairs(state, a, b, true);
}
BENCHMARK(BM_TwoBoxes);

void BM_TwoConvexSets500Faces(benchmark::State& state)
{
    // 252 points on a sphere: a hull of 500 triangles.
    const auto a = makeData({{sphere({0, 0, 0}, 1, 252)}});
    const auto b = makeData({{sphere({1.5f, 0.3f, 0.2f}, 1, 252)}});
    runPairs(state, a, b, true);
}
BENCHMARK(BM_TwoConvexSets500Faces);

void BM_TwoConvexSets500FacesApart(benchmark::State& state)
{
    const auto a = makeData({{sphere({0, 0, 0}, 1, 252)}});
    const auto b = makeData({{sphere({1.9f, 0.9f, 0.2f}, 1, 252)}});
    runPairs(state, a, b, false);
}
BENCHMARK(BM_TwoConvexSets500FacesApart);

void BM_TreeOf64PiecesAgainstBox(benchmark::State& state)
{
    std::vector<ConvexPiece> pieces;
    for (int i = 0; i < 64; ++i) {
        const Vec mn(float(i % 8) * 2, float(i / 8) * 2, 0);
        pieces.push_back({boxCorners(mn, mn + Vec(1, 1, 1))});
    }
    const auto tree = makeData(pieces);
    const auto box = makeData({{boxCorners({3.5f, 3.5f, 0.5f}, {6.5f, 6.5f, 2})}});
    runPairs(state, tree, box, true);
}
BENCHMARK(BM_TreeOf64PiecesAgainstBox);

// N unit boxes, each shifted a little from the last, so that every box
// overlaps every other: parsing the data and one pass of it against itself
// in place. Every one of the N^2 piece pairs touches.
void BM_OverlappingPiecesAgainstThemselves(benchmark::State& state)
{
    const auto count = int(state.range(0));
    std::vector<ConvexPiece> pieces;
    for (int i = 0; i < count; ++i) {
        const Vec mn(float(i) * 1e-4f, float(i % 7) * 1e-3f, 0);
        pieces.push_back({boxCorners(mn, mn + Vec(1, 1, 1))});
    }
    const CRefPtr<JMappedMemory> block = collision_test::piecesBlock(pieces);
    Brak::resetCollisionState();
    CRefPtr<Node> node = new Node;
    std::vector<Brak::CContactRecord> contacts;
    std::size_t refused = 0, tested = 0;
    for (auto _ : state) {
        CRefPtr<JData> data = new JData(block.get());
        try {
            data->ensureValid();
        } catch (const std::runtime_error&) {
            ++refused;
            continue;
        }
        CRefPtr<Brak::JCollisionObject> a = new Brak::JCollisionObject(data.get(), nullptr);
        CRefPtr<Brak::JCollisionObject> b = new Brak::JCollisionObject(data.get(), nullptr);
        CRefPtr<Brak::JCollisionObject::JEncounter> encounter =
            new Brak::JCollisionObject::JEncounter(node.get(), node.get());
        contacts.clear();
        Brak::CCollisionPass pass(contacts);
        pass.setEncounter(encounter.get());
        benchmark::DoNotOptimize(Brak::collideObjects(*a, *b));
        tested += contacts.size();
    }
    state.counters["refused"] = double(refused) / double(state.iterations());
    state.counters["contacts"] = double(tested) / double(state.iterations());
}
BENCHMARK(BM_OverlappingPiecesAgainstThemselves)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// Two objects of N long sticks each, at right angles: each object's pieces
// are apart, but every stick of one crosses every stick of the other. One
// pass per iteration, afresh.
void BM_CrossingSticks(benchmark::State& state)
{
    const auto count = int(state.range(0));
    const float length = float(count) * 2;
    std::vector<ConvexPiece> along, across;
    for (int i = 0; i < count; ++i) {
        const float at = float(i) * 2;
        along.push_back({boxCorners({0, at, 0}, {length, at + 1, 1})});
        across.push_back({boxCorners({at, 0, 0.5f}, {at + 1, length, 1.5f})});
    }
    const auto dataA = makeData(along);
    const auto dataB = makeData(across);
    Brak::resetCollisionState();
    CRefPtr<Node> nodeA = new Node, nodeB = new Node;
    CRefPtr<Brak::JCollisionObject> a = new Brak::JCollisionObject(dataA.get(), nullptr);
    CRefPtr<Brak::JCollisionObject> b = new Brak::JCollisionObject(dataB.get(), nullptr);
    std::vector<Brak::CContactRecord> contacts;
    std::size_t tested = 0;
    for (auto _ : state) {
        CRefPtr<Brak::JCollisionObject::JEncounter> encounter =
            new Brak::JCollisionObject::JEncounter(nodeA.get(), nodeB.get());
        contacts.clear();
        Brak::CCollisionPass pass(contacts);
        pass.setEncounter(encounter.get());
        benchmark::DoNotOptimize(Brak::collideObjects(*a, *b));
        tested += contacts.size();
    }
    state.counters["contacts"] = double(tested) / double(state.iterations());
}
BENCHMARK(BM_CrossingSticks)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// 4,096 leaves on each side, in a 64 x 64 grid of unit boxes two units
// apart; B's grid is shifted by half a unit, so that each leaf overlaps
// exactly one of the other side's. One pass of A against B (in the steady
// state: every pair touched in the pass before, so no contact step), timed
// interleaved with the same number of plain box-overlap tests over the
// overlapping leaf-box pairs: the ratio of the pass to those tests.
struct COverlappingGrids {
    static constexpr int side = 64;
    CRefPtr<JData> dataA, dataB;
    std::vector<std::pair<Vec, Vec>> boxesA, boxesB;

    COverlappingGrids()
    {
        std::vector<ConvexPiece> a, b;
        for (int i = 0; i < side * side; ++i) {
            const Vec mn(float(i % side) * 2, float(i / side) * 2, 0);
            const Vec shift(0.5f, 0.5f, 0.5f);
            a.push_back({boxCorners(mn, mn + Vec(1, 1, 1))});
            b.push_back({boxCorners(mn + shift, mn + shift + Vec(1, 1, 1))});
            boxesA.emplace_back(mn, mn + Vec(1, 1, 1));
            boxesB.emplace_back(mn + shift, mn + shift + Vec(1, 1, 1));
        }
        dataA = makeData(a);
        dataB = makeData(b);
    }
};

// Six face axes of two boxes, B's under the rotation r (rows) and offset t
// into A's frame: the box test of the tree walk, its matrices made once.
bool plainBoxesOverlap(const std::pair<Vec, Vec>& a, const std::pair<Vec, Vec>& b, const float (&r)[3][3],
                       const Vec& t)
{
    const float hA[3] = {(a.second.x - a.first.x) * 0.5f, (a.second.y - a.first.y) * 0.5f,
                         (a.second.z - a.first.z) * 0.5f};
    const float hB[3] = {(b.second.x - b.first.x) * 0.5f, (b.second.y - b.first.y) * 0.5f,
                         (b.second.z - b.first.z) * 0.5f};
    const Vec cA = (a.first + a.second) * 0.5f, cB = (b.first + b.second) * 0.5f;
    const float c[3] = {cB.x, cB.y, cB.z};
    const float ca[3] = {cA.x, cA.y, cA.z};
    const float tt[3] = {t.x, t.y, t.z};
    float d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = c[0] * r[0][i] + c[1] * r[1][i] + c[2] * r[2][i] + tt[i] - ca[i];
    for (int i = 0; i < 3; ++i) {
        const float reach = hA[i] + hB[0] * std::fabs(r[0][i]) + hB[1] * std::fabs(r[1][i]) + hB[2] * std::fabs(r[2][i]);
        if (std::fabs(d[i]) > reach)
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float along = d[0] * r[j][0] + d[1] * r[j][1] + d[2] * r[j][2];
        const float reach = hB[j] + hA[0] * std::fabs(r[j][0]) + hA[1] * std::fabs(r[j][1]) + hA[2] * std::fabs(r[j][2]);
        if (std::fabs(along) > reach)
            return false;
    }
    return true;
}

void passVersusBoxTests(benchmark::State& state, Brak::CBroadPhase broadPhase)
{
    static const COverlappingGrids grids;
    Brak::resetCollisionState();
    Brak::setBroadPhase(broadPhase);
    CRefPtr<Node> nodeA = new Node, nodeB = new Node;
    CRefPtr<Brak::JCollisionObject> a = new Brak::JCollisionObject(grids.dataA.get(), nullptr);
    CRefPtr<Brak::JCollisionObject> b = new Brak::JCollisionObject(grids.dataB.get(), nullptr);
    CRefPtr<Brak::JCollisionObject::JEncounter> encounter =
        new Brak::JCollisionObject::JEncounter(nodeA.get(), nodeB.get());
    std::vector<Brak::CContactRecord> contacts;
    const auto pass = [&] {
        contacts.clear();
        Brak::CCollisionPass p(contacts);
        p.setEncounter(encounter.get());
        benchmark::DoNotOptimize(Brak::collideObjects(*a, *b));
    };
    pass(); // pairs meet for the first time: their contact steps run here
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::size_t overlapping = 0;
    const auto boxTests = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < grids.boxesA.size(); ++i)
            n += plainBoxesOverlap(grids.boxesA[i], grids.boxesB[i], identity, Vec());
        benchmark::DoNotOptimize(n);
        overlapping = n;
    };
    double passSeconds = 0, boxSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double x = benchsupport::seconds(pass);
        const double y = benchsupport::seconds(boxTests) + benchsupport::seconds(boxTests);
        x += benchsupport::seconds(pass);
        passSeconds += x;
        boxSeconds += y;
        ratios.push_back(x / y);
    }
    Brak::setBroadPhase(Brak::CBroadPhase::Automatic);
    if (contacts.size() != grids.boxesA.size() || overlapping != grids.boxesA.size())
        state.SkipWithError("every leaf must touch exactly one of the other side's");
    const double runs = 2.0 * double(state.iterations());
    state.counters["pass_us"] = 1e6 * passSeconds / runs;
    state.counters["box_tests_us"] = 1e6 * boxSeconds / runs;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
}

void BM_OverlappingLeavesPassVersusBoxTests(benchmark::State& state)
{
    passVersusBoxTests(state, Brak::CBroadPhase::Automatic);
}
BENCHMARK(BM_OverlappingLeavesPassVersusBoxTests)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(benchsupport::minTime(1.0));

// The same through the tree walk alone, for comparison.
void BM_OverlappingLeavesTreeWalkVersusBoxTests(benchmark::State& state)
{
    passVersusBoxTests(state, Brak::CBroadPhase::Tree);
}
BENCHMARK(BM_OverlappingLeavesTreeWalkVersusBoxTests)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(benchsupport::minTime(1.0));

} // namespace
