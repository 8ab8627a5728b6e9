// The game's particle geometries without a device: capacities, the
// first-in-first-out stores, the bounds a spawn widens, swirl strength,
// torpedo jitter and the draws each sheet takes from the generator, copies.
#include "game/objects/effects/ModelParticles.h"
#include "game/objects/effects/SheetParticles.h"

#include "engine/core/math/Random.h"
#include "engine/core/values/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>

using namespace Brak;

namespace {

// Checks the particle geometries through their stores alone, without drawing. Each spawn passes an
// emitter matrix, a time offset in milliseconds and a velocity; the geometry appends a particle,
// drops the oldest once it is full, and widens its bounds. The helpers here build emitter
// matrices, compare boxes and read the clock. Clock and random generator are global and carry over
// between tests, so births are compared with now() and the jitter test sets its own seed. The last
// test covers the packing of an alpha into a white colour.
CMatrix placedAt(float x, float y, float z, float turn = 0.0f)
{
    CMatrix m = CMatrix::createRotationY(turn);
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// Compares side by side so that a failure names the wrong coordinate. The float comparison allows
// a few units in the last place, as bounds are sums of a position and a radius.
void expectBox(const CBoundingBox<float>& box, const CVector3<float>& min, const CVector3<float>& max)
{
    EXPECT_FLOAT_EQ(box.min.x, min.x);
    EXPECT_FLOAT_EQ(box.min.y, min.y);
    EXPECT_FLOAT_EQ(box.min.z, min.z);
    EXPECT_FLOAT_EQ(box.max.x, max.x);
    EXPECT_FLOAT_EQ(box.max.y, max.y);
    EXPECT_FLOAT_EQ(box.max.z, max.z);
}

std::uint32_t now() { return getClock().getTime(); }

TEST(GameParticleGeometries, CapacitiesOutsideWhatSixteenBitIndicesAddressAreRefused)
{
    // The limit of 16384 is 65536 / 4: with four vertices to a particle, 16-bit indices reach
    // exactly that many. Zero is refused too, and 0xFFFFFFFF is what -1 becomes when passed as
    // unsigned.
    for (std::uint32_t capacity : {0u, 16385u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(capacity);
        EXPECT_THROW(JMeltSheetParticles(capacity, nullptr), std::invalid_argument);
        EXPECT_THROW(JSwirlParticles1(capacity, nullptr), std::invalid_argument);
        EXPECT_THROW(JTorpedoSheets{capacity}, std::invalid_argument);
    }
    CRefPtr<JSwirlParticles2> largest(new JSwirlParticles2(16384, nullptr));
    EXPECT_EQ(largest->getMaxParticles(), 16384u);
    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(16384));
    EXPECT_EQ(sheets->getMaxParticles(), 16384u);
}

TEST(GameParticleGeometries, StoresKeepTheNewestAndCountEverySpawn)
{
    CRefPtr<JMeltSheetParticles> one(new JMeltSheetParticles(1, nullptr));
    CRefPtr<JMeltSheetParticles> three(new JMeltSheetParticles(3, nullptr));
    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(3));
    // All bits set is the value before any draw; a copy starts with it as well.
    EXPECT_EQ(one->getLastDrawClock(), 0xFFFFFFFFu);
    EXPECT_EQ(sheets->getLastDrawClock(), 0xFFFFFFFFu);
    EXPECT_TRUE(one->isEmpty());
    // Each spawn gets a birth 10 ms earlier than the one before, so a birth tells which spawn a
    // stored particle came from.
    for (int i = 0; i < 5; ++i) {
        one->emitParticle(CMatrix::identity(), -10 * i, {});
        three->emitParticle(CMatrix::identity(), -10 * i, {});
        sheets->emitParticle(CMatrix::identity(), -10 * i, {});
        // The count covers dropped particles too, so it passes the capacity: the store of one
        // reaches 5.
        EXPECT_EQ(one->getEmittedCount(), std::uint32_t(i + 1));
        EXPECT_EQ(three->getEmittedCount(), std::uint32_t(i + 1));
        EXPECT_EQ(sheets->getEmittedCount(), std::uint32_t(i + 1));
    }
    ASSERT_EQ(one->getParticles().size(), 1u);
    EXPECT_EQ(one->getParticles()[0].birth, now() - 40) << "only the newest";
    ASSERT_EQ(three->getParticles().size(), 3u);
    ASSERT_EQ(sheets->getParticles().size(), 3u);
    // Spawns 2, 3 and 4 remain, born 20, 30 and 40 ms ago. Oldest means first spawned here, not
    // earliest birth, so the store must not sort by birth.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(three->getParticles()[i].birth, now() - 20 - 10 * std::uint32_t(i)) << "oldest first";
        EXPECT_EQ(sheets->getParticles()[i].birth, now() - 20 - 10 * std::uint32_t(i));
    }
    three->clear();
    sheets->clear();
    EXPECT_TRUE(three->isEmpty());
    EXPECT_TRUE(sheets->isEmpty());
}

