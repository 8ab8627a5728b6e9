// The vector interpolator: A + t * (B - A) from a float source, following
// the source through its dependents set, and its copies.
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/values/Interpolator.h"
#include "engine/core/values/Value.h"

#include <gtest/gtest.h>

using namespace Brak;

namespace {

using Vector = CVector3<float>;
using Interpolator = JInterpolator<Vector>;

// Dyadic ends, so that every result below is exact.
const Vector kA(1, 2, 3);
const Vector kB(5, -2, 7);

} // namespace

TEST(VectorInterpolator, IsStartPlusSourceTimesDifferenceAndExtrapolates)
{
    struct Case {
        float t;
        Vector expected;
    };
    const Case cases[] = {
        {0.0f, kA},
        {1.0f, kB},
        {0.5f, Vector(3, 0, 5)},
        {-1.0f, Vector(-3, 6, -1)},
        {2.0f, Vector(9, -6, 11)},
    };
    CRefPtr<JValue<float>> source(new JValue<float>(0.0f));
    CRefPtr<Interpolator> vector(new Interpolator(source.get(), kA, kB));
    for (const Case& c : cases) {
        source->setValue(c.t);
        EXPECT_EQ(vector->getValue(), c.expected) << "t = " << c.t;
    }
}

TEST(VectorInterpolator, AChangedSourceMakesTheNextReadRecompute)
{
    CRefPtr<JValue<float>> source(new JValue<float>(0.25f));
    CRefPtr<Interpolator> vector(new Interpolator(source.get(), kA, kB));
    EXPECT_EQ(vector->getValue(), Vector(2, 1, 4));
    EXPECT_TRUE(vector->isValid());

    source->setValue(0.75f);
    EXPECT_FALSE(vector->isValid()) << "the source told its dependent";
    EXPECT_EQ(vector->getValue(), Vector(4, -1, 6));
}

TEST(VectorInterpolator, CopiesShareASharedSourceAndFreezeAnOwnOne)
{
    CRefPtr<JValue<float>> source(new JValue<float>(0.5f));
    CRefPtr<Interpolator> shared(new Interpolator(source.get(), kA, kB));
    CRefPtr<Interpolator> own(new Interpolator(source.get(), kA, kB));
    own->setAlpha(0.75f); // replaces the connected source by an own constant
    ASSERT_FALSE(own->isAlphaConnected());
    ASSERT_EQ(own->getValue(), Vector(4, -1, 6));

    CloneMap map;
    CRefPtr<Interpolator> sharedCopy;
    CRefPtr<Interpolator> ownCopy;
    cloneObject<Interpolator>(shared.get(), sharedCopy, &map);
    cloneObject<Interpolator>(own.get(), ownCopy, &map);

    // Shared: the same source object, followed by both.
    EXPECT_TRUE(sharedCopy->isAlphaConnected());
    EXPECT_EQ(sharedCopy->getAlpha(), source.get());
    EXPECT_EQ(sharedCopy->getValue(), Vector(3, 0, 5)) << "the copy reads the same vector at once";
    source->setValue(1.0f);
    EXPECT_EQ(sharedCopy->getValue(), kB);
    EXPECT_EQ(shared->getValue(), kB);

    // Own: a new value holding the current one, not connected.
    EXPECT_FALSE(ownCopy->isAlphaConnected());
    EXPECT_NE(ownCopy->getAlpha(), own->getAlpha());
    EXPECT_EQ(ownCopy->getAlpha()->getValue(), 0.75f);
    EXPECT_EQ(ownCopy->getValue(), Vector(4, -1, 6));

    // The map answers the recorded copy for the same object.
    CRefPtr<Interpolator> again;
    cloneObject<Interpolator>(shared.get(), again, &map);
    EXPECT_EQ(again, sharedCopy);
}

TEST(VectorInterpolator, InvalidateLeavesTheSourceOnlyWhileTheProgramRuns)
{
    CRefPtr<JValue<float>> source(new JValue<float>(0.5f));
    CRefPtr<Interpolator> vector(new Interpolator(source.get(), kA, kB));
    vector->getValue();
    ASSERT_EQ(source->getValueDependents().size(), 1u);

    setProgramExiting(true);
    vector->markChanged();
    setProgramExiting(false);
    EXPECT_EQ(source->getValueDependents().size(), 1u) << "no unregistration while exiting";

    vector->ensureValid(); // registers again (the set holds it once)
    EXPECT_EQ(source->getValueDependents().size(), 1u);
    vector->markChanged();
    EXPECT_EQ(source->getValueDependents().size(), 0u);
}
