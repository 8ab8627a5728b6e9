// Particle systems over trail and rain geometries without a device: the
// random factor, where and how fast particles are born, the emission
// clock (re-anchoring, frame steps of 0, stalls, duration), leaving the
// parent, and the copy rule of the geometries' parameters.
#include "engine/core/math/Random.h"
#include "engine/core/scene/Group.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/particles/GeometryParticleSystem.h"
#include "engine/render/particles/ParticleRain.h"
#include "engine/render/particles/ParticleTrail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Brak;

namespace {

CMatrix translation(float x, float y, float z) { return CMatrix::createTranslation(CVector3<float>(x, y, z)); }

// A scene root holding an emitter node and a system over a trail geometry
// (interval 25, 100 particles, lifetime 10 s, speed 1000 along the
// emitter's z, no spread, trail length 50).
class GeometrySystemTest : public ::testing::Test {
protected:
    // Both resets come first so that the frame clock starts at 0 whatever ran before; a time such
    // as 200 after two calls of frameMove(100) rests on that. The emitter and the system are
    // siblings under the scene root, through which frameMove reaches the system's update. The
    // fixed seed makes the birth jitter the same on each run.
    void SetUp() override
    {
        resetRenderCore();
        resetFrameState();
        root = new JGroup();
        emitter = new JNode(translation(0, 0, 0));
        root->insertChildAt(emitter.get(), 0);
        trail = new JParticleTrail(100, 10000, 1000.0f, CVector3<float>(0, 0, 0), 50);
        system = new JParticleSystem(25, emitter.get(), trail.get(), nullptr);
        root->insertChildAt(system.get(), 1);
        setSceneRoot(CRefPtr<JNode>(root.get()));
        Brak::srand(1);
    }
    void TearDown() override
    {
        // The scene root is a second reference to the group, so it is given up before the members
        // release theirs.
        setSceneRoot(nullptr);
        system = nullptr;
        trail = nullptr;
        emitter = nullptr;
        root = nullptr;
        resetRenderCore();
        resetFrameState();
    }

    // Length of the queue as it stands, which clear() and drops at the maximum reduce. Where
    // births themselves have to be counted, the tests take getEmittedCount() instead.
    std::size_t count() const { return trail->getParticles().size(); }

