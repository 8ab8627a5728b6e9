// Collision test throughput: object pairs tested per second.
#include "core/collision/CollisionFixtures.h"

#include <benchmark/benchmark.h>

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

} // namespace
