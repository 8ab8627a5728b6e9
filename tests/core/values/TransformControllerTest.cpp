/*
 * Tests two computed matrices: one composed from position, rotation, scale and shear, and one that
 * moves a matrix's translation from the fourth row to the third. A slot holds either a constant of
 * the transform's own, which a setter overwrites in place, or a connected outside value, which is
 * shared; the tests follow that difference through reading, replacing and cloning. Matrices act on
 * row vectors, so the translation sits in _41 to _43 and factors apply from left to right. JProbe
 * plays a user that counts changes of structure, as opposed to changes of value.
 */
#include "TestValues.h"

#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using Brak::CloneMap;
using Brak::CMatrix;
using Brak::CQuaternion;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JConvertTransform3D2D;
using Brak::JPRSTransform;
using Brak::JValue;
using valuetest::JProbe;

namespace {

// Rounded to float, so a turn by it misses exact zeros slightly and results are compared within
// 1e-6.
const float halfPi = 1.5707963f;

void expectNear(const CMatrix& a, const CMatrix& b)
{
    // The message counts from 1 to match the member names _11 to _44.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-6f) << "row " << r + 1 << ", column " << c + 1;
}

CQuaternion<float> aboutZ(float angle) { return CQuaternion<float>::createRotationAxis({0, 0, 1}, angle); }

TEST(PRSTransform, DefaultIsIdentityAndAligned)
{
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    // The object comes from a plain new expression, which has to return storage on a 16-byte
    // boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(prs.get()) % 16, 0u);
    EXPECT_EQ(prs->getValue(), CMatrix::identity());
    for (bool connected : {prs->getPositionSlot().isConnected(), prs->getRotationSlot().isConnected(),
                           prs->getScaleSlot().isConnected(), prs->getShearSlot().isConnected()})
        EXPECT_FALSE(connected);
}

TEST(PRSTransform, ComposesScaleShearThenRotationThenTranslation)
{
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    prs->setPosition({1, 2, 3});
    expectNear(prs->getValue(), CMatrix::createTranslation({1, 2, 3}));

    prs->setPosition({0, 0, 0});
    prs->setScale({2, 3, 4});
    prs->setShear({0.5f, 0.25f, 0.125f});
    // Scale is on the diagonal and shear fills mirrored places: x = 0.5 in _23 and _32, y = 0.25
    // in _13 and _31, z = 0.125 in _12 and _21.
    EXPECT_EQ(prs->getValue(), CMatrix(2, 0.125f, 0.25f, 0, //
                                       0.125f, 3, 0.5f, 0,  //
                                       0.25f, 0.5f, 4, 0,   //
                                       0, 0, 0, 1));

    // Rotated first, then translated.
    prs->setScale({1, 1, 1});
    prs->setShear({0, 0, 0});
    prs->setRotation(aboutZ(halfPi));
    prs->setPosition({1, 0, 0});
    // A quarter turn takes (1, 0, 0) to (0, 1, 0), and the position then moves it to (1, 1, 0).
    // Translating first would give (0, 2, 0).
    const CVector3<float> p = CVector3<float>(1, 0, 0).transformCoord(prs->getValue());
    EXPECT_NEAR(p.x, 1, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);
    EXPECT_NEAR(p.z, 0, 1e-6f);

    // Scaled before rotation: (1,0,0) scaled by x 2 lands on (0,2,0).
    prs->setScale({2, 1, 1});
    prs->setPosition({0, 0, 0});
    // Scaling after the turn would leave (0, 1, 0), because x would already be 0.
    const CVector3<float> q = CVector3<float>(1, 0, 0).transformCoord(prs->getValue());
    EXPECT_NEAR(q.x, 0, 1e-6f);
    EXPECT_NEAR(q.y, 2, 1e-6f);
}

TEST(PRSTransform, RotationIsNotNormalised)
{
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    const CQuaternion<float> q(0, 0, 1, 1); // twice the length of a unit quaternion
    prs->setRotation(q);
    CMatrix expected;
    // D3DX gets the same quaternion, so equality shows that the transform passes it on unchanged.
    D3DXMatrixRotationQuaternion(&expected, &q);
    EXPECT_EQ(prs->getValue(), expected);
    EXPECT_EQ(prs->getValue()._11, -1.0f); // 1 - 2 z^2; a unit quaternion would give 0
}

TEST(PRSTransform, SetOnOwnInputKeepsTheValueObjectAndRegistration)
{
    CRefPtr<JProbe> user(new JProbe); // outlives the transform that names it
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    prs->addDependent(user.get());
    // The first read registers the transform with its inputs, the state that the checks below
    // expect to survive.
    prs->getValue();
    auto* own = prs->getPositionSlot().get();

    prs->setPosition({4, 5, 6});
    EXPECT_EQ(prs->getPositionSlot().get(), own);
    EXPECT_FALSE(prs->isInvalid()); // still registered with its inputs
    EXPECT_FALSE(prs->isValid());   // but out of date
    EXPECT_EQ(user->changes, 0);    // value-level change only
    EXPECT_EQ(prs->getValue()._42, 5.0f);
}

TEST(PRSTransform, ConnectAndReplaceConnectedInput)
{
    CRefPtr<JProbe> user(new JProbe); // outlives the transform that names it
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    prs->addDependent(user.get());
    CRefPtr<JValue<CVector3<float>>> outside(new JValue<CVector3<float>>(CVector3<float>(7, 8, 9)));

    prs->getValue();
    prs->connectPosition(outside.get());
    // A different input object is a change of structure, so the user hears of it at once, before
    // the next read.
    EXPECT_EQ(user->changes, 1);
    EXPECT_TRUE(prs->getPositionSlot().isConnected());
    EXPECT_EQ(prs->getValue()._43, 9.0f);
    // The read above registered the transform with outside, so this change reaches it without
    // another connect.
    outside->setValue({1, 1, 1});
    EXPECT_EQ(prs->getValue()._43, 1.0f);
    user->ensureValid(); // a changed user counts again once it has caught up

    // A constant replaces the outside value, which is left alone.
    prs->setPosition({2, 2, 2});
    EXPECT_EQ(user->changes, 2);
    EXPECT_FALSE(prs->getPositionSlot().isConnected());
    EXPECT_NE(prs->getPositionSlot().get(), outside.get());
    EXPECT_EQ(outside->getValue(), CVector3<float>(1, 1, 1));
    EXPECT_EQ(prs->getValue()._41, 2.0f);
    // If the transform were still listed here, later changes of outside would go on marking it out
    // of date.
    EXPECT_TRUE(outside->getValueDependents().empty());
}

TEST(PRSTransform, FollowsAPathOnRotation)
{
    CRefPtr<Brak::JPath<CQuaternion<float>>> path(new Brak::JPath<CQuaternion<float>>);
    // No turn at time 0, a quarter turn about z at time 1.
    path->changeKeys() = {{0, CQuaternion<float>::identity()}, {1, aboutZ(halfPi)}};
    CRefPtr<JValue<float>> time(new JValue<float>(0));
    CRefPtr<Brak::JPathInterpolator<CQuaternion<float>>> follow(
        new Brak::JPathInterpolator<CQuaternion<float>>(time.get(), path.get()));
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    prs->connectRotation(follow.get());

    expectNear(prs->getValue(), CMatrix::identity());
    // The change runs from time through the interpolator to the transform. The last key then
    // applies and (1, 0, 0) lands on (0, 1, 0).
    time->setValue(1);
    const CVector3<float> p = CVector3<float>(1, 0, 0).transformCoord(prs->getValue());
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);
}

