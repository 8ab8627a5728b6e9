// Collision test throughput: object pairs tested per second.
#include "engine/core/collision/CollisionTest.h"
#include "engine/core/files/MemoryStreamBlock.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Brak::CRefPtr;
using Vec = Brak::CVector3<float>;
using JData = Brak::JCollisionObject::JData;

struct Writer {
    std::string bytes;
    void u32(std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void f32(float f)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void vec(const Vec& v)
    {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
};

struct PieceSpec {
    std::vector<Vec> vertices;
    std::uint32_t mask = 1;
};

// Pieces under a tree that pairs node numbers level by level.
CRefPtr<JData> makeData(const std::vector<PieceSpec>& pieces)
{
    Writer w;
    w.u32(1);
    w.u32(std::uint32_t(pieces.size()));
    std::vector<std::pair<Vec, Vec>> bounds;
    for (const PieceSpec& p : pieces) {
        w.u32(p.mask);
        w.u32(std::uint32_t(p.vertices.size()));
        Vec mn(1e30f, 1e30f, 1e30f), mx(-1e30f, -1e30f, -1e30f), sum;
        for (const Vec& v : p.vertices) {
            w.vec(v);
            sum += v;
            mn = Vec(std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z));
            mx = Vec(std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z));
        }
        w.vec(sum * (1.0f / float(p.vertices.size())));
        bounds.emplace_back(mn, mx);
    }
    w.u32(std::uint32_t(pieces.size()));
    for (std::uint32_t i = 0; i < pieces.size(); ++i) {
        w.vec(bounds[i].first);
        w.vec(bounds[i].second);
        w.u32(i);
    }
    Writer inner;
    std::uint32_t innerCount = 0, next = std::uint32_t(pieces.size());
    std::vector<std::uint32_t> level;
    for (std::uint32_t i = 0; i < pieces.size(); ++i)
        level.push_back(i);
    while (level.size() > 1) {
        std::vector<std::uint32_t> up;
        std::vector<std::pair<Vec, Vec>> upBounds;
        for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
            const auto& a = bounds[i];
            const auto& b = bounds[i + 1];
            const Vec mn(std::min(a.first.x, b.first.x), std::min(a.first.y, b.first.y), std::min(a.first.z, b.first.z));
            const Vec mx(std::max(a.second.x, b.second.x), std::max(a.second.y, b.second.y),
                         std::max(a.second.z, b.second.z));
            inner.vec(mn);
            inner.vec(mx);
            inner.u32(level[i]);
            inner.u32(level[i + 1]);
            ++innerCount;
            up.push_back(next++);
            upBounds.emplace_back(mn, mx);
        }
        if (level.size() % 2) {
            up.push_back(level.back());
            upBounds.push_back(bounds.back());
        }
        level = up;
        bounds = upBounds;
    }
    w.u32(innerCount);
    w.bytes += inner.bytes;
    w.u32(level.front());

    CRefPtr<JMemoryStreamBlock> block = new JMemoryStreamBlock;
    block->write(w.bytes.data(), std::streamsize(w.bytes.size()));
    return new JData(block.get());
}

std::vector<Vec> boxCorners(const Vec& mn, const Vec& mx)
{
    std::vector<Vec> c;
    for (int i = 0; i < 8; ++i)
        c.emplace_back(i & 1 ? mx.x : mn.x, i & 2 ? mx.y : mn.y, i & 4 ? mx.z : mn.z);
    return c;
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
    std::vector<PieceSpec> pieces;
    for (int i = 0; i < 64; ++i) {
        const Vec mn(float(i % 8) * 2, float(i / 8) * 2, 0);
        pieces.push_back({boxCorners(mn, mn + Vec(1, 1, 1))});
    }
    const auto tree = makeData(pieces);
    const auto box = makeData({{boxCorners({3.5f, 3.5f, 0.5f}, {6.5f, 6.5f, 2})}});
    runPairs(state, tree, box, true);
}
BENCHMARK(BM_TreeOf64PiecesAgainstBox);

} // namespace