    CRefPtr<JGroup> root;
    CRefPtr<JNode> emitter;
    CRefPtr<JParticleTrail> trail;
    CRefPtr<JParticleSystem> system;
};

TEST(ParticleRandom, TheFactorIsTwoOver32766)
{
    // Seeded with 1, the generator gives 41 and then 18467, so the two factors are about -0.9975
    // and 0.1272. The comparison is exact, which ties the calculation to single precision in this
    // form.
    Brak::srand(1); // 41, 18467
    EXPECT_EQ(JParticleStream::random(), 41.0f * (2.0f / 32766.0f) - 1.0f);
    EXPECT_EQ(JParticleStream::random(), 18467.0f * (2.0f / 32766.0f) - 1.0f);
    // The divisor is 32766 while the largest draw is 32767, so the factor can pass 1 by about
    // 0.00006. The 0.1001 limits on the birth jitter in the other tests leave room for that.
    EXPECT_NEAR(32767.0f * (2.0f / 32766.0f) - 1.0f, 1.00006f, 1e-5f) << "the top of the range";
}

TEST_F(GeometrySystemTest, TheConstructorSetsFlagZeroAndAnOwnInterval)
{
    EXPECT_EQ(system->getFlagValue(0), 2u);
    // A slot can hold a value without being connected: the 25 from the constructor sits in a value
    // that belongs to the system.
    EXPECT_FALSE(system->getIntervalSlot().isConnected());
    EXPECT_EQ(system->getInterval(), 25);
    EXPECT_EQ(system->getGeometry(), trail.get());
    EXPECT_EQ(trail->getLastDrawn(), 0xFFFFFFFFu) << "a first draw at clock 0 is no repeat";
}

TEST_F(GeometrySystemTest, ParticlesStartNearTheEmitterWithVelocityPerMillisecond)
{
    // The emitter turned a quarter about y: its forward axis is +x.
    CMatrix turned = CMatrix::createRotationY(float(M_PI / 2));
    // The fourth row of the matrix is the position, so writing it after the rotation moves the
    // emitter without changing its axes.
    turned._41 = 5;
    turned._42 = 6;
    turned._43 = 7;
    emitter->setTransform(turned);
    frameMove(100); // anchors
    EXPECT_EQ(count(), 0u) << "the first update only re-anchors";
    // Anchoring at 100 set the last emission to 100 - 25 = 75, so the next particle is due at
    // exactly 100. This frame therefore yields 100, 125, 150, 175 and 200, five and not four.
    frameMove(100);
    ASSERT_EQ(count(), 5u) << "one per 25 ms from 100 to 200, both ends";
    // The jitter shifts only the start point. The velocity comes from the emitter's forward axis,
    // so 1000 per second along +x is stored as 1 per millisecond.
    for (const auto& p : trail->getParticles()) {
        EXPECT_LE(std::fabs(p.start.x - 5), 0.1001f);
        EXPECT_LE(std::fabs(p.start.y - 6), 0.1001f);
        EXPECT_LE(std::fabs(p.start.z - 7), 0.1001f);
        EXPECT_NEAR(p.velocity.x, 1.0f, 1e-6f) << "speed 1000 per second";
        EXPECT_NEAR(p.velocity.y, 0.0f, 1e-6f);
        EXPECT_NEAR(p.velocity.z, 0.0f, 1e-6f);
        EXPECT_EQ(p.lifetime, 10000);
    }
    // The spread draws after the jitter: forward (z), up (y), side (x).
    Brak::srand(1);
    // A speed of 0 leaves the spread as the only part of the velocity, and three different limits
    // make a swapped axis visible.
    CRefPtr<JParticleTrail> spread(new JParticleTrail(10, 100, 0.0f, CVector3<float>(1000, 2000, 3000), 0));
    spread->emitParticle(CMatrix::identity(), 0, CVector3<float>(0, 0, 0));
    Brak::srand(1);
    // Discards the three draws that emitParticle spends on the jitter, so that the next draw is
    // the one used for the spread along z.
    for (int i = 0; i < 3; ++i)
        JParticleStream::random();
    // Each call advances the generator, so z, y and x have to stay separate statements in this
    // order to replay the draws inside emitParticle.
    const float z = 3000 * JParticleStream::random() * 0.001f;
    const float y = 2000 * JParticleStream::random() * 0.001f;
    const float x = 1000 * JParticleStream::random() * 0.001f;
    const auto& p = spread->getParticles().front();
    EXPECT_FLOAT_EQ(p.velocity.x, x);
    EXPECT_FLOAT_EQ(p.velocity.y, y);
    EXPECT_FLOAT_EQ(p.velocity.z, z);
}

TEST_F(GeometrySystemTest, AtMaxParticlesTheOldestIsDropped)
{
    // Five births at x 0, 10, 20, 30 and 40 into a queue of three leave 20, 30 and 40, with the
    // oldest in front. The allowance of 0.11 is for the jitter.
    CRefPtr<JParticleRain> rain(new JParticleRain(3, 1000, 0.0f, CVector3<float>(0, 0, 0), 10));
    for (int i = 0; i < 5; ++i)
        rain->emitParticle(translation(float(i) * 10, 0, 0), 0, CVector3<float>(0, 0, 0));
    ASSERT_EQ(rain->getParticles().size(), 3u);
    EXPECT_NEAR(rain->getParticles().front().start.x, 20.0f, 0.11f);
    // Dropped particles stay in this count, so it can exceed the size of the queue.
    EXPECT_EQ(rain->getEmittedCount(), 5u);
    // The bounds cover what is left and what was dropped: they only grow
    // until the queue runs empty.
    EXPECT_LT(rain->getBounds().min.x, 0.2f);
    rain->clear();
    EXPECT_TRUE(rain->isEmpty());
    rain->emitParticle(translation(50, 0, 0), 0, CVector3<float>(0, 0, 0));
    EXPECT_GT(rain->getBounds().min.x, 49.8f) << "an empty queue starts the bounds again";
}

TEST_F(GeometrySystemTest, EmitterMatricesAreInterpolatedAcrossTheFrame)
{
    frameMove(100); // anchors at x 0: the last emission 100 - 25
    emitter->setTransform(translation(100, 0, 0));
    // Read before the next move, so the 100 is added by hand: this is 200, the time at the end of
    // the coming frame.
    const int clock = int(getClock().getTime()) + 100;
    frameMove(100);
    // Due at 100, 125, 150, 175, 200: f = 0 .. 1.
    ASSERT_EQ(count(), 5u);
    // Each particle starts where the emitter was at its own due time. The third one, due at 150,
    // has f = 0.5 and starts at x 50, give or take the jitter.
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& p = trail->getParticles()[i];
        EXPECT_NEAR(p.start.x, 25.0f * float(i), 0.1001f) << i;
        // The birth is the due time and not the end of the frame; otherwise all five would have
        // the same age and bunch up along the path.
        EXPECT_EQ(p.birth, clock - 100 + 25 * int(i)) << i;
        // Moved 100 in 100 ms without a velocity value: 1000 per second.
        EXPECT_FLOAT_EQ(p.carrierVelocity.x, 1.0f) << "per millisecond";
    }
    EXPECT_EQ(system->getLastEmission(), 200);

