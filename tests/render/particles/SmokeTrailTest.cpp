// Smoke trails without a device: how samples of a moving source become
// puffs, the colour slot, what render hands to the context, and the
// trail's life after its source has gone.
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/particles/SmokeTrail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Brak;

namespace {

CMatrix translation(float x, float y, float z) { return CMatrix::createTranslation(CVector3<float>(x, y, z)); }

// Records the batches handed over, and the light scopes around them.
class CRecordingContext : public IRenderContext, public ILightScope {
public:
    void addBatch(const CVector3<float>& position, COrderedBatch& batch) override
    {
        positions.push_back(position);
        batches.push_back(&batch);
        log.push_back("batch");
    }
    void pushEffectLights(JNode&) override { log.push_back("push"); }
    void popEffectLights(JNode&) override { log.push_back("pop"); }
    void enableDeviceLights(JNode&) override {}
    void disableDeviceLights(JNode&) override {}
    std::vector<CVector3<float>> positions;
    std::vector<COrderedBatch*> batches;
    std::vector<std::string> log;
};

// A scene with a camera 5 back on -z looking along +z, a source node that
// tests move along x, and a trail in a holder 100 units up (so its puffs
// sit at y = -100 in its frame).
class SmokeTrailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRenderCore();
        resetFrameState();
        setViewportSize(160, 120);
        root = new JGroup();
        rig = new JGroup(translation(0, 0, -5));
        camera = new JCamera(1.0f, 1.0f, 100.0f);
        rig->insertChildAt(camera.get(), 0);
        root->insertChildAt(rig.get(), 0);
        source = new JNode(translation(0, 0, 0));
        root->insertChildAt(source.get(), root->getChildCount());
        holder = new JGroup(translation(0, 100, 0));
        root->insertChildAt(holder.get(), root->getChildCount());
        trail = new JSmokeTrail();
        holder->insertChildAt(trail.get(), 0);
        trail->setSource(source.get());
        trail->setLifetime(100000);
        setSceneRoot(CRefPtr<JNode>(root.get()));
        camera->makeCurrent();
        setLightScope(&context);
        base = int(getClock().getTime());
        Brak::srand(1);
    }
    void TearDown() override
    {
        setLightScope(nullptr);
        setSceneRoot(nullptr);
        trail = nullptr;
        holder = nullptr;
        source = nullptr;
        camera = nullptr;
        rig = nullptr;
        root = nullptr;
        resetRenderCore();
        resetFrameState();
    }

    // Advances the clock to base + at, puts the source at x and renders.
    void frameAt(int at, float x)
    {
        advanceClock(std::uint32_t(base + at) - getClock().getTime());
        source->setTransform(translation(x, 0, 0));
        trail->render(true, context);
    }

    CRefPtr<JGroup> root, rig, holder;
    CRefPtr<JCamera> camera;
    CRefPtr<JNode> source;
    CRefPtr<JSmokeTrail> trail;
    CRecordingContext context;
    int base = 0;
};

struct CExpectedPuff {
    float x;
    int time;
    float distance;
    int rotation;
};

void expectPuffs(const JSmokeTrail& trail, int base, const std::vector<CExpectedPuff>& expected)
{
    const auto& puffs = trail.getPuffs();
    ASSERT_EQ(puffs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("puff " + std::to_string(i));
        EXPECT_FLOAT_EQ(puffs[i].position.x, expected[i].x);
        EXPECT_FLOAT_EQ(puffs[i].position.y, -100.0f) << "in the trail's frame";
        EXPECT_EQ(puffs[i].time - base, expected[i].time);
        EXPECT_FLOAT_EQ(puffs[i].distance, expected[i].distance);
        EXPECT_EQ(puffs[i].rotation, expected[i].rotation);
    }
}

