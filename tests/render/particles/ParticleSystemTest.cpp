/*
 * Pins down how a particle system emits, moves, ages and drops its particles, when it leaves the
 * scene, and how the depth sort orders equal keys. Most tests hang a system into a holder below
 * the scene root, set its values, advance the scene with frameMove and read the queue, where the
 * oldest particle is in front. The random generator is shared, so a test that predicts drawn
 * values seeds it right before the step. Births, deaths, start and stop are milliseconds on the
 * system's own clock, while delays are given in seconds and speeds per second.
 */
#include "ParticleFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/values/Clock.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JGroup;
using Brak::JParticleSystem2;

namespace {

// Maps draws from 0 to 32767 to about -1 to 1 once 16383 is taken off. A draw of 26500 with a
// variation of 0.5 gives 10117 x 0.5 x 2/32767 = 0.309, and a draw of 16383 gives 0.
constexpr float kSpread = 2.0f / 32767.0f;

// (r - 16383) x v x 2/32767, as the emitter computes a variation.
float spread(int r, float v) { return static_cast<float>(r - 16383) * v * kSpread; }

// A scene root with a holder group; systems go into the holder.
class ParticleSystemTest : public particletest::ParticleFixture {
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        root = new JGroup();
        holder = new JGroup();
        root->insertChildAt(holder.get(), 0);
        Brak::setSceneRoot(CRefPtr<Brak::JNode>(root.get()));
    }
    // The root is cleared and the nodes are released first, so no system is left in the scene when
    // the base class resets the caches and the core.
    void TearDown() override
    {
        Brak::setSceneRoot(nullptr);
        root = nullptr;
        holder = nullptr;
        ParticleFixture::TearDown();
    }

    // A system emitting every delaySeconds, particles living life ms, in
    // the holder (the holder keeps the one reference).
    JParticleSystem2* place(float delaySeconds = 0.05f, int life = 10000)
    {
        // Callers get a plain pointer, which is good only while the system hangs in the holder.
        // Taking it out ends that, and so does the system's own departure after its last particle.
        auto* system = new JParticleSystem2();
        system->setDelay(delaySeconds);
        system->setLifeTimeBase(life);
        holder->insertChildAt(system, holder->getChildCount());
        return system;
    }

    // The next numbers of the generator after skipping count of them, from seed.
    static int drawAfter(std::uint32_t seed, int count)
    {
        // Reseeds the shared generator, so a number to be compared with the result must be drawn
        // beforehand.
        Brak::srand(seed);
        for (int i = 0; i < count; ++i)
            Brak::rand();
        return Brak::rand();
    }

    CRefPtr<JGroup> root;
    CRefPtr<JGroup> holder;
};

TEST_F(ParticleSystemTest, TheFirstParticleFollowsTheFormulas)
{
    JParticleSystem2* system = place(1.0f, 400);
    // The emit size acts as a half extent: x falls between about -2 and 2, and the draw 18467 puts
    // it at 0.254.
    system->setEmitSize(D3DXVECTOR2(2, 4));
    system->setSpeed(1000);
    system->setSpeedVariation(500);
    system->setLifeTimeVariation(100);
    system->setSizeBase(2);
    system->setSizeVariation(1);
    system->setRotationBase(0.5f);
    system->setRotationVariation(0.25f);
    system->setRotationSpeed(1);
    system->setRotationSpeedVariation(2);
    // The draws are used in this order: random, x, y, speed, lifetime, size, rotation, spin.
    // Swapping two of them in the emitter changes the values expected below.
    Brak::srand(1); // 41, 18467, 6334, 26500, 19169, 15724, 11478, 29358
    Brak::frameMove(16);

    ASSERT_EQ(system->getParticles().size(), 1u);
    const JParticleSystem2::CParticle& p = system->getParticles().front();
    EXPECT_FLOAT_EQ(p.random, 41 * (1.0f / 32767.0f));
    // Speeds are set per second but velocities are per millisecond, hence the 0.001. Here 1 +
    // 0.309 = 1.309, which carries the particle to z = 20.9 in 16 ms.
    const float vz = 1000 * 0.001f + spread(26500, 500 * 0.001f);
    EXPECT_FLOAT_EQ(p.velocity.z, vz);
    EXPECT_EQ(p.velocity.x, 0.0f);
    // Born at 0 in this update, moved by the full step.
    EXPECT_FLOAT_EQ(p.position.x, spread(18467, 2));
    EXPECT_FLOAT_EQ(p.position.y, spread(6334, 4));
    EXPECT_FLOAT_EQ(p.position.z, vz * 16);
    EXPECT_EQ(p.birth, 0);
    // Lifetime varies in whole numbers with 16383 as divisor, unlike spread: 2786 x 100 / 16383 =
    // 17, so the death is at 417.
    EXPECT_EQ(p.death, 400 + (19169 - 16383) * 100 / 16383);
    EXPECT_FLOAT_EQ(p.size, 2 + spread(15724, 1));
    EXPECT_FLOAT_EQ(p.rotation, 0.5f + spread(11478, 0.25f));
    EXPECT_FLOAT_EQ(p.spin, 0.001f + spread(29358, 0.002f));
    EXPECT_EQ(system->getNextEmission(), 1000);
    EXPECT_EQ(system->getLastEmissionFrame(), static_cast<int>(Brak::getClock().getTime()));
}