TEST(GameParticleGeometries, ASpawnSetsTheBoundsOfAnEmptyStoreAndWidensThemOtherwise)
{
    const CMatrix p1 = placedAt(100, 2, -30), p2 = placedAt(-50, 0, 10);
    CRefPtr<JMeltSheetParticles> melt(new JMeltSheetParticles(3, nullptr));
    expectBox(melt->getBounds(), {-1, -1, -1}, {1, 1, 1});
    melt->emitParticle(p1, 0, {});
    // The melt bounds are centred on the origin even though the emitter stands at (100, 2, -30).
    // The swirls below are centred on the emitter.
    expectBox(melt->getBounds(), {-4970, -4970, -4970}, {4970, 4970, 4970});

    CRefPtr<JSwirlParticles1> swirl1(new JSwirlParticles1(3, nullptr));
    CRefPtr<JSwirlParticles2> swirl2(new JSwirlParticles2(3, nullptr));
    swirl1->emitParticle(p1, 0, {});
    swirl2->emitParticle(p1, 0, {});
    expectBox(swirl1->getBounds(), {100 - 4970, 2 - 4970, -30 - 4970}, {100 + 4970, 2 + 4970, -30 + 4970});
    expectBox(swirl2->getBounds(), {100 - 7810, 2 - 7810, -30 - 7810}, {100 + 7810, 2 + 7810, -30 + 7810});
    swirl1->emitParticle(p2, 0, {});
    // The union of both boxes, taken per axis: x runs from -50 - 4970 to 100 + 4970, y from 0 -
    // 4970 to 2 + 4970, z from -30 - 4970 to 10 + 4970.
    expectBox(swirl1->getBounds(), {-50 - 4970, -4970, -30 - 4970}, {100 + 4970, 2 + 4970, 10 + 4970});
    // Emptied: the next spawn starts the bounds again.
    swirl1->clear();
    swirl1->emitParticle(p2, 0, {});
    expectBox(swirl1->getBounds(), {-50 - 4970, -4970, 10 - 4970}, {-50 + 4970, 4970, 10 + 4970});

    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(3));
    sheets->emitParticle(p1, 0, {});
    // A sheet is moved by random jitter, so the expected box starts from the stored position and
    // not from p1.
    const CVector3<float> at = sheets->getParticles()[0].position;
    const CVector3<float> r(4.26f, 4.26f, 4.26f);
    expectBox(sheets->getBounds(), at - r, at + r);
    sheets->emitParticle(p2, 0, {});
    const CVector3<float> second = sheets->getParticles()[1].position;
    // The second sheet has the smaller x and y, the first the smaller z. Jitter of at most 0.05
    // per axis cannot change that order, so the corners can be picked in advance.
    expectBox(sheets->getBounds(), CVector3<float>(second.x, second.y, at.z) - r,
        CVector3<float>(at.x, at.y, second.z) + r);
}

TEST(GameParticleGeometries, SwirlStrengthFollowsTheHorizontalSpeedOnly)
{
    // The strengths fit sqrt(speed / 10), capped at 1, with speed taken from x and z. A speed of
    // 2.5 gives sqrt(0.25) = 0.5 and 0.1 gives sqrt(0.01) = 0.1, while a pure climb of 80 gives 0.
    const struct {
        CVector3<float> velocity;
        float strength;
    } cases[] = {
        {{0, 0, 0}, 0.0f},
        {{2.5f, 0, 0}, 0.5f},
        {{1.5f, 0, -2.0f}, 0.5f},
        {{0, 0, 10}, 1.0f},
        {{-40, 0, 30}, 1.0f},
        {{0, 80, 0}, 0.0f},
        {{0, -3, 0.1f}, 0.1f},
    };
    CRefPtr<JSwirlParticles1> swirl(new JSwirlParticles1(16, nullptr));
    for (const auto& c : cases) {
        swirl->emitParticle(placedAt(1, 2, 3, 0.5f), 0, c.velocity);
        const auto& p = swirl->getParticles().back();
        EXPECT_NEAR(p.strength, c.strength, 1e-6f) << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z;
        EXPECT_EQ(p.emitter, placedAt(1, 2, 3, 0.5f)) << "the emitter matrix kept as it was";
    }
}