    // Standing still: carrier 0.
    frameMove(100);
    EXPECT_FLOAT_EQ(trail->getParticles().back().carrierVelocity.x, 0.0f);

    // With a velocity value: the direction of the move times its length.
    emitter->setVelocity(CVector3<float>(0, 30, 40));
    // The step from 100 to 110 gives the direction +x, and the velocity (0, 30, 40) gives the
    // length 50. Per millisecond that is 0.05 along x; the 0 in y shows that the direction of the
    // velocity value itself is not used.
    emitter->setTransform(translation(110, 0, 0));
    frameMove(100);
    EXPECT_FLOAT_EQ(trail->getParticles().back().carrierVelocity.x, 0.05f);
    EXPECT_FLOAT_EQ(trail->getParticles().back().carrierVelocity.y, 0.0f);
}

TEST_F(GeometrySystemTest, AFrameStepOfZeroEmitsNothingAndKeepsTheTimes)
{
    frameMove(100);
    frameMove(100);
    const std::size_t before = count();
    const int last = system->getLastEmission();
    // The last emission stays at 200 and the next one stays due at 225, so a repeated frame time
    // neither doubles the particle of 200 nor loses one.
    frameMove(0);
    EXPECT_EQ(count(), before);
    EXPECT_EQ(system->getLastEmission(), last);
    EXPECT_EQ(system->getTime(), 200);
}

TEST_F(GeometrySystemTest, AStallClearsTheGeometryAndEmitsAtMostMaxParticles)
{
    // With room for three, the five births of the second frame leave three, while the emitted
    // count still takes in all five.
    trail->setMaxParticles(3);
    frameMove(100);
    frameMove(100);
    ASSERT_EQ(count(), 3u);
    const std::uint32_t emitted = trail->getEmittedCount();
    // 10 s later, the emitter 50 along: 400 intervals missed.
    emitter->setTransform(translation(50, 0, 0));
    // The step is far longer than three particles at 25 ms can cover, so the catch-up is cut to
    // the last 3 * 25 ms. Both ends count, which makes four births, and the first of them is
    // dropped again at the maximum.
    frameMove(10000);
    EXPECT_EQ(count(), 3u);
    EXPECT_EQ(trail->getEmittedCount() - emitted, 4u) << "t1 - 75, - 50, - 25 and t1, not 400";
    // The earliest of the four is due at 10125. With f = (10125 - 200) / 10000 = 0.9925 it starts
    // at 49.625, so only bounds left over from the particles near 0 could reach below 49.
    EXPECT_GT(trail->getBounds().min.x, 49.0f) << "cleared first: the old particles' bounds are gone";
    EXPECT_EQ(system->getLastEmission(), 10200);
}