TEST_F(ParticleSystemTest, LifetimeVariationTruncatesTowardZero)
{
    JParticleSystem2* system = place(1.0f, 400);
    system->setLifeTimeVariation(100);
    // Seed 3's fifth draw is below 16383, so the quotient is negative.
    Brak::srand(3);
    // The lifetime takes the fifth number even though this system sets no emit size or speed
    // variation: the earlier draws are made regardless.
    std::vector<int> draws;
    for (int i = 0; i < 5; ++i)
        draws.push_back(Brak::rand());
    ASSERT_LT(draws[4], 16383);
    Brak::srand(3);
    Brak::frameMove(16);
    ASSERT_EQ(system->getParticles().size(), 1u);
    const int product = (draws[4] - 16383) * 100;
    // Dividing the negated product shows the rounding. A draw of 10000 would give 638300 / 16383 =
    // 38 and a death at 362, where rounding down would give 361.
    EXPECT_EQ(system->getParticles().front().death, 400 - (-product / 16383));
}

TEST_F(ParticleSystemTest, EachParticleDrawsEightOrTenNumbers)
{
    for (const float angle : {0.0f, 1.0f}) {
        SCOPED_TRACE(angle);
        JParticleSystem2* system = place(0.01f);
        system->setAngularVariation(angle);
        Brak::srand(7);
        Brak::frameMove(30); // three particles
        EXPECT_EQ(system->getParticles().size(), 3u);
        // Must be drawn before drawAfter reseeds. A particle takes eight numbers, and an angular
        // variation adds two for tilt and roll, so three particles use 24 or 30 and this is the
        // 25th or the 31st.
        const int next = Brak::rand();
        EXPECT_EQ(next, drawAfter(7, angle == 0.0f ? 24 : 30));
        holder->removeChildAt(0);
    }
}

TEST_F(ParticleSystemTest, TheConeTiltsAboutYThenRollsAboutZ)
{
    JParticleSystem2* system = place(1.0f);
    system->setSpeed(1000);
    system->setAngularVariation(1.0f);
    Brak::srand(1); // tilt 19169, roll 15724
    Brak::frameMove(1);
    // Tilt and roll are drawn fifth and sixth, ahead of the lifetime. The variation is the full
    // opening of the cone, so the tilt gets half of it: 2786 x 0.5 x 2/32767 = 0.085.
    const float tilt = spread(19169, 0.5f);
    // The factor is 2 pi / 32767, which lets the roll cover a whole turn, from about -pi to pi.
    // Here -659 steps give -0.126.
    const float roll = static_cast<float>(15724 - 16383) * 0.00019175345f;
    const JParticleSystem2::CParticle& p = system->getParticles().front();
    EXPECT_NEAR(p.velocity.x, std::sin(tilt) * std::cos(roll), 1e-6);
    EXPECT_NEAR(p.velocity.y, std::sin(tilt) * std::sin(roll), 1e-6);
    EXPECT_NEAR(p.velocity.z, std::cos(tilt), 1e-6);
}

