/*
 * Tests two computed vectors: one turns a float parameter into three noise components around 0.5,
 * the other blends two vectors by a weight. Both read their inputs through slots and recompute
 * when getValue finds them out of date, so the tests set an input and then read the result.
 * JSumValue serves as an input that counts its evaluations, which shows what was read and how
 * often. The clone tests check which inputs a copy shares and which it gets for itself.
 */
#include "TestValues.h"

#include "engine/core/math/Noise.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Interpolator.h"
#include "engine/core/values/NoiseController.h"
#include "engine/core/values/VectorBlender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Brak::CloneMap;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::J3DNoiseController;
using Brak::JValue;
using valuetest::JSumValue;

namespace {

using Vector = CVector3<float>;
using Blender = Brak::JValueBlender<Vector>;

CRefPtr<JValue<Vector>> vectorValue(float x, float y, float z) { return new JValue<Vector>(Vector(x, y, z)); }

TEST(NoiseController, ComponentsAreNoiseAtThreeOffsetsAroundAHalf)
{
    CRefPtr<JValue<float>> t(new JValue<float>(0));
    CRefPtr<J3DNoiseController> noise(new J3DNoiseController(t.get()));
    EXPECT_TRUE(noise->getParameterSlot().isConnected());
    // Noise is 0 at whole numbers, and the offsets 113 and 231 are whole too, so all three
    // components meet at 0.5 here.
    for (float lattice : {0.0f, 1.0f, -3.0f, 17.0f}) {
        t->setValue(lattice);
        EXPECT_EQ(noise->getValue(), Vector(0.5f, 0.5f, 0.5f)) << lattice;
    }
    for (float between : {0.3f, 2.71f, -5.5f, 100.25f}) {
        t->setValue(between);
        const Vector v = noise->getValue();
        EXPECT_EQ(v, Vector(Brak::noise1(between) + 0.5f, Brak::noise1(between + 113.0f) + 0.5f,
                             Brak::noise1(between + 231.0f) + 0.5f))
            << between;
        for (float c : {v.x, v.y, v.z}) {
            EXPECT_GE(c, 0.0f);
            EXPECT_LE(c, 1.0f);
        }
    }
    // The parameter is still 100.25 from the loop; at a whole number x and y would be equal.
    EXPECT_NE(noise->getValue().x, noise->getValue().y); // the offsets decorrelate the components
}

// Huge, infinite or undefined parameters still give components in [0, 1].
TEST(NoiseController, AnyParameterGivesComponentsInRange)
{
    CRefPtr<JValue<float>> t(new JValue<float>(0));
    CRefPtr<J3DNoiseController> noise(new J3DNoiseController(t.get()));
    const float inf = std::numeric_limits<float>::infinity();
    // Floats this large are whole numbers. Near 1e10 neighbours lie 1024 apart, so adding 0.5 or
    // an offset of 113 changes nothing.
    for (float p : {1e20f, -1e20f, 1e30f, 3.4e38f, -3.4e38f, 1e10f + 0.5f, inf, -inf,
                    std::numeric_limits<float>::quiet_NaN()}) {
        t->setValue(p);
        const Vector v = noise->getValue();
        for (float c : {v.x, v.y, v.z}) {
            // This also catches a NaN component, since a comparison with NaN is false.
            EXPECT_GE(c, 0.0f) << p;
            EXPECT_LE(c, 1.0f) << p;
        }
        if (!std::isfinite(p)) {
            // Infinity plus an offset is still infinity and NaN stays NaN, so there is no fraction
            // to work with; the expected result is that of a whole number.
            EXPECT_EQ(v, Vector(0.5f, 0.5f, 0.5f)) << p;
        }
    }
}

TEST(NoiseController, RecomputesOnlyWhenTheParameterChanges)
{
    CRefPtr<JSumValue> t(new JSumValue);
    CRefPtr<JValue<float>> part(new JValue<float>(0.4f));
    t->addInput(part.get());
    CRefPtr<J3DNoiseController> noise(new J3DNoiseController(t.get()));
    const Vector first = noise->getValue();
    EXPECT_EQ(noise->getValue(), first);
    // The first read evaluated the sum; the second used the stored result.
    EXPECT_EQ(t->evaluations, 1);
    part->setValue(0.6f);
    // The change travels from part through the sum to the noise value, but nothing is recomputed
    // until the next getValue.
    EXPECT_FALSE(noise->isValid());
    EXPECT_NE(noise->getValue(), first);
    EXPECT_EQ(t->evaluations, 2);
}

TEST(NoiseController, CloneByTheSlotRule)
{
    CRefPtr<Brak::JAlpha> alpha(new Brak::JAlpha(-1, 1000, 0));
    CRefPtr<J3DNoiseController> noise(new J3DNoiseController(alpha.get()));
    CRefPtr<J3DNoiseController> copy;
    Brak::cloneObject<J3DNoiseController>(noise.get(), copy, nullptr);
    // By default a connected parameter is shared, so the copy follows the same alpha.
    EXPECT_EQ(copy->getParameterSlot().get(), alpha.get());

    // With this flag the copy gets an alpha of its own, which still counts as connected, and the
    // map holds an entry under the source's pointer.
    alpha->setDuplicateOnClone(true);
    CloneMap map;
    Brak::cloneObject<J3DNoiseController>(noise.get(), copy, &map);
    EXPECT_NE(copy->getParameterSlot().get(), alpha.get());
    EXPECT_TRUE(copy->getParameterSlot().isConnected());
    EXPECT_EQ(map.count(alpha.get()), 1u);
}

// The result is first + (second - first) * weight without a clamp: weight 2 gives (4, 8, 12) and
// -0.5 gives (-1, -2, -3). These numbers are exact in binary, so they can be compared with
// EXPECT_EQ.
TEST(VectorBlender, BlendsLinearlyAndExtrapolates)
{
    auto a = vectorValue(0, 0, 0);
    auto b = vectorValue(2, 4, 6);
    CRefPtr<JValue<float>> w(new JValue<float>(0.5f));
    CRefPtr<Blender> blend(new Blender(a.get(), b.get(), w.get()));
    const struct {
        float weight;
        Vector expected;
    } cases[] = {{0.5f, {1, 2, 3}}, {0, {0, 0, 0}}, {1, {2, 4, 6}}, {2, {4, 8, 12}}, {-0.5f, {-1, -2, -3}}};
    for (const auto& c : cases) {
        w->setValue(c.weight);
        EXPECT_EQ(blend->getValue(), c.expected) << c.weight;
    }
    a->setValue(Vector(1, 1, 1));
    w->setValue(0.25f);
    // With first at 1, y is 1 + (4 - 1) * 0.25 = 1.75.
    EXPECT_EQ(blend->getValue(), Vector(1.25f, 1.75f, 2.25f));
}

TEST(VectorBlender, WeightOneGivesSecondExactlyWithoutReadingFirst)
{
    // A first that rounds differently: first + (second - first) * 1 != second.
    CRefPtr<JValue<float>> driver(new JValue<float>(0));
    // Near 1e8 floats lie 8 apart, so 0.1 - 1e8 rounds to -1e8 and the plain formula would give x
    // = 0 instead of 0.1. An interpolator is used because it is computed and starts out of date; a
    // stored value would be valid from the start and could not show that it was left unread.
    CRefPtr<Brak::JInterpolator<Vector>> first(
        new Brak::JInterpolator<Vector>(driver.get(), Vector(1e8f, 0, 0), Vector(1e8f, 0, 0)));
    auto second = vectorValue(0.1f, 0.2f, 0.3f);
    CRefPtr<JValue<float>> w(new JValue<float>(1));
    CRefPtr<Blender> blend(new Blender(first.get(), second.get(), w.get()));
    EXPECT_EQ(blend->getValue(), Vector(0.1f, 0.2f, 0.3f));
    EXPECT_FALSE(first->isValid()); // never read
}

TEST(VectorBlender, AbsentSecondGivesFirstWithoutReadingWeight)
{
    auto a = vectorValue(3, 2, 1);
    CRefPtr<JSumValue> w(new JSumValue);
    CRefPtr<Blender> blend(new Blender(a.get(), nullptr, w.get()));
    EXPECT_EQ(blend->getValue(), Vector(3, 2, 1));
    EXPECT_EQ(w->evaluations, 0);
    // Registration does not depend on what the evaluation reads, so a change of weight still
    // reaches the blender.
    EXPECT_EQ(w->getValueDependents().count(blend.get()), 1u); // still registered with the weight

    CRefPtr<Blender> copy;
    Brak::cloneObject<Blender>(blend.get(), copy, nullptr);
    // An empty slot stays empty in the copy, which therefore returns first as well.
    EXPECT_TRUE(copy->getSecondSlot().isEmpty());
    EXPECT_EQ(copy->getValue(), Vector(3, 2, 1));
}

TEST(VectorBlender, CloneCopiesOwnWeightAndSharesAConnectedAlpha)
{
    auto a = vectorValue(0, 0, 0);
    auto b = vectorValue(1, 1, 1);
    CRefPtr<Brak::JAlpha> alpha(new Brak::JAlpha(1, 1000, 0));
    CRefPtr<Blender> blend(new Blender(a.get(), b.get(), alpha.get()));

    CRefPtr<Blender> copy;
    Brak::cloneObject<Blender>(blend.get(), copy, nullptr);
    EXPECT_EQ(copy->getWeightSlot().get(), alpha.get());
    EXPECT_TRUE(copy->getWeightSlot().isConnected());
    EXPECT_EQ(copy->getFirstSlot().get(), a.get());

    // Replaces the connected alpha by a weight of the blender's own, which the next clone copies
    // instead of sharing.
    blend->setWeight(0.75f);
    Brak::cloneObject<Blender>(blend.get(), copy, nullptr);
    EXPECT_NE(copy->getWeightSlot().get(), blend->getWeightSlot().get());
    EXPECT_FALSE(copy->getWeightSlot().isConnected());
    EXPECT_EQ(copy->getValue(), Vector(0.75f, 0.75f, 0.75f));
    // Must not reach the copy, which holds the 0.75 from the time of cloning.
    blend->setWeight(0.25f);
    EXPECT_EQ(copy->getValue(), Vector(0.75f, 0.75f, 0.75f));
}

} // namespace