TEST_F(GeometrySystemTest, ValidationAChangeOfEmitterOrAPauseOnlyReAnchor)
{
    frameMove(100);
    frameMove(100);
    const std::uint32_t emitted = trail->getEmittedCount();
    // Marking the system changed makes the next frame validate it. That frame emits nothing and
    // sets the last emission one interval before its own time, so the 25 ms rhythm begins afresh
    // there.
    system->markChanged();
    frameMove(100);
    EXPECT_EQ(trail->getEmittedCount(), emitted) << "after validation";
    EXPECT_EQ(system->getLastEmission(), 300 - 25);
    frameMove(100);
    EXPECT_EQ(trail->getEmittedCount(), emitted + 5) << "300 .. 400";

    CRefPtr<JNode> other(new JNode(translation(9, 0, 0)));
    root->insertChildAt(other.get(), 0);
    // Without re-anchoring, the next particles would be spread between the old emitter's place and
    // the new one, a move that never took place.
    system->setEmitter(other.get());
    frameMove(100);
    EXPECT_EQ(trail->getEmittedCount(), emitted + 5) << "after a change of emitter";

    // The frame to 600 is the pause and the one to 700 only anchors again, so the first births
    // after it are those from 700 to 800. The time spent paused is not made up for.
    system->emitting = false;
    frameMove(100);
    system->emitting = true;
    frameMove(100);
    EXPECT_EQ(trail->getEmittedCount(), emitted + 5) << "after a pause";
    frameMove(100);
    EXPECT_EQ(trail->getEmittedCount(), emitted + 10);
}

TEST_F(GeometrySystemTest, TheDurationCountsFromTheStartTime)
{
    // The fields are written directly here. That does no harm before the first frame, since a new
    // system anchors then in either case.
    system->startTime = 300;
    system->duration = 200;
    frameMove(100); // anchors at max(300, 100) - 25
    frameMove(100);
    frameMove(100);
    // The anchor is 300 - 25 = 275, so nothing is due before 300, and the frame that ends at 300
    // emits just that one.
    EXPECT_EQ(count(), 1u) << "due from 300 on";
    frameMove(100); // t0 300
    frameMove(100); // t0 400
    EXPECT_TRUE(system->emitting);
    // One particle at 300, then four in each of the frames to 400 and 500. Emission still goes on
    // after time 500 is reached, because the end is tested against the start of the frame, which
    // was 400.
    EXPECT_EQ(count(), 9u);
    frameMove(100); // t0 500: the last emitting frame
    // Now the frame starts at 500 = 300 + 200, which ends the emission, but only after this frame
    // has emitted its own four, 525 to 600. A duration thus runs over by up to one frame.
    EXPECT_FALSE(system->emitting);
    EXPECT_EQ(count(), 13u);
    frameMove(100);
    EXPECT_EQ(count(), 13u);
}

TEST_F(GeometrySystemTest, TheDurationAndStartSettersMarkTheSystemChangedFirst)
{
    frameMove(100);
    frameMove(100);
    const std::uint32_t emitted = trail->getEmittedCount();
    // The system has to be valid at this point, or finding it invalid after the setter would prove
    // nothing.
    ASSERT_FALSE(system->isInvalid());
    system->setStartTime(250);
    EXPECT_TRUE(system->isInvalid());
    EXPECT_EQ(system->startTime, 250);
    // The frame to 300 would have emitted four particles had the start time been written without
    // marking the system changed.
    frameMove(100);
    EXPECT_EQ(trail->getEmittedCount(), emitted) << "re-anchored";
    ASSERT_FALSE(system->isInvalid());
    system->setDuration(100);
    EXPECT_TRUE(system->isInvalid());
    EXPECT_EQ(system->duration, 100);
    frameMove(100);
    EXPECT_EQ(trail->getEmittedCount(), emitted) << "re-anchored again";
}