TEST_F(ParticleSystemTest, ParticlesLiveInTheParticleGroupsFrame)
{
    // The system sits 5 units along x from the group; its emitter turns
    // +z onto +x first.
    CRefPtr<JGroup> group(new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, 100))));
    root->insertChildAt(group.get(), 1);
    auto* placed = new JGroup(CMatrix::createTranslation(CVector3<float>(5, 0, 100)));
    root->insertChildAt(placed, 2);
    auto* system = new JParticleSystem2();
    placed->insertChildAt(system, 0);
    system->setDelay(1.0f);
    system->setLifeTimeBase(1000);
    system->setSpeed(1000);
    // Vectors are rows here, so the third row is where +z goes, (1, 0, 0), and the fourth row is
    // the lift by 2 along y.
    system->setXForm(CMatrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1));
    system->setParticleGroup(group.get());
    Brak::frameMove(10);
    ASSERT_EQ(system->getParticles().size(), 1u);
    const JParticleSystem2::CParticle& p = system->getParticles().front();
    EXPECT_FLOAT_EQ(p.velocity.x, 1.0f);
    EXPECT_NEAR(p.velocity.z, 0.0f, 1e-6);
    // Seen from the group the system stands at (5, 0, 0), as the 100 along z is common to both.
    // The particle then travels 10 ms at one unit per millisecond.
    EXPECT_FLOAT_EQ(p.position.x, 5 + 10.0f);
    EXPECT_FLOAT_EQ(p.position.y, 2.0f);
    EXPECT_NEAR(p.position.z, 0.0f, 1e-5);

    // Without a group the system's own frame is used.
    system->setParticleGroup(nullptr);
    // The step runs from 10 to 1010. The first particle dies at 1000 and a new one is born at the
    // same moment, yet it is moved by the whole 1000 ms and not just the last 10, hence x = 1000.
    Brak::frameMove(1000);
    EXPECT_FLOAT_EQ(system->getParticles().back().position.x, 1000.0f);
    EXPECT_FLOAT_EQ(system->getParticles().back().position.y, 2.0f);
}

TEST_F(ParticleSystemTest, ASystemWhoseFrameHoldsItsGroupEmitsAtTheGroup)
{
    // The system hangs in a frame that holds its group, so it has no place
    // of its own there: it emits from the group's origin, in the group's
    // frame, wherever the system and the group stand. Its emitter turns +z
    // onto +x and lifts by 2.
    struct CCase {
        const char* name;
        bool framed;        // the system's holder has a transform of its own
        bool groupInHolder; // else under the root
        bool deeper;        // the group under a turned node in between
    };
    const CCase cases[] = {
        {"no frame, the group under the root", false, false, false},
        {"no frame, the group beside the system", false, true, false},
        {"a framed holder, the group in it", true, true, false},
        {"a framed holder, the group deeper", true, true, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.framed)
            holder->setTransform(CMatrix::createTranslation(CVector3<float>(5, 0, 100)));
        // The offset would show if it entered the result: in the first case the particle would
        // come out at y = -5 and z = 40 instead of 2 and 0.
        CRefPtr<JGroup> group(new JGroup(CMatrix::createTranslation(CVector3<float>(0, 7, -40))));
        JGroup* parent = c.groupInHolder ? holder.get() : root.get();
        if (c.deeper) {
            CRefPtr<JGroup> between(new JGroup(CMatrix::createRotationY(1.0f)));
            parent->insertChildAt(between.get(), parent->getChildCount());
            // The tree holds the node by now, so it outlives the local reference.
            parent = between.get();
        }
        parent->insertChildAt(group.get(), parent->getChildCount());
        JParticleSystem2* system = place(1.0f, 1000);
        system->setSpeed(1000);
        system->setXForm(CMatrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 2, 0, 1));
        system->setParticleGroup(group.get());
        Brak::frameMove(10);
        ASSERT_EQ(system->getParticles().size(), 1u);
        const JParticleSystem2::CParticle& p = system->getParticles().front();
        EXPECT_FLOAT_EQ(p.velocity.x, 1.0f);
        EXPECT_NEAR(p.velocity.z, 0.0f, 1e-6);
        EXPECT_FLOAT_EQ(p.position.x, 10.0f);
        EXPECT_FLOAT_EQ(p.position.y, 2.0f);
        EXPECT_NEAR(p.position.z, 0.0f, 1e-5);
        while (holder->getChildCount() > 0)
            holder->removeChildAt(0);
        if (!c.groupInHolder)
            root->removeChild(group.get());
        // Takes the transform off the holder again, so that a case without a frame may also follow
        // one with a frame.
        holder->connectTransform(nullptr);
    }
}