TEST(PRSTransform, CloneSharesConnectedInputsAndFreezesOwnOnes)
{
    CRefPtr<JValue<CQuaternion<float>>> spin(new JValue<CQuaternion<float>>(aboutZ(halfPi)));
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    prs->connectRotation(spin.get());
    prs->setScale({2, 2, 2});

    CloneMap map;
    CRefPtr<JPRSTransform> copy;
    Brak::cloneObject<JPRSTransform>(prs.get(), copy, &map);
    EXPECT_EQ(copy->getRotationSlot().get(), spin.get());
    EXPECT_TRUE(copy->getRotationSlot().isConnected());
    EXPECT_NE(copy->getScaleSlot().get(), prs->getScaleSlot().get());
    EXPECT_FALSE(copy->getScaleSlot().isConnected());
    EXPECT_EQ(copy->getValue(), prs->getValue());

    // The copy's own scale is independent; the shared rotation is followed by both.
    prs->setScale({3, 3, 3});
    EXPECT_EQ(copy->getScaleSlot().getValueOr({}), CVector3<float>(2, 2, 2));
    // Takes the turn away from both transforms. What is left in the copy is the scale 2 it was
    // cloned with, not the source's later 3.
    spin->setValue(CQuaternion<float>::identity());
    expectNear(copy->getValue(), CMatrix::createScaling({2, 2, 2}));
}