// Seed 1 gives 41, 18467, 6334, 26500, 19169: one draw per appended puff.
TEST_F(SmokeTrailTest, SamplesMergeIntoPuffsAtTheirMeanPositionAndTime)
{
    // Every 15 ms, x = time: the first puff at 15; samples 30..105 wait
    // (105 is not past 15 + 100); at 120 the head is fixed at their mean,
    // x 67.5 and time 405 / 6 = 67 (integer division), and a new head
    // follows. Then 135, 150, 165 wait for 67 + 100 and fix at 150 when
    // 180 comes.
    frameAt(15, 15);
    expectPuffs(*trail, base, {{15, 15, 0, 41}});
    for (int t = 30; t <= 105; t += 15) {
        frameAt(t, float(t));
        const auto& head = trail->getPuffs().back();
        EXPECT_FLOAT_EQ(head.position.x, float(t)) << "the head sits at the source";
        EXPECT_EQ(head.time - base, t);
    }
    expectPuffs(*trail, base, {{15, 15, 0, 41}, {105, 105, 90, 18467}});
    frameAt(120, 120);
    expectPuffs(*trail, base, {{15, 15, 0, 41}, {67.5f, 67, 52.5f, 18467}, {120, 120, 52.5f, 6334}});
    for (int t = 135; t <= 180; t += 15)
        frameAt(t, float(t));
    expectPuffs(*trail, base,
        {{15, 15, 0, 41}, {67.5f, 67, 52.5f, 18467}, {150, 150, 82.5f, 6334}, {180, 180, 30, 26500}});
    EXPECT_EQ(Brak::rand(), 19169) << "no other draws";

    // A second render in the same frame samples nothing.
    source->setTransform(translation(500, 0, 0));
    trail->render(true, context);
    EXPECT_FLOAT_EQ(trail->getPuffs().back().position.x, 180.0f);
    EXPECT_EQ(trail->getPuffs().size(), 4u);
}

TEST_F(SmokeTrailTest, APuffMapDoesNotChangeTheDraws)
{
    // The rotation word is drawn with or without a puff map.
    trail->setPuffMap(nullptr);
    frameAt(10, 0);
    frameAt(20, 1);
    const int withoutMap = Brak::rand();
    Brak::srand(1);
    CRefPtr<JSmokeTrail> other(new JSmokeTrail());
    other->setPuffMap(new JModelTextureMap());
    other->setSource(source.get());
    other->setLifetime(100000);
    other->render(true, context);
    advanceClock(10);
    other->render(true, context);
    EXPECT_EQ(Brak::rand(), withoutMap);
    ASSERT_EQ(other->getPuffs().size(), 2u);
    EXPECT_EQ(other->getPuffs()[0].rotation, 41);
    EXPECT_EQ(other->getPuffs()[1].rotation, 18467);
}

TEST_F(SmokeTrailTest, RenderSubmitsFromTwoPuffsAtTheSourceFrameInCameraSpace)
{
    frameAt(10, 3);
    EXPECT_TRUE(context.batches.empty()) << "a single puff submits nothing";
    EXPECT_TRUE(context.log.empty());
    frameAt(20, 3);
    ASSERT_EQ(context.batches.size(), 1u);
    EXPECT_EQ(context.batches[0], static_cast<IRenderContext::COrderedBatch*>(trail.get()));
    // The source's origin in camera space, not the trail's (0, 100, 5).
    EXPECT_EQ(context.positions[0], CVector3<float>(3, 0, 5));
    EXPECT_EQ(context.log, (std::vector<std::string>{"push", "batch", "pop"})) << "inside the light scope";

    // Without a source: the untransformed origin (key 0).
    trail->setSource(nullptr);
    frameAt(30, 3);
    ASSERT_EQ(context.positions.size(), 2u);
    EXPECT_EQ(context.positions[1], CVector3<float>(0, 0, 0));
    // A source in the camera's own frame has no camera-space matrix.
    trail->setSource(camera.get());
    frameAt(40, 3);
    ASSERT_EQ(context.positions.size(), 3u);
    EXPECT_EQ(context.positions[2], CVector3<float>(0, 0, 0));
}

TEST_F(SmokeTrailTest, InvalidationDropsThePuffsAndSamplingStartsAfresh)
{
    trail->ensureValid();
    frameAt(10, 0);
    frameAt(20, 1);
    frameAt(30, 2);
    ASSERT_EQ(trail->getPuffs().size(), 2u);
    trail->markChanged();
    EXPECT_TRUE(trail->getPuffs().empty());
    context.batches.clear();
    frameAt(40, 3);
    EXPECT_EQ(trail->getPuffs().size(), 1u);
    EXPECT_TRUE(context.batches.empty());
}