TEST_F(ParticleSystemTest, EmissionKeepsItsRhythmAcrossFrames)
{
    JParticleSystem2* steady = place(0.05f);
    for (int i = 0; i < 100; ++i)
        Brak::frameMove(10);
    // Births fall at 0, 50 and so on up to 950. The end of a step does not belong to it, so the
    // particle due at 1000 is left for the next step.
    EXPECT_EQ(steady->getParticles().size(), 20u);
    holder->removeChildAt(0);

    // 33 ms steps: the remainder is carried to the next frame.
    JParticleSystem2* system = place(0.05f);
    std::vector<std::size_t> counts;
    for (int i = 0; i < 4; ++i) {
        // The steps end at 33, 66, 99 and 132 while births are due at 0, 50 and 100, so the third
        // step adds nothing.
        Brak::frameMove(33);
        counts.push_back(system->getParticles().size());
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 2, 3}));
    EXPECT_EQ(system->getParticles().back().birth, 100);
    EXPECT_EQ(system->getNextEmission(), 150);
}

TEST_F(ParticleSystemTest, AnIdleSystemResumesWithoutABurst)
{
    JParticleSystem2* system = place(0.05f);
    // Otherwise the system would leave its holder, as it neither emits nor has particles.
    system->removeWhenDone = false;
    system->emitting = false;
    for (int i = 0; i < 10; ++i)
        Brak::frameMove(100);
    EXPECT_TRUE(system->getParticles().empty());
    system->emitting = true;
    Brak::frameMove(10);
    ASSERT_EQ(system->getParticles().size(), 1u);
    EXPECT_EQ(system->getParticles().front().birth, 1000) << "from the start of the frame";

    // Not updated for a while (inactive): no catch-up either.
    system->setActive(false);
    for (int i = 0; i < 5; ++i)
        Brak::frameMove(100);
    system->setActive(true);
    Brak::frameMove(10);
    // At one particle per 50 ms, ten would have come due during the 500 ms away. The first step
    // after the gap brings a single one.
    EXPECT_EQ(system->getParticles().size(), 2u);
}

TEST_F(ParticleSystemTest, EmissionWaitsForStart)
{
    JParticleSystem2* system = place(0.05f);
    system->start = 500;
    for (int i = 0; i < 4; ++i)
        Brak::frameMove(100);
    EXPECT_TRUE(system->getParticles().empty());
    Brak::frameMove(100);
    ASSERT_EQ(system->getParticles().size(), 2u);
    // The start is compared with the clock at the end of a step, and then the whole step emits. At
    // 400 nothing happens, while the step reaching 500 gives births at 400 and 450, both earlier
    // than the start itself.
    EXPECT_EQ(system->getParticles().front().birth, 400);
    EXPECT_EQ(system->getParticles().back().birth, 450);
}

TEST_F(ParticleSystemTest, TheTimeScaleRunsTheSystemClock)
{
    JParticleSystem2* system = place(10.0f, 400);
    system->setSpeed(1000);
    system->setTimeScale(2);
    Brak::frameMove(10);
    EXPECT_FLOAT_EQ(system->getParticles().front().position.z, 20.0f) << "dt = 2 x step";
    for (int i = 0; i < 9; ++i)
        Brak::frameMove(10);
    EXPECT_EQ(system->getClock(), 100);
    EXPECT_EQ(system->getScaledTime(), 200);
    for (int i = 0; i < 9; ++i)
        Brak::frameMove(10);
    // Lifetimes run on the scaled time: 19 steps make 380 of the 400, and the 20th reaches 400,
    // where the particle already counts as dead.
    EXPECT_EQ(system->getParticles().size(), 1u) << "alive at 190 ms";
    Brak::frameMove(10);
    EXPECT_TRUE(system->getParticles().empty()) << "dead at 200 ms of frame time";

    // A new scale keeps the scaled time, rounded once.
    system->setTimeScale(3);
    // The scaled time was 400, and 400 / 3 becomes 133 on the clock. Multiplied back this is 399,
    // so a change of scale can shift the scaled time a little.
    EXPECT_EQ(system->getClock(), 133);
    EXPECT_EQ(system->getScaledTime(), 399);
}

