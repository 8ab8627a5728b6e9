// The collision sweep of a computer aircraft: the three segments (centre,
// then the wing tips) in one pass over the world, and what it leaves out.
#include "AircraftFixture.h"

#include "engine/core/scene/RenderCore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using aircrafttest::AircraftFixture;
using V3 = Brak::CVector3<float>;

float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A ball of radius r around the node's origin that segments hit and that
// counts the times it was tested.
class CBallNode : public Brak::JNode {
public:
    explicit CBallNode(float r) : r(r) {}
    void intersectSegment(const Brak::CSegment& segment, bool) override
    {
        ++tests;
        Brak::CSegmentQuery& query = Brak::getSegmentQuery();
        query.hitNode = nullptr;
        const Brak::CMatrix& m = getWorldMatrix();
        const V3 c(m._41, m._42, m._43);
        const V3 ab = segment.end - segment.start;
        const float length2 = ab.getLengthSquared();
        const float t = length2 > 0.0f ? std::clamp(dot(c - segment.start, ab) / length2, 0.0f, 1.0f) : 0.0f;
        const V3 closest = segment.start + ab * t;
        if ((closest - c).getLengthSquared() <= r * r) {
            query.hitNode = this;
            query.hitPoint = closest - c;
        }
    }
    void getBoundingBox(Brak::CBoundingBox<float>& box) override
    {
        box.extend(V3(-r, -r, -r));
        box.extend(V3(r, r, r));
    }
    float r;
    int tests = 0;
};

class AircraftCollisionTest : public AircraftFixture {
protected:
    // A building-like obstacle at p with a ball of radius r.
    JGameObject* obstacle(const V3& p, float r, CBallNode** ball = nullptr)
    {
        Brak::CRefPtr<JGameObject> obj(new JGameObject(std::string("germany")));
        obj->kind = ObjectKind::Building;
        obj->lifeState = LifeState::Active;
        obj->position = p;
        obj->setTransform(Brak::CMatrix::createTranslation(p));
        Brak::CRefPtr<CBallNode> node(new CBallNode(r));
        obj->addChild(node.get());
        obj->attachChild(*node);
        collidable(*obj);
        world.addObject(obj.get());
        if (ball)
            *ball = node.get();
        return obj.get();
    }
    static void collidable(Brak::JNode& node)
    {
        node.setFlagBits(2, 0xFFFFFFFFu, Brak::JNode::FlagAssign, Brak::JNode::FlagSelf | Brak::JNode::FlagChildren);
    }
    // An active computer aircraft flying from "from" to "to" this frame.
    JAircraft& flyer(const V3& from, const V3& to)
    {
        JAircraft& a = *build("testplane");
        a.lifeState = LifeState::Active;
        a.position = to;
        a.setTransform(Brak::CMatrix::createTranslation(to));
        a.matrixCache = Brak::CMatrix::createTranslation(from);
        world.list.emplace_back(&a);
        return a;
    }
    void frame(JAircraft& a)
    {
        world.timeMs += world.frameMs;
        a.update();
    }
};