TEST_F(GeometrySystemTest, AnIntervalBelowOneMillisecondCountsAsOne)
{
    // An interval of 0 would leave the next due time where it is, so no number of steps would
    // reach the end of the frame.
    system->setInterval(0);
    EXPECT_EQ(system->getInterval(), 1);
    frameMove(10);
    frameMove(10);
    // The first frame anchors at 10 - 1 = 9, which makes 10 up to and including 20 due in the
    // second.
    EXPECT_EQ(count(), 11u) << "10 .. 20";
    // A connected value re-anchors (the system is marked changed).
    CRefPtr<JValue<int>> negative(new JValue<int>(-5));
    system->connectInterval(negative.get());
    // The limit also applies to a value connected from outside, not just to one passed to
    // setInterval.
    EXPECT_EQ(system->getInterval(), 1);
    frameMove(10);
    frameMove(10);
    // The frame to 30 only anchors, so 21 to 30 are never emitted; 30 to 40 adds the other eleven.
    EXPECT_EQ(count(), 22u);
}

TEST_F(GeometrySystemTest, ADoneSystemLeavesItsParentOnceEmpty)
{
    frameMove(100);
    frameMove(100);
    system->emitting = false;
    system->removeWhenDone = true;
    frameMove(100);
    // Being done takes both: emission switched off and no particles left, so that those still in
    // flight are not cut short.
    EXPECT_EQ(root->getChildCount(), 2u) << "particles left";
    trail->clear();
    JParticleSystem* watched = system.get();
    // Gives up the test's own reference, so the system can end its life during the frame in which
    // it leaves its parent.
    system = nullptr;
    frameMove(100);
    EXPECT_EQ(root->getChildCount(), 1u);
    (void)watched;

    // Without a parent the update just returns.
    CRefPtr<JParticleSystem> loose(new JParticleSystem(10, nullptr, new JParticleRain(5, 10, 0, {}, 0), nullptr));
    loose->emitting = false;
    loose->removeWhenDone = true;
    // Called directly because a system outside the scene is not reached by frameMove.
    loose->update();
    EXPECT_EQ(loose->getParent(), nullptr);
}

TEST_F(GeometrySystemTest, WithoutAnEmitterParticlesStartAtTheOriginAtRest)
{
    // Without an emitter the particles are born as if from an identity matrix: around the origin
    // and along +z, at the trail's speed of 1 per millisecond.
    system->setEmitter(nullptr);
    frameMove(100);
    frameMove(100);
    ASSERT_EQ(count(), 5u);
    for (const auto& p : trail->getParticles()) {
        EXPECT_LE(std::fabs(p.start.x), 0.1001f);
        EXPECT_EQ(p.carrierVelocity, CVector3<float>(0, 0, 0));
        EXPECT_NEAR(p.velocity.z, 1.0f, 1e-6f);
    }
}