TEST_F(ParticleSystemTest, ForceDragAndBounds)
{
    struct CCase {
        const char* what;
        CVector3<float> force;
        float drag;
    };
    const CCase cases[] = {
        {"no force", CVector3<float>(0, 0, 0), 0},
        {"a force below FLT_MIN squared is none", CVector3<float>(0, 1e-20f, 0), 0},
        {"force", CVector3<float>(0, 0.002f, -0.001f), 0},
        {"drag", CVector3<float>(0, 0, 0), 0.01f},
        {"force and drag", CVector3<float>(0.001f, 0, 0), 0.02f},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        JParticleSystem2* system = place(1.0f);
        system->setSpeed(1000);
        system->setForce(c.force);
        system->setDrag(c.drag);
        Brak::frameMove(10);
        Brak::frameMove(10);
        ASSERT_EQ(system->getParticles().size(), 1u);
        // The sum of squares decides, not the components: 1e-20 squared is 1e-40, below FLT_MIN at
        // about 1.2e-38.
        const bool acts = c.force.x * c.force.x + c.force.y * c.force.y + c.force.z * c.force.z > FLT_MIN;
        CVector3<float> v(0, 0, 1), p(0, 0, 0);
        // The order within a step matters: the position uses the velocity from before the step,
        // then comes half the force times 10 squared, then the gain in velocity, and drag last. A
        // force of 0.002 takes y to 0.1 and then 0.4. A drag of 0.01 leaves the first 10 units
        // alone and cuts the second step to 10 x exp(-0.1) = 9.05.
        for (int i = 0; i < 2; ++i) {
            p += v * 10.0f;
            if (acts) {
                p += c.force * 50.0f;
                v += c.force * 10.0f;
            }
            if (c.drag != 0)
                v *= std::exp(-c.drag * 10.0f);
        }
        const JParticleSystem2::CParticle& got = system->getParticles().front();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_FLOAT_EQ((&got.position.x)[axis], (&p.x)[axis]) << axis;
            EXPECT_FLOAT_EQ((&got.velocity.x)[axis], (&v.x)[axis]) << axis;
        }
        holder->removeChildAt(0);
    }

    // Bounds: the positions grown by the largest half-diagonal.
    JParticleSystem2* system = place(0.01f);
    system->setSpeed(1000);
    system->setSizeBase(2);
    system->setSizeVariation(1);
    Brak::frameMove(10); // born at 0, at z = 10
    Brak::frameMove(10); // born at 10 and moved by the full step: both move 10
    ASSERT_EQ(system->getParticles().size(), 2u);
    const float largest = std::max(system->getParticles()[0].size, system->getParticles()[1].size);
    // A quad of half width s reaches s x sqrt(2) at its corners, however it is turned: 2.83 for a
    // size of 2. The larger of the two sizes pads the whole box, not each particle its own side.
    const float r = std::sqrt(2 * largest * largest);
    EXPECT_FLOAT_EQ(system->getBounds().min.z, 10 - r);
    EXPECT_FLOAT_EQ(system->getBounds().max.z, 20 - 0 + r);
    EXPECT_FLOAT_EQ(system->getBounds().min.x, -r);
    EXPECT_EQ(system->getLiveCount(), 2);
}

TEST_F(ParticleSystemTest, ASystemWhoseGroupLeftTheSceneStopsAndLeaves)
{
    CRefPtr<JGroup> group(new JGroup());
    root->insertChildAt(group.get(), 1);
    JParticleSystem2* system = place(0.01f, 100);
    system->setParticleGroup(group.get());
    Brak::frameMove(20);
    EXPECT_EQ(system->getParticles().size(), 2u);
    root->removeChild(group.get());
    // The group still exists through the local reference; what counts is that it is out of the
    // scene. Emission stops in this very step, so the queue keeps its two particles from 0 and 10.
    Brak::frameMove(20);
    EXPECT_FALSE(system->emitting);
    EXPECT_EQ(system->getParticles().size(), 2u);
    Brak::frameMove(60); // the last particle dies at 110
    // The clock stands at 100, and the particle born at 10 still holds the system in place.
    EXPECT_EQ(holder->getChildCount(), 1u);
    Brak::frameMove(10);
    EXPECT_EQ(holder->getChildCount(), 0u) << "detached after its last particle";

    // Without removeWhenDone the group test does not run.
    JParticleSystem2* kept = place(0.01f, 100);
    kept->setParticleGroup(group.get());
    kept->removeWhenDone = false;
    Brak::frameMove(20);
    EXPECT_TRUE(kept->emitting);
    EXPECT_EQ(kept->getParticles().size(), 2u);
}