TEST_F(SmokeTrailTest, PuffsOlderThanTheLifetimeGoOnlyWhenRendered)
{
    trail->setLifetime(3000);
    trail->setSpacing(100);
    frameAt(0, 0);
    frameAt(10, 1);
    frameAt(3000, 2);
    EXPECT_EQ(trail->getPuffs().front().time - base, 0) << "age 3000: kept";
    frameAt(3001, 3);
    EXPECT_GT(trail->getPuffs().front().time - base, 0) << "age 3001: removed";
}

TEST_F(SmokeTrailTest, ColourSlot)
{
    EXPECT_EQ(trail->getColor(), CVector4<float>(1, 1, 1, 1));
    EXPECT_FALSE(trail->isColorShared());
    trail->ensureValid();
    frameAt(10, 0);

    // Own value: set in place, nothing else happens.
    trail->setColor(0.8f, 0.8f, 0.8f, 0.5f);
    EXPECT_EQ(trail->getColor(), CVector4<float>(0.8f, 0.8f, 0.8f, 0.5f));
    EXPECT_FALSE(trail->isInvalid());
    EXPECT_EQ(trail->getPuffs().size(), 1u);

    // A controller: counted, shared, the trail marked changed.
    CRefPtr<JValue<CVector4<float>>> controller(new JValue<CVector4<float>>(CVector4<float>(1, 0, 0, 1)));
    trail->setColorController(controller.get());
    EXPECT_TRUE(trail->isColorShared());
    EXPECT_TRUE(trail->isInvalid());
    EXPECT_EQ(trail->getColorSlot().get(), controller.get());
    controller->setValue(CVector4<float>(0, 1, 0, 1));
    EXPECT_EQ(trail->getColor(), CVector4<float>(0, 1, 0, 1)) << "evaluated when read";

    // setColor on a shared slot: a new own value, marked changed once.
    trail->ensureValid();
    frameAt(20, 0);
    ASSERT_FALSE(trail->getPuffs().empty());
    trail->setColor(0, 0, 1, 1);
    EXPECT_FALSE(trail->isColorShared());
    EXPECT_TRUE(trail->isInvalid());
    EXPECT_TRUE(trail->getPuffs().empty()) << "the change reached invalidate";
    EXPECT_EQ(trail->getColor(), CVector4<float>(0, 0, 1, 1));
    EXPECT_EQ(controller->getValue(), CVector4<float>(0, 1, 0, 1)) << "the controller is left alone";
}

TEST_F(SmokeTrailTest, TheMeanColourOfTheSamplesIsScaledByTheirCount)
{
    trail->setSpacing(20);
    frameAt(10, 0);
    trail->setColor(1, 0, 0, 1);
    frameAt(20, 0);
    trail->setColor(0, 1, 0, 0);
    frameAt(30, 0);
    frameAt(40, 0); // past 10 + 20: the two samples are merged
    ASSERT_EQ(trail->getPuffs().size(), 3u);
    EXPECT_EQ(trail->getPuffs()[1].colour, CVector4<float>(0.5f, 0.5f, 0, 0.5f));
    EXPECT_EQ(trail->getPuffs()[1].time - base, 25);

    CVector4<float> v(1, 2, 3, 4);
    CVector4<float>::scaled(v, v, 0.5f);
    EXPECT_EQ(v, CVector4<float>(0.5f, 1, 1.5f, 2));
}

TEST_F(SmokeTrailTest, ASourceLeavingTheSceneEndsTheTrailAfterItsLastPuff)
{
    trail->setLifetime(100);
    JSmokeTrail* watched = trail.get();
    trail = nullptr; // the holder keeps it
    for (int t = 10; t <= 50; t += 10) {
        advanceClock(10);
        source->setTransform(translation(float(t), 0, 0));
        watched->render(true, context);
    }
    ASSERT_GE(watched->getPuffs().size(), 2u);
    root->removeChild(source.get());
    frameMove(10);
    EXPECT_EQ(watched->getSource(), nullptr) << "released";
    EXPECT_EQ(holder->getChildCount(), 1u) << "puffs left";
    // Never rendered: the puffs stay, and so does the trail.
    for (int i = 0; i < 20; ++i)
        frameMove(10);
    EXPECT_EQ(holder->getChildCount(), 1u);
    EXPECT_FALSE(watched->getPuffs().empty());
    // Rendered: the puffs age out, then the next update detaches it.
    advanceClock(0);
    watched->render(true, context);
    EXPECT_TRUE(watched->getPuffs().empty());
    frameMove(10);
    EXPECT_EQ(holder->getChildCount(), 0u);
}

} // namespace