TEST(ConvertTransform3D2D, MovesTheTranslationIntoTheThirdRow)
{
    CRefPtr<JConvertTransform3D2D> convert(new JConvertTransform3D2D(CMatrix::createTranslation({5, 6, 7})));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(convert.get()) % 16, 0u);
    // Translation x and y, 5 and 6, arrive in _31 and _32, while the 7 is dropped.
    EXPECT_EQ(convert->getValue(), CMatrix(1, 0, 0, 0, 0, 1, 0, 0, 5, 6, 1, 0, 0, 0, 0, 1));

    convert->setSource(CMatrix::identity());
    EXPECT_EQ(convert->getValue(), CMatrix::identity());

    // Every element of a general source: _11.._24 kept, _33/_34 dropped.
    const CMatrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    CRefPtr<JValue<CMatrix>> outside(new JValue<CMatrix>(m));
    convert->connectSource(outside.get());
    // Rows 1 and 2 pass through. Row 3 is built from _41, _42 and _44 as 13, 14, 16, 0, and row 4
    // is fixed at 0, 0, 0, 1, so the source's third row and its _43 do not appear.
    EXPECT_EQ(convert->getValue(), CMatrix(1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 16, 0, 0, 0, 0, 1));
    // getSource returns the input matrix, not the converted one.
    EXPECT_EQ(convert->getSource(), m);
    outside->setValue(CMatrix::createTranslation({1, 2, 3}));
    EXPECT_EQ(convert->getValue()._31, 1.0f);
    EXPECT_EQ(convert->getValue()._32, 2.0f);
}

TEST(ConvertTransform3D2D, CloneByTheSlotRule)
{
    CRefPtr<JConvertTransform3D2D> own(new JConvertTransform3D2D(CMatrix::createTranslation({1, 2, 0})));
    CRefPtr<JConvertTransform3D2D> copy;
    Brak::cloneObject<JConvertTransform3D2D>(own.get(), copy, nullptr);
    // A matrix given to the constructor is the converter's own constant, so the copy gets a
    // separate object.
    EXPECT_NE(copy->getSourceSlot().get(), own->getSourceSlot().get());
    EXPECT_FALSE(copy->getSourceSlot().isConnected());
    EXPECT_EQ(copy->getValue(), own->getValue());

    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    own->connectSource(prs.get());
    // The source is connected now, so the new copy shares it, even without a map.
    Brak::cloneObject<JConvertTransform3D2D>(own.get(), copy, nullptr);
    EXPECT_EQ(copy->getSourceSlot().get(), prs.get());
    EXPECT_TRUE(copy->getSourceSlot().isConnected());
}

} // namespace
