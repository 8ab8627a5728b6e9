// One explosion reaching 1,000 game objects: the world's broadcast calling
// applyBlast on each, which measures the distance to the object's model box
// turned and placed by its world matrix (a model box 2 x 2 x 4, every object
// turned its own way), against the same loop taking only the distance to
// each object's centre, with the same hit. Every iteration runs broadcast,
// centre, centre, broadcast so that drift in the machine's speed cancels
// out. Counters: microseconds per explosion on each side and the median
// over rounds of their ratio (goal: at most 4).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "core/scenefile/ModelBlockBytes.h"
#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/math/Random.h"
#include "engine/render/model/ModelGroup.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/base/GameObject.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace Brak;
using V3 = CVector3<float>;

constexpr int kObjects = 1000;
constexpr float kDamage = 10.0f;
constexpr float kFalloff = -0.001f;
constexpr float kRadius = 100.0f;

// An object counting the hits that reach it.
class CTarget : public JGameObject {
public:
    CTarget() : JGameObject("germany") {}
    void onHit(CHitRecord&) override { ++hits; }
    long hits = 0;
};

// The world's broadcast: applyBlast on every object.
class CBlastWorld : public CEmptyGameWorld {
public:
    const std::vector<CRefPtr<JGameObject>>& objects() override { return list; }
    void broadcastExplosion(const V3& point, float damage, float falloff, float radius, JGameObject* attacker) override
    {
        for (const CRefPtr<JGameObject>& obj : list)
            obj->applyBlast(attacker, point, damage, falloff, radius);
    }

    std::vector<CRefPtr<JGameObject>> list;
};

// The model group of one box (-1, -1, -2)..(1, 1, 2): its two end quads.
CRefPtr<JModelGroupData> boxData()
{
    modelbytes::CBlock block;
    block.parts.resize(1);
    modelbytes::addQuad(block.parts[0], -1, -1, 1, 1, -2, 0);
    modelbytes::addQuad(block.parts[0], -1, -1, 1, 1, 2, 0);
    block.subsets.resize(1);
    const std::string bytes = modelbytes::buildBlock(block);
    CRefPtr<JMemoryStreamBlock> memory(new JMemoryStreamBlock());
    memory->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return new JModelGroupData(memory.get());
}

// 1,000 objects on a 40 x 25 grid 2 apart around the origin, each turned
// its own way, all within the blast radius.
struct CBlastScene {
    CBlastWorld world;
    std::vector<CTarget*> targets;

    CBlastScene()
    {
        Brak::srand(7);
        CRefPtr<JModelGroupData> data = boxData();
        for (int i = 0; i < kObjects; ++i) {
            CRefPtr<CTarget> obj(new CTarget());
            obj->life = obj->maxLife = 1e7f;
            obj->lifeState = LifeState::Active;
            obj->position = V3(float(i % 40) * 2.0f - 40.0f, 1.0f, float(i / 40) * 2.0f - 25.0f);
            D3DXQUATERNION q(randomRange(-1.0f, 1.0f), randomRange(-1.0f, 1.0f), randomRange(-1.0f, 1.0f),
                             randomRange(0.1f, 1.0f));
            const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            q.x /= n, q.y /= n, q.z /= n, q.w /= n;
            obj->setTransform(CMatrix::createRotationQuaternion(q) * CMatrix::createTranslation(obj->position));
            CRefPtr<JModelGroup> model(new JModelGroup(data.get()));
            obj->addChild(model.get());
            obj->attachChild(*model);
            obj->model = model;
            world.list.emplace_back(obj.get());
            targets.push_back(obj.get());
        }
        setGameWorld(&world);
    }
    ~CBlastScene() { setGameWorld(nullptr); }

    // The baseline: the centre distance alone, the same hit.
    void centreBlast(const V3& point)
    {
        for (const CRefPtr<JGameObject>& obj : world.list) {
            const V3 d = point - obj->position;
            const float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (dist < kRadius) {
                CHitRecord hit;
                hit.kind = HitKind::Other;
                hit.damage = kDamage * std::exp(kFalloff * dist * dist);
                hit.victim = obj.get();
                obj->applyHit(hit);
            }
        }
    }
};

using benchsupport::seconds;

void BM_BlastBoxVersusCentreDistance(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=4");
    CBlastScene scene;
    const V3 point(3.0f, 2.0f, -1.0f);
    // Both sides once, so that the boxes are computed and the pages warm.
    scene.world.broadcastExplosion(point, kDamage, kFalloff, kRadius, nullptr);
    scene.centreBlast(point);
    const benchsupport::CRoundTimes t = benchsupport::runRounds(
        state, [&] { scene.world.broadcastExplosion(point, kDamage, kFalloff, kRadius, nullptr); },
        [&] { scene.centreBlast(point); });
    // Every explosion reaches every object, on both sides.
    for (const CTarget* target : scene.targets)
        if (target->hits != 2 + 4 * long(state.iterations())) {
            state.SkipWithError("an explosion missed an object");
            return;
        }
    state.counters["box_us"] = 1e6 * t.a;
    state.counters["centre_us"] = 1e6 * t.b;
    state.counters["ratio"] = t.ratio;
}
BENCHMARK(BM_BlastBoxVersusCentreDistance)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