TEST(GameParticleGeometries, TorpedoSheetsJitterWithinAHundredthOfTheEmitterAndDrawFourNumbers)
{
    const CMatrix e = placedAt(7, -1, 40, 1.2f);
    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(200));
    std::set<int> variants;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        Brak::srand(seed);
        // Reads ahead the numbers the spawn will draw. Seeding again below replays them, so the
        // fifth one must be next after a spawn that took four.
        const int r1 = Brak::rand(), r2 = Brak::rand(), r3 = Brak::rand(), r4 = Brak::rand(), next = Brak::rand();
        Brak::srand(seed);
        sheets->emitParticle(e, 0, {});
        EXPECT_EQ(Brak::rand(), next) << "four draws per sheet";
        const CTorpedoParticle& p = sheets->getParticles().back();
        // The fourth draw picks the variant from its low two bits, 0 to 3.
        EXPECT_EQ(p.variant, r4 & 3);
        variants.insert(p.variant);
        // Back in the emitter's frame (a turn and a move): the jitter.
        const CVector3<float> local = p.position.transformCoord(e.getInverse());
        const int r[3] = {r1, r2, r3};
        const float jitter[3] = {local.x, local.y, local.z};
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(std::fabs(jitter[k]), 0.05f + 1e-5f);
            // The first three draws map 0..32767 onto -0.05..0.05 for x, y and z in turn: 0 gives
            // -0.05 and 32767 gives 0.05. The tolerance covers the rounding of the trip through
            // the inverse matrix.
            EXPECT_NEAR(jitter[k], 0.05f * (float(r[k]) * 2.0f / 32767.0f - 1.0f), 1e-5f);
        }
    }
    EXPECT_EQ(variants.size(), 4u);
}

TEST(GameParticleGeometries, ABirthIsTheFrameClockPlusTheOffsetAcrossTheWrap)
{
    // Unsigned arithmetic wraps, so adding 0 - now() + 5 sets the clock to 5 whatever it was. A
    // birth at 5 - 20 = -15 is then 0xFFFFFFF1.
    advanceClock(0u - now() + 5); // the clock at 5
    CRefPtr<JMeltSheetParticles> melt(new JMeltSheetParticles(2, nullptr));
    melt->emitParticle(CMatrix::identity(), -20, {});
    EXPECT_EQ(melt->getParticles()[0].birth, 0xFFFFFFF1u);
}

TEST(GameParticleGeometries, CopiesCarryTheCapacityWithoutParticles)
{
    CRefPtr<JNode> source(new JNode());
    CRefPtr<JSwirlParticles2> swirl(new JSwirlParticles2(15, source.get()));
    swirl->emitParticle(placedAt(500, 0, 0), 0, {10, 0, 0});
    CRefPtr<JSceneGraphObject> out;
    swirl->clone(out, nullptr);
    auto* copy = dynamic_cast<JSwirlParticles2*>(out.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getMaxParticles(), 15u);
    EXPECT_TRUE(copy->isEmpty());
    EXPECT_EQ(copy->getEmittedCount(), 0u);
    // With no clone map the copy shares the model source instead of cloning it.
    EXPECT_EQ(copy->getModelSource(), source.get());
    expectBox(copy->getBounds(), {-1, -1, -1}, {1, 1, 1});
    EXPECT_EQ(copy->getLastDrawClock(), 0xFFFFFFFFu);

    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(1000));
    sheets->emitParticle(CMatrix::identity(), 0, {});
    // Reusing out replaces the first copy, so the raw pointer copy must not be read after this.
    sheets->clone(out, nullptr);
    auto* sheetCopy = dynamic_cast<JTorpedoSheets*>(out.get());
    ASSERT_NE(sheetCopy, nullptr);
    EXPECT_EQ(sheetCopy->getMaxParticles(), 1000u);
    EXPECT_TRUE(sheetCopy->isEmpty());
}

TEST(GameParticleGeometries, PackedAlphaIsHalfTheNearestIntegerWithHalvesToEven)
{
    // The alpha is rounded first and then halved as an integer into the top byte: 229.5 becomes
    // 230, then 115 = 0x73. Cutting off the fraction would give 229 / 2 = 114 = 0x72.
    const struct {
        float a;
        std::uint32_t colour;
    } cases[] = {
        {229.5f, 0x73FFFFFFu}, // 230
        {127.5f, 0x40FFFFFFu}, // 128
        {255.0f, 0x7FFFFFFFu},
        {2.287f, 0x01FFFFFFu},
        {0.49f, 0x00FFFFFFu},
        {0.0f, 0x00FFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packWhiteAlpha(c.a), c.colour) << c.a;
}

} // namespace
