/*
 * Checks two values computed from others: JMulValue, a product of two factors, and JValueBlender,
 * a slerp of two rotations by a weight. An input is either a constant owned by the object or a
 * connected value shared with other users. Changing an input puts the result out of date, and the
 * next read computes it again. Clones follow the same split, sharing what is connected and copying
 * what is owned.
 */
#include "TestValues.h"

#include "engine/core/values/MulValue.h"
#include "engine/core/values/ValueBlender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Brak::CloneMap;
using Brak::CMatrix;
using Brak::CQuaternion;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JMulValue;
using Brak::JValue;
using Brak::JValueBlender;
using valuetest::JSumValue;

namespace {

using MatrixProduct = JMulValue<CMatrix, CMatrix, CMatrix>;
using FloatProduct = JMulValue<float, float, float>;
using Blender = JValueBlender<CQuaternion<float>>;

// Calls D3DX directly, so that blender results can be compared exactly, without a tolerance.
CQuaternion<float> slerp(const CQuaternion<float>& a, const CQuaternion<float>& b, float w)
{
    CQuaternion<float> out;
    D3DXQuaternionSlerp(&out, &a, &b, w);
    return out;
}

TEST(MulValue, MatrixProductAppliesFirstThenSecond)
{
    CRefPtr<JValue<CMatrix>> move(new JValue<CMatrix>(CMatrix::createTranslation({1, 0, 0})));
    CRefPtr<MatrixProduct> product(new MatrixProduct(move.get(), CMatrix::createScaling({2, 2, 2})));
    // The whole heap object has to start on a 16-byte boundary, which plain new does not promise
    // on all platforms.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(product.get()) % 16, 0u);
    // The origin moves to 1 and is then doubled to 2; the opposite order would leave it at 1.
    EXPECT_EQ(CVector3<float>(0, 0, 0).transformCoord(product->getValue()), CVector3<float>(2, 0, 0));

    move->setValue(CMatrix::createTranslation({0, 3, 0}));
    EXPECT_FALSE(product->isValid());
    EXPECT_EQ(CVector3<float>(0, 0, 0).transformCoord(product->getValue()), CVector3<float>(0, 6, 0));

    CRefPtr<MatrixProduct> mirror(new MatrixProduct(CMatrix::createScaling({2, 2, 2}), move.get()));
    EXPECT_EQ(CVector3<float>(1, 0, 0).transformCoord(mirror->getValue()), CVector3<float>(2, 3, 0));
    EXPECT_FALSE(mirror->isFirstConnected());
    EXPECT_TRUE(mirror->isSecondConnected());
}

TEST(MulValue, CloneSharesTheConnectedFactorAndCopiesTheOwnOne)
{
    CRefPtr<JValue<CMatrix>> move(new JValue<CMatrix>(CMatrix::createTranslation({1, 0, 0})));
    const CMatrix scale = CMatrix::createScaling({2, 2, 2});
    CRefPtr<MatrixProduct> product(new MatrixProduct(move.get(), scale));
    // The source is read first so that it is valid, which shows that the copy does not take over
    // that state.
    product->getValue();

    CloneMap map;
    CRefPtr<MatrixProduct> copy;
    Brak::cloneObject<MatrixProduct>(product.get(), copy, &map);
    EXPECT_FALSE(copy->isValid());
    EXPECT_EQ(copy->getFirst(), move.get());
    EXPECT_TRUE(copy->isFirstConnected());
    EXPECT_NE(copy->getSecond(), product->getSecond());
    EXPECT_FALSE(copy->isSecondConnected());
    EXPECT_EQ(copy->getSecond()->getValue(), scale);
    EXPECT_EQ(copy->getValue(), product->getValue());
}

TEST(MulValue, FloatProductAndEmptyFactors)
{
    CRefPtr<FloatProduct> product(new FloatProduct(3, 4));
    EXPECT_EQ(product->getValue(), 12.0f);
    CRefPtr<JValue<float>> factor(new JValue<float>(5));
    product->connectSecond(factor.get());
    EXPECT_EQ(product->getValue(), 15.0f);
    factor->setValue(2);
    EXPECT_EQ(product->getValue(), 6.0f);
    product->connectSecond(nullptr); // an empty factor reads as 1
    EXPECT_EQ(product->getValue(), 3.0f);

    CRefPtr<MatrixProduct> matrices(new MatrixProduct);
    EXPECT_EQ(matrices->getValue(), CMatrix::identity());
    matrices->connectFirst(nullptr);
    matrices->setSecond(CMatrix::createTranslation({1, 2, 3}));
    EXPECT_EQ(matrices->getValue(), CMatrix::createTranslation({1, 2, 3}));
}

TEST(MulValue, ReleasedProductLeavesItsInput)
{
    CRefPtr<JValue<float>> factor(new JValue<float>(2));
    {
        // The product dies with this block and has to leave the factor's dependents, or the
        // setValue below would reach a destroyed object.
        CRefPtr<FloatProduct> product(new FloatProduct(1, 1));
        product->connectFirst(factor.get());
        product->getValue();
        EXPECT_EQ(factor->getValueDependents().size(), 1u);
    }
    EXPECT_TRUE(factor->getValueDependents().empty());
    factor->setValue(4); // clean under ASan
}

TEST(MulValue, SetFirstOnAConnectedFactorReplacesItByAConstant)
{
    CRefPtr<JValue<float>> level(new JValue<float>(0.5f));
    CRefPtr<FloatProduct> product(new FloatProduct(1, 3));
    product->connectFirst(level.get());
    EXPECT_EQ(product->getValue(), 1.5f);
    // The constant goes into a new value of the product's own and not into level, which others may
    // be sharing. Here 0.25 * 3 gives 0.75, and later changes of level have no effect.
    product->setFirst(0.25f);
    EXPECT_FALSE(product->isFirstConnected());
    EXPECT_NE(product->getFirst(), level.get());
    EXPECT_EQ(product->getValue(), 0.75f);
    EXPECT_TRUE(level->getValueDependents().empty());
    level->setValue(2); // no longer read
    EXPECT_EQ(product->getValue(), 0.75f);
}

struct BlenderFixture : ::testing::Test {
    const CQuaternion<float> a = CQuaternion<float>::identity();
    // A half turn about z, in the order x, y, z, w. The weight is a connected value, so tests
    // steer the blend through weightInput.
    const CQuaternion<float> b{0, 0, 1, 0};
    CRefPtr<JValue<float>> weightInput{new JValue<float>(0)};
    CRefPtr<Blender> blender{new Blender};
    void SetUp() override
    {
        blender->setFirst(a);
        blender->setSecond(b);
        blender->connectWeight(weightInput.get());
    }
};

TEST_F(BlenderFixture, WeightRules)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Weights outside 0 to 1 extrapolate along the arc, and 0.999 checks that a weight near 1 is
    // not rounded up to second.
    for (float w : {0.0f, 0.25f, 0.999f, 2.0f, -0.5f}) {
        weightInput->setValue(w);
        const CQuaternion<float> expected = slerp(a, b, w);
        const CQuaternion<float> got = blender->getValue();
        EXPECT_EQ(got, expected) << "w = " << w << ": slerp as it is, no clamping";
    }
    weightInput->setValue(0);
    EXPECT_EQ(blender->getValue(), a);
    weightInput->setValue(0.999f);
    EXPECT_NE(blender->getValue(), b);