TEST(ParticleTrailConstruction, OwnParametersDefaultBoundsAndAnEmptyQueue)
{
    // The arguments are the maximum, the lifetime in milliseconds, the speed per second, the
    // spread and the trail length, as the checks below read them back.
    CRefPtr<JParticleTrail> trail(new JParticleTrail(12, 1250, 800.0f, CVector3<float>(4, 4, 0), 20));
    EXPECT_EQ(trail->getMaxParticles(), 12u);
    // These bounds stand in until there is a particle; the first one to enter an empty queue
    // replaces them.
    EXPECT_EQ(trail->getBounds().min, CVector3<float>(-1, -1, -1));
    EXPECT_EQ(trail->getBounds().max, CVector3<float>(1, 1, 1));
    EXPECT_TRUE(trail->isEmpty());
    EXPECT_TRUE(trail->getParticles().empty());
    EXPECT_FALSE(trail->getSpeedSlot().isConnected());
    EXPECT_FALSE(trail->getSpreadSlot().isConnected());
    EXPECT_FALSE(trail->getTrailLengthSlot().isConnected());
    EXPECT_FALSE(trail->getLifetimeSlot().isConnected());
    EXPECT_EQ(trail->getSpeedSlot().getValueOr(0.0f), 800.0f);
    EXPECT_EQ(trail->getSpreadSlot().getValueOr({}), CVector3<float>(4, 4, 0));
    EXPECT_EQ(trail->getTrailLengthSlot().getValueOr(0), 20);
    EXPECT_EQ(trail->getLifetimeSlot().getValueOr(0), 1250);
    // Each value its own: setting one leaves another trail's alone.
    CRefPtr<JParticleTrail> other(new JParticleTrail(12, 1250, 800.0f, CVector3<float>(4, 4, 0), 20));
    trail->setLifetime(9);
    EXPECT_EQ(other->getLifetimeSlot().getValueOr(0), 1250);
    EXPECT_NE(trail->getSpeedSlot().get(), other->getSpeedSlot().get());
}

TEST(ParticleGeometryCopy, OwnParametersAreCopiedOutsideOnesShared)
{
    CRefPtr<JParticleTrail> source(new JParticleTrail(7, 500, 30.0f, CVector3<float>(1, 2, 3), 40));
    CRefPtr<JValue<float>> speed(new JValue<float>(99.0f));
    // Replaces the own speed of 30 by a value from outside, so the source has one connected slot
    // among own ones and both halves of the copy rule are tested.
    source->connectSpeed(speed.get());
    // The source needs a particle; otherwise an empty copy with default bounds would say nothing
    // about what clone leaves out.
    source->emitParticle(CMatrix::identity(), 0, CVector3<float>(0, 0, 0));

    // The map remembers which copy belongs to which original, so an object reached twice during
    // one cloning is copied once.
    CloneMap map;
    CRefPtr<JSceneGraphObject> out;
    source->clone(out, &map);
    auto* copy = dynamic_cast<JParticleTrail*>(out.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEmpty()) << "no particles";
    EXPECT_EQ(copy->getMaxParticles(), 7u);
    EXPECT_EQ(copy->getBounds().min, CVector3<float>(-1, -1, -1)) << "default bounds";
    EXPECT_EQ(copy->getSpeedSlot().get(), speed.get()) << "outside: shared";
    EXPECT_TRUE(copy->getSpeedSlot().isConnected());
    EXPECT_FALSE(copy->getLifetimeSlot().isConnected());
    EXPECT_EQ(copy->getLifetimeSlot().getValueOr(0), 500);
    EXPECT_EQ(copy->getSpreadSlot().getValueOr({}), CVector3<float>(1, 2, 3));
    EXPECT_EQ(copy->getTrailLengthSlot().getValueOr(0), 40);
    // Changed after the copy was made: had the two shared the lifetime value, the copy would now
    // read 9 and not 500.
    source->setLifetime(9);
    EXPECT_EQ(copy->getLifetimeSlot().getValueOr(0), 500) << "own: a value of its own";

    CRefPtr<JSceneGraphObject> again;
    source->clone(again, &map);
    EXPECT_EQ(again.get(), out.get()) << "the map's copy";

    CRefPtr<JParticleRain> rain(new JParticleRain(4, 100, 1.0f, {}, 10));
    CRefPtr<JSceneGraphObject> rainCopy;
    // The map is optional; a null one still gives a copy of the same class.
    rain->clone(rainCopy, nullptr);
    EXPECT_NE(dynamic_cast<JParticleRain*>(rainCopy.get()), nullptr);
}