TEST_F(AircraftCollisionTest, TheSegmentsAreTakenInTurnWhateverTheObjectOrder)
{
    // Two balls; the first segment only reaches the one listed second, the
    // second segment only the one listed first. The first segment wins
    // either way round, as if the segments were swept one after the other.
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap);
        world.list.clear();
        JGameObject* near = obstacle(V3(swap ? 0.0f : 50.0f, 0, 0), 1.0f);
        JGameObject* far = obstacle(V3(swap ? 50.0f : 0.0f, 0, 0), 1.0f);
        Brak::CRefPtr<JGameObject> probe(new JGameObject(std::string("britain")));
        const V3 starts[2] = {V3(swap ? 0.0f : 50.0f, 5, 0), V3(swap ? 50.0f : 0.0f, 5, 0)};
        const V3 ends[2] = {V3(starts[0].x, -5, 0), V3(starts[1].x, -5, 0)};
        ASSERT_EQ(probe->findSegmentHit(starts, ends, 2, nullptr), 0);
        EXPECT_EQ(JGameObject::getSegmentHit().tested, near);
        EXPECT_NEAR(JGameObject::getSegmentHit().point.x, near->position.x, 1e-4f);
        // The same as the single sweeps.
        EXPECT_TRUE(probe->findSegmentHit(starts[0], ends[0]));
        EXPECT_EQ(JGameObject::getSegmentHit().tested, near);
        // Without the first segment's object among those tested: the second.
        const std::vector<JGameObject*> among = {far};
        ASSERT_EQ(probe->findSegmentHit(starts, ends, 2, &among), 1);
        EXPECT_EQ(JGameObject::getSegmentHit().tested, far);
        // A miss of all clears the record.
        const V3 away[2] = {V3(500, 5, 0), V3(600, 5, 0)};
        const V3 awayEnds[2] = {V3(500, -5, 0), V3(600, -5, 0)};
        EXPECT_EQ(probe->findSegmentHit(away, awayEnds, 2, nullptr), -1);
        EXPECT_EQ(JGameObject::getSegmentHit().tested, nullptr);
    }
}

TEST_F(AircraftCollisionTest, ACollisionCrashExplodesOnceIntoWhatWasHit)
{
    // Straight through a small ball on the centre line, then on each wing
    // tip only; beside a tip nothing is hit.
    // The synthetic model has no box: the tips are set 1.5 out.
    const V3 tip = V3(1.5f, 0, 0);
    struct Case {
        V3 at;
        bool crash;
    };
    for (const Case& c : {Case{V3(0, 0, 0), true}, Case{tip, true}, Case{-tip, true}, Case{tip * 1.4f, false}}) {
        SCOPED_TRACE(c.at.x);
        world.list.clear();
        world.broadcasts.clear();
        JGameObject* wall = obstacle(V3(0, 500, -5) + c.at, 0.2f);
        JAircraft& a = flyer(V3(0, 500, -10), V3(0, 500, 0));
        a.halfSpan = 1.5f;
        const float life = a.life;
        frame(a);
        EXPECT_EQ(a.explosionKind, c.crash ? 2 : 0);
        EXPECT_EQ(world.broadcasts.size(), c.crash ? 1u : 0u);
        if (!c.crash)
            continue;
        EXPECT_LT(a.life, life);
        EXPECT_EQ(JGameObject::getSegmentHit().owner, wall);
        // Dead: the next frame neither tests nor explodes again.
        frame(a);
        EXPECT_EQ(world.broadcasts.size(), 1u);
    }
}

TEST_F(AircraftCollisionTest, AircraftFarOffThePathAndChildlessObjectsAreNotTested)
{
    // Another aircraft whose model carries a ball of radius 2, measured by
    // its own first frame: near the path it is tested (and missed), far
    // off it (yet within reach) it is not.
    struct Case {
        float offset;
        bool tested;
    };
    for (const Case& c : {Case{-4.0f, true}, Case{4.0f, true}, Case{300.0f, false}, Case{-300.0f, false}}) {
        SCOPED_TRACE(c.offset);
        world.list.clear();
        JAircraft& other = flyer(V3(c.offset, 500, -6), V3(c.offset, 500, -5));
        Brak::CRefPtr<CBallNode> ball(new CBallNode(2.0f));
        other.addChild(ball.get());
        other.attachChild(*ball);
        collidable(other);
        frame(other);
        ASSERT_GT(other.boundRadius, 0.0f);
        Brak::CRefPtr<JGameObject> bare(new JGameObject(std::string("germany")));
        bare->position = V3(0, 500, -5);
        world.list.emplace_back(bare.get());
        JAircraft& a = flyer(V3(0, 500, -10), V3(0, 500, 0));
        ball->tests = 0;
        frame(a);
        EXPECT_EQ(ball->tests > 0, c.tested);
        EXPECT_EQ(a.explosionKind, 0);
        EXPECT_EQ(std::count(a.segmentCandidates.begin(), a.segmentCandidates.end(), bare.get()), 0);
    }
}

} // namespace