    const CQuaternion<float> unnormalised{0, 0, 0, 2};
    blender->setSecond(unnormalised);
    weightInput->setValue(1.0f);
    EXPECT_EQ(blender->getValue(), unnormalised) << "exactly 1: second, untouched";

    weightInput->setValue(nan); // goes to the platform slerp; must not crash
    blender->getValue();
}

TEST_F(BlenderFixture, AtWeightOneStillDependsOnFirst)
{
    weightInput->setValue(1.0f);
    blender->getValue();
    CRefPtr<JValue<CQuaternion<float>>> first(new JValue<CQuaternion<float>>(a));
    blender->connectFirst(first.get());
    // Makes the blender valid after the connection, so that the setValue below is the sole cause
    // of its being out of date. At weight 1 first does not affect the result, yet its change still
    // has to be noticed.
    blender->getValue();
    first->setValue(b);
    EXPECT_FALSE(blender->isValid());
}

TEST(Blender, WithoutSecondTheWeightIsNotRead)
{
    CRefPtr<JValue<float>> raw(new JValue<float>(0.5f));
    // The sum stands between raw and the blender to count evaluations; zero shows that the weight
    // is left alone while there is no second.
    CRefPtr<JSumValue> weight(new JSumValue({raw.get()}));
    CRefPtr<Blender> blender(new Blender);
    EXPECT_EQ(blender->getValue(), CQuaternion<float>::identity()) << "an unset blender reads as no rotation";
    const CQuaternion<float> q{0, 1, 0, 0};
    blender->setFirst(q);
    blender->connectWeight(weight.get());
    EXPECT_EQ(blender->getValue(), q);
    EXPECT_EQ(weight->evaluations, 0);
}

TEST_F(BlenderFixture, CloneCopiesOwnRotationsAndSharesTheWeight)
{
    weightInput->setValue(0.5f);
    CloneMap map;
    CRefPtr<Blender> copy;
    Brak::cloneObject<Blender>(blender.get(), copy, &map);
    EXPECT_FALSE(copy->isValid());
    EXPECT_EQ(copy->getWeight(), weightInput.get());
    EXPECT_NE(copy->getFirst(), blender->getFirst());
    EXPECT_EQ(copy->getValue(), blender->getValue());
    // Both blenders read the same weight, so this change reaches the copy, which then returns its
    // own second.
    weightInput->setValue(1.0f);
    EXPECT_EQ(copy->getValue(), b);
}

} // namespace