// A geometry that is not a trail answers no hit query and no enumeration.
TEST_F(GeometrySystemTest, OnlyTrailsAnswerHitQueries)
{
    struct CCounting : JParticleSystem::ITrailsEnumClient {
        void trailSegment(const CVector3<float>&, const CVector3<float>&, bool&) override { ++calls; }
        int calls = 0;
    } client;
    CRefPtr<JParticleRain> rain(new JParticleRain(5, 1000, 1.0f, {}, 10));
    // With a particle in the queue, the empty answers below come from the kind of geometry and not
    // from a lack of particles.
    rain->emitParticle(CMatrix::identity(), 0, {});
    CRefPtr<JParticleSystem> rainSystem(new JParticleSystem(10, nullptr, rain.get(), nullptr));
    EXPECT_EQ(rainSystem->queryTrailHits(root.get(), ~0u, true), 0u);
    rainSystem->enumerateTrails(nullptr, client);
    EXPECT_EQ(client.calls, 0);
    EXPECT_EQ(system->queryTrailHits(root.get(), ~0u, true), 0u) << "an empty trail";
}

// The segments of the last frame step, oldest first, until the client stops.
TEST_F(GeometrySystemTest, EnumerateTrailsHandsOutLastFrameSegmentsUntilStopped)
{
    system->setEmitter(nullptr);
    frameMove(100);
    frameMove(100);
    ASSERT_EQ(count(), 5u);
    struct CRecording : JParticleSystem::ITrailsEnumClient {
        void trailSegment(const CVector3<float>& a, const CVector3<float>& b, bool& stop) override
        {
            starts.push_back(a);
            ends.push_back(b);
            // The size is at least 1 here, so a stopAfter of 0 never matches and the enumeration
            // runs to its end.
            stop = starts.size() == stopAfter;
        }
        std::vector<CVector3<float>> starts, ends;
        std::size_t stopAfter = 0;
    } client;
    // A client 10 along x: the segments in its frame.
    CRefPtr<JNode> clientNode(new JNode(translation(10, 0, 0)));
    system->enumerateTrails(clientNode.get(), client);
    ASSERT_EQ(client.starts.size(), 5u);
    // Outside a frame move the step is 0: both ends at the particle now.
    const auto& p = trail->getParticles()[0];
    // The first particle was born at 100 and the clock stands at 200, so at 1 per millisecond it
    // has moved 100 along z.
    const int age = int(getClock().getTime()) - p.birth;
    EXPECT_NEAR(client.starts[0].z, p.start.z + float(age), 1e-3f);
    EXPECT_NEAR(client.starts[0].x, p.start.x - 10, 1e-5f);
    EXPECT_EQ(client.starts[0], client.ends[0]);

    client.starts.clear();
    client.ends.clear();
    client.stopAfter = 2;
    system->enumerateTrails(clientNode.get(), client);
    EXPECT_EQ(client.starts.size(), 2u);

    // The segment of the last step: back to the start while younger.
    JParticleStream::CParticle q;
    q.start = CVector3<float>(0, 0, 0);
    q.velocity = CVector3<float>(0, 0, 2);
    q.birth = 1000;
    CVector3<float> from, to;
    // At age 100 the particle is at 2 * 100 = 200; one step of 30 ms earlier it was at 2 * 70 =
    // 140. The segment runs from the present point back to the former one.
    JParticleTrail::lastSegment(q, 1100, 30, from, to);
    EXPECT_EQ(from, CVector3<float>(0, 0, 200));
    EXPECT_EQ(to, CVector3<float>(0, 0, 140));
    // At age 10 a step of 30 ms would reach back before the birth, to z -40, so the far end is
    // held at the start point.
    JParticleTrail::lastSegment(q, 1010, 30, from, to);
    EXPECT_EQ(to, CVector3<float>(0, 0, 0));
}

} // namespace