TEST_F(ParticleSystemTest, AFinishedSystemLeavesItsParent)
{
    // Emission switched off, or past Stop: gone once the queue is empty.
    for (const bool viaStop : {false, true}) {
        SCOPED_TRACE(viaStop);
        // A new system starts its clock at 0, so the stop at 40 means the same moment whatever ran
        // before.
        JParticleSystem2* system = place(0.01f, 50);
        Brak::frameMove(20);
        if (viaStop)
            system->stop = 40;
        else
            system->emitting = false;
        // The step runs from 20 to 40. A stop at 40 still lets it emit at 20 and 30, which makes
        // four, while clearing the flag leaves the two from 0 and 10.
        Brak::frameMove(20);
        EXPECT_EQ(holder->getChildCount(), 1u);
        EXPECT_EQ(system->getParticles().size(), viaStop ? 4u : 2u);
        // Takes the clock to 90, past the last death at 80. The step that empties the queue also
        // detaches the system.
        Brak::frameMove(50);
        EXPECT_EQ(holder->getChildCount(), 0u);
    }

    // Without a parent it just stays idle.
    CRefPtr<JParticleSystem2> alone(new JParticleSystem2());
    alone->setDelay(0.01f);
    alone->setLifeTimeBase(100);
    alone->emitting = false;
    // Here the system is the scene root itself, so it has no parent to leave, and its clock goes
    // on running.
    Brak::setSceneRoot(CRefPtr<Brak::JNode>(alone.get()));
    Brak::frameMove(20);
    EXPECT_TRUE(alone->getParticles().empty());
    EXPECT_EQ(alone->getClock(), 20);
}

