// Tracer hit queries against model groups: the segments particles flew in
// the last frame step, tested from inside the frame move against a model
// group's collision tree (placed 10 along x), with query masks and boxed
// groups.
#include "render_gl/model/ModelFixture.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/particles/GeometryParticleSystem.h"
#include "engine/render/particles/ParticleTrail.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Brak;
using namespace modelbytes;

namespace {

// A collision tree over the box -2..2 whose half x > 0 is solid (the
// model-group tests' block).
CBlock halfSolidBox()
{
    CBlock b;
    b.parts.resize(1);
    addQuad(b.parts[0], -2, -2, 2, 2, -2, 0);
    addQuad(b.parts[0], -2, -2, 2, 2, 2, 0);
    b.subsets.resize(1);
    CTreeNode root;
    root.a = 1;
    root.front = 1;
    root.back = 2;
    CTreeNode frontOnly;
    frontOnly.c = 1;
    frontOnly.front = 3;
    CTreeNode backOnly;
    backOnly.back = 4;
    backOnly.content = 5;
    CTreeNode solid;
    solid.content = 1;
    CTreeNode empty;
    b.tree = {root, frontOnly, backOnly, solid, empty};
    return b;
}

// Runs the system's hit query from its update, inside the frame move.
class JQueryProbe : public JNode {
public:
    void update() override
    {
        result = system->queryTrailHits(root, mask, true);
        const CSegmentQuery& q = getSegmentQuery();
        hit = q.hitNode;
        point = q.hitPoint;
        candidates = q.candidates;
        querying = q.system;
    }
    JParticleSystem* system = nullptr;
    JNode* root = nullptr;
    std::uint32_t mask = 1;
    std::uint32_t result = 0;
    JNode* hit = nullptr;
    JNode* querying = nullptr;
    CVector3<float> point;
    std::vector<JNode*> candidates;
};

class TrailHit : public modeltest::ModelFixture {
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        resetFrameState();
        root = new JGroup();
        moved = new JGroup(CMatrix::createTranslation(CVector3<float>(10, 0, 0)));
        root->insertChildAt(moved.get(), 0);
        target = new JModelGroup(new JModelGroupData(blockFile("solid.blk", halfSolidBox()).get()));
        moved->insertChildAt(target.get(), 0);
        target->ensureValid();
        trail = new JParticleTrail(10, 10, 1000.0f, CVector3<float>(0, 0, 0), 50);
        system = new JParticleSystem(10, nullptr, trail.get(), nullptr);
        system->emitting = false;
        root->insertChildAt(system.get(), 1);
        probe = new JQueryProbe();
        probe->system = system.get();
        probe->root = root.get();
        root->insertChildAt(probe.get(), 2);
        root->setFlagBits(2, 1, JNode::FlagAssign, JNode::FlagSelf | JNode::FlagChildren);
        setSceneRoot(CRefPtr<JNode>(root.get()));
    }
    void TearDown() override
    {
        setSceneRoot(nullptr);
        probe = nullptr;
        system = nullptr;
        trail = nullptr;
        target = nullptr;
        moved = nullptr;
        root = nullptr;
        resetFrameState();
        ModelFixture::TearDown();
    }

    // A particle born now at x (world), flying along +x (direction 1) or
    // -x (-1) at speed units per second; then a frame of 2 ms.
    void flyAndQuery(float x, float direction, float speed)
    {
        trail->clear();
        trail->setSpeed(speed);
        CMatrix aim = CMatrix::createRotationY(float(M_PI / 2) * direction);
        aim._41 = x;
        trail->emitParticle(aim, 0, {});
        frameMove(2);
    }

    CRefPtr<JGroup> root, moved;
    CRefPtr<JModelGroup> target;
    CRefPtr<JParticleTrail> trail;
    CRefPtr<JParticleSystem> system;
    CRefPtr<JQueryProbe> probe;
};

TEST_F(TrailHit, ASegmentThroughTheSolidTreeHitsEitherWayRound)
{
    // Along +x from 9 to 11: the segment runs from now (11, in the solid
    // half) back to 9, so the hit is its start.
    flyAndQuery(9.0f, 1, 1000);
    EXPECT_NE(probe->result, 0u);
    EXPECT_EQ(probe->hit, target.get());
    EXPECT_EQ(probe->querying, system.get());
    ASSERT_EQ(probe->candidates.size(), 1u);
    EXPECT_EQ(probe->candidates[0], target.get());
    const CVector3<float> start = trail->getParticles()[0].start;
    EXPECT_NEAR(probe->point.x, start.x + 2.0f - 10.0f, 1e-4f) << "in the group's frame";
    EXPECT_NEAR(probe->point.y, start.y, 1e-5f);

    // Along -x from 11 to 9: from 9 (empty) into the solid half, hit where
    // it crosses x = 0 of the group.
    flyAndQuery(11.0f, -1, 1000);
    EXPECT_NE(probe->result, 0u);
    EXPECT_EQ(probe->hit, target.get());
    EXPECT_NEAR(probe->point.x, 0.0f, 1e-4f);
}

TEST_F(TrailHit, ASegmentThatOnlyCrossesTheBoxMisses)
{
    // From 8.2 to 8.7: inside the box, in the empty half.
    flyAndQuery(8.2f, 1, 250);
    EXPECT_EQ(probe->candidates.size(), 1u) << "the box meets the trail's bounds";
    EXPECT_EQ(probe->result, 0u);
    EXPECT_EQ(probe->hit, nullptr);
}

TEST_F(TrailHit, AMaskSharingNoBitSkipsTheNodes)
{
    probe->mask = 2;
    flyAndQuery(9.0f, 1, 1000);
    EXPECT_TRUE(probe->candidates.empty());
    EXPECT_EQ(probe->result, 0u);
}

TEST_F(TrailHit, AGroupWithABoxIsACandidateWithoutItsChildren)
{
    moved->setBoundingBox(CBoundingBox<float>(CVector3<float>(-3, -3, -3), CVector3<float>(3, 3, 3)));
    flyAndQuery(9.0f, 1, 1000);
    ASSERT_EQ(probe->candidates.size(), 1u);
    EXPECT_EQ(probe->candidates[0], moved.get()) << "its children are not examined";
    EXPECT_NE(probe->result, 0u);
    EXPECT_EQ(probe->hit, target.get()) << "found by the group's own segment test";

    // A boxed group far from the trail is no candidate.
    moved->setTransform(CMatrix::createTranslation(CVector3<float>(50, 0, 0)));
    flyAndQuery(9.0f, 1, 1000);
    EXPECT_TRUE(probe->candidates.empty());
    EXPECT_EQ(probe->result, 0u);
}

} // namespace