TEST_F(ParticleSystemTest, EmissionNeedsADelayAndALifetime)
{
    struct CCase {
        const char* what;
        bool delay;
        float seconds;
        bool life;
    };
    const CCase cases[] = {
        {"no delay", false, 0, true},
        {"zero delay", true, 0, true},
        {"negative delay", true, -1, true},
        {"infinite delay", true, INFINITY, true},
        {"no lifetime", true, 0.01f, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto* system = new JParticleSystem2();
        if (c.delay)
            system->setDelay(c.seconds);
        if (c.life)
            system->setLifeTimeBase(100);
        // Keeps the idle system in the holder, so that removeChildAt below takes out the right
        // child.
        system->removeWhenDone = false;
        holder->insertChildAt(system, 0);
        Brak::frameMove(20);
        EXPECT_TRUE(system->getParticles().empty());
        // The value stays at -1 until something has been emitted.
        EXPECT_EQ(system->getLastEmissionFrame(), -1);
        holder->removeChildAt(0);
    }

    // A delay that no longer moves t on ends the loop.
    JParticleSystem2* system = place(1e-9f, 100);
    // Holds emission back until the fourth step, which begins at 75000. There the delay of
    // 0.000001 ms is far below the 1/128 between neighbouring single precision numbers, so adding
    // it changes nothing. What matters is that frameMove returns at all.
    system->start = 100000;
    system->setTimeScale(1);
    for (int i = 0; i < 4; ++i)
        Brak::frameMove(25000);
    Brak::frameMove(10);
    EXPECT_LE(system->getParticles().size(), static_cast<std::size_t>(JParticleSystem2::maxLiveParticles));
    EXPECT_EQ(system->getLastEmissionFrame(), static_cast<int>(Brak::getClock().getTime()));
}

TEST_F(ParticleSystemTest, LiveParticlesStopAtOneDrawsWorth)
{
    JParticleSystem2* system = place(1e-6f, 100000);
    // The particles are due 0.001 ms apart. The limit has to stay below this number for the test
    // to reach it.
    Brak::frameMove(10); // 10,000 due
    EXPECT_EQ(system->getParticles().size(), static_cast<std::size_t>(JParticleSystem2::maxLiveParticles));
    // The next emission is set to the end of the step, so what the limit held back is dropped and
    // not owed.
    EXPECT_EQ(system->getNextEmission(), 10) << "no burst later";
    Brak::frameMove(10);
    EXPECT_EQ(system->getLiveCount(), JParticleSystem2::maxLiveParticles);

    // Particles dead at birth are bounded by the queue limit.
    JParticleSystem2* stillborn = place(1e-6f, -5);
    // Each death lies 5 ms before the birth, so none counts as live and the limit on live
    // particles is never reached. They stay queued through the step that bore them, which is why
    // the queue needs a limit of its own.
    Brak::frameMove(10);
    EXPECT_EQ(stillborn->getParticles().size(), JParticleSystem2::maxQueuedParticles);
    EXPECT_EQ(stillborn->getLiveCount(), 0);
}

TEST_F(ParticleSystemTest, AClonePicksUpTheTemplateButNotItsParticles)
{
    JParticleSystem2* system = place(0.01f);
    CRefPtr<Brak::JValue<float>> outside(new Brak::JValue<float>(3.0f));
    // Connecting makes the system share the value object, whereas setSpeed leaves it with a value
    // of its own. Cloning has to keep the two apart.
    system->connectSizeBase(outside.get());
    system->setSpeed(7);
    system->start = 5;
    system->stop = 900;
    system->removeWhenDone = false;
    CRefPtr<JGroup> group(new JGroup());
    root->insertChildAt(group.get(), 1);
    system->setParticleGroup(group.get());
    system->setTimeScale(2);
    Brak::frameMove(20);
    ASSERT_FALSE(system->getParticles().empty());

    CRefPtr<Brak::JSceneGraphObject> copy;
    system->clone(copy, nullptr);
    auto* clone = static_cast<JParticleSystem2*>(copy.get());
    EXPECT_TRUE(clone->getParticles().empty());
    EXPECT_EQ(clone->getLiveCount(), 0);
    EXPECT_EQ(clone->getLastEmissionFrame(), -1);
    EXPECT_EQ(clone->getBounds().min, CVector3<float>(-1, -1, -1));
    EXPECT_EQ(clone->getBounds().max, CVector3<float>(1, 1, 1));
    // The clock is taken over although the queue is not, so start and stop keep their meaning for
    // the clone.
    EXPECT_EQ(clone->getClock(), system->getClock());
    EXPECT_EQ(clone->getTimeScale(), 2.0f);
    EXPECT_EQ(clone->start, 5);
    EXPECT_EQ(clone->stop, 900);
    EXPECT_FALSE(clone->removeWhenDone);
    EXPECT_EQ(clone->getParticleGroup(), group.get());
    EXPECT_EQ(clone->getSizeBaseSlot().get(), outside.get()) << "a shared value stays shared";
    EXPECT_TRUE(clone->getSizeBaseSlot().isConnected());
    EXPECT_FALSE(clone->getSpeedSlot().isConnected());
    // Writing to the clone shows that its speed is a separate value: the template must still read
    // 7.
    clone->setSpeed(9);
    EXPECT_EQ(system->getSpeedSlot().getValueOr(0), 7.0f) << "an own value is the clone's own";
    EXPECT_EQ(clone->getDelaySlot().getValueOr(0), 0.01f);
}

TEST(ParticleDepthSortTest, FarthestFirstWithTiesInTheSchemesOrder)
{
    struct CItem {
        float depth;
        int id;
    };
    // Sorts pointers into its own copy of the items, so the caller's list stays as it is, and
    // returns ids because they tell equal keys apart.
    const auto sorted = [](std::vector<CItem> items) {
        std::vector<CItem*> list;
        for (CItem& item : items)
            list.push_back(&item);
        Brak::sortByDepth(list.data(), list.size(), [](const CItem& i) { return i.depth; });
        std::vector<int> ids;
        for (const CItem* item : list)
            ids.push_back(item->id);
        return ids;
    };
    // Up to eight: selection sort moves the first of the smallest to the end.
    EXPECT_EQ(sorted({{1, 0}, {2, 1}, {1, 2}, {3, 3}}), (std::vector<int>{3, 1, 2, 0}));
    // The first smallest is id 2, which swaps with the last place and gives 3, 0, 1, 2. Among the
    // first three the smallest is now id 0, which swaps with id 1 and gives 3, 1, 0, 2.
    EXPECT_EQ(sorted({{3, 3}, {1, 2}, {2, 1}, {1, 0}}), (std::vector<int>{3, 1, 0, 2}));
    // Partitioned first: ties as the scheme leaves them, the same every time.
    const std::vector<CItem> ties = {{5, 0}, {1, 1}, {5, 2}, {3, 3}, {1, 4}, {3, 5}, {5, 6}, {3, 7}, {1, 8},
        {5, 9}, {3, 10}, {1, 11}};
    // The keys run 5, 3, 1 with four of each. Within a key the order follows from the swaps alone,
    // so another pivot or swap order in the sort would break this list even if the depths stayed
    // sorted.
    const std::vector<int> expected = {9, 2, 0, 6, 5, 3, 7, 10, 1, 8, 11, 4};
    EXPECT_EQ(sorted(ties), expected);
    EXPECT_EQ(sorted(ties), expected);
    std::vector<CItem> reversed(ties.rbegin(), ties.rend());
    const std::vector<int> backwards = sorted(reversed);
    // An id is also the index in ties, so it finds the key again. Only the depths are checked for
    // this input, not the order of ties.
    for (std::size_t i = 1; i < backwards.size(); ++i)
        EXPECT_GE(ties[backwards[i - 1]].depth, ties[backwards[i]].depth);

    // Short ranges with equal keys, zeros of either sign (equal keys too) and
    // a key that is not a number (false both ways): the scheme's order, not
    // that of any other sort.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With a key that is not a number, no comparison moves the choice off or onto it. In the
    // four-item case the first place is picked each time: id 0 goes last, then id 3 to the third
    // place, then id 2 to the second, which leaves id 1 in front.
    const struct {
        std::vector<CItem> items;
        std::vector<int> ids;
    } cases[] = {
        {{{2, 0}, {0, 1}, {1, 2}, {2, 3}}, {3, 0, 2, 1}},
        {{{2, 0}, {1, 1}, {0, 2}, {1, 3}, {0, 4}, {0, 5}, {2, 6}}, {6, 0, 3, 1, 5, 4, 2}},
        {{{0, 0}, {2, 1}, {2, 2}, {0, 3}, {2, 4}, {0, 5}, {1, 6}, {0, 7}}, {1, 2, 4, 6, 5, 3, 7, 0}},
        {{{3, 3}, {0.0f, 1}, {2, 2}, {-0.0f, 0}}, {3, 2, 0, 1}},
        {{{1, 0}, {nan, 1}, {3, 2}, {2, 3}}, {1, 2, 3, 0}},
        {{{0.0f, 0}, {-0.0f, 1}, {4, 2}, {-0.0f, 3}, {nan, 4}, {0.0f, 5}, {-2, 6}, {-0.0f, 7}, {4, 8}, {0.0f, 9},
             {1, 10}, {-0.0f, 11}},
            {2, 8, 10, 9, 3, 0, 7, 1, 11, 5, 6, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted(c.items), c.ids) << "first id " << c.items.front().id << ", " << c.items.size() << " items";

    // Random keys match a descending std::sort.
    Brak::srand(5);
    // At most 300 different keys for 1000 items force many ties. Depths are compared and not ids,
    // since std::sort promises no order among equal keys.
    std::vector<CItem> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back({static_cast<float>(Brak::rand() % 300), i});
    const std::vector<int> ids = sorted(many);
    std::vector<float> depths, want;
    for (int id : ids)
        depths.push_back(many[id].depth);
    for (const CItem& item : many)
        want.push_back(item.depth);
    std::sort(want.begin(), want.end(), std::greater<float>());
    EXPECT_EQ(depths, want);
    // The sort must accept a length of zero, where the data pointer of the empty vector may be
    // null.
    EXPECT_TRUE(sorted({}).empty());
    EXPECT_EQ(sorted({{2, 0}}), std::vector<int>{0});
}

} // namespace
