/*
 * Tests keyframe paths, which give a value for a time, and interpolators driven by an alpha. A
 * path looks up the key at or before the time and blends towards the next one by the fraction f
 * between their times; the value type decides whether that is linear, spherical, a step or a
 * rounded whole number. JPathInterpolator passes its alpha to the path as the time and keeps the
 * result. It hears of changes to the alpha but not to the keys, so a changed key shows up after
 * the next change of alpha.
 */
#include "TestValues.h"

#include "engine/core/values/Interpolator.h"
#include "engine/core/values/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Brak::CloneMap;
using Brak::CQuaternion;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::CVector4;
using Brak::JInterpolator;
using Brak::JPath;
using Brak::JPathInterpolator;
using Brak::JValue;

namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();

template <class T>
CRefPtr<JPath<T>> makePath(std::initializer_list<Brak::CPathKey<T>> keys)
{
    return new JPath<T>(keys.begin(), keys.size());
}

TEST(Path, FindKey)
{
    auto path = makePath<float>({{0, 10}, {1, 20}, {2, 30}, {3, 40}});
    struct Case {
        float t;
        int key; // -1: none
    } cases[] = {{-1, -1}, {0, 0}, {0.5f, 0}, {1, 1}, {1.5f, 1}, {2.999f, 2}, {3, 3}, {10, 3}, {nan, 1}};
    // The key found is the last one not later than t, so 2.999 gives key 2 and 10 stays on key 3.
    // NaN compares false with the key times, and the search ends on an inner key, index 1 of these
    // four.
    for (const Case& c : cases) {
        const auto* key = path->findKey(c.t);
        // findKey returns a pointer into the key array, so its distance from the start is the
        // index.
        const int index = key ? static_cast<int>(key - path->getKeys().data()) : -1;
        EXPECT_EQ(index, c.key) << "t = " << c.t;
    }
    EXPECT_EQ(JPath<float>().findKey(0), nullptr);
}

TEST(Path, FloatValues)
{
    // A repeated key time makes a jump: t = 2 still gives 20, but t = 3 lies halfway between the
    // second key at 2 and the key at 4, so it gives 50 + 0.5 * (40 - 50) = 45.
    auto path = makePath<float>({{1, 10}, {2, 20}, {2, 50}, {4, 40}});
    struct Case {
        float t, value;
    } cases[] = {
        {0, 10},    // before the first key: the first key's value
        {1, 10},    // exact first key
        {1.25f, 12.5f},
        {2, 20},    // equal key times: f = 0, the earlier key
        {3, 45},
        {4, 40},    // the last key
        {100, 40},  // held after the end
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(path->getValueAt(c.t), c.value) << "t = " << c.t;

    EXPECT_EQ(JPath<float>().getValueAt(1), 0.0f) << "an empty path gives the default";
    // A single key has no next one to blend with and is held for later times.
    EXPECT_EQ(makePath<float>({{1, 7}})->getValueAt(5), 7.0f);
}

TEST(Path, DwordPathBlendsTheWholeNumber)
{
    // 0xFF102031 needs all 32 bits, as its top and bottom bits are both set; a float with its
    // 24-bit mantissa could not hold it.
    auto path = makePath<DWORD>({{0, 0xFF000000u}, {1, 0xFF102031u}, {2, 0x00FF0000u}, {3, 0u}, {4, 1u}});
    EXPECT_EQ(path->getValueAt(1), 0xFF102031u) << "exact on an inner key, all 32 bits";
    // Half of 0x00FF0000: the lowest bit of FF carries down into the next byte as 80, which a
    // blend of separate bytes could not produce.
    EXPECT_EQ(path->getValueAt(2.5f), 0x007F8000u) << "one number, not per byte";
    EXPECT_EQ(path->getValueAt(3.5f), 0u) << "half to even";
    // Half of 0x102031 lies midway between 0x81018 and 0x81019, and the even one is taken.
    EXPECT_EQ(path->getValueAt(0.5f), 0xFF081018u) << "(0xFF000000 + 0xFF102031) / 2, half to even";
    EXPECT_EQ(path->getValueAt(nan), 0x00FF0000u) << "NaN lands on the middle key, f is not used";
}

TEST(Path, BoolPathStepsAndBoolInterpolatorSwitchesAtHalf)
{
    // A key's value holds until the time of the next key, so 0.99 is still false and 1.99 still
    // true. After the end the last key stays.
    auto path = makePath<bool>({{0, false}, {1, true}, {2, false}});
    EXPECT_FALSE(path->getValueAt(0.99f));
    EXPECT_TRUE(path->getValueAt(1));
    EXPECT_TRUE(path->getValueAt(1.99f));
    EXPECT_FALSE(path->getValueAt(5));

    CRefPtr<JValue<float>> alpha(new JValue<float>(0));
    // Without given ends the interpolator goes from false to true. It is true from alpha 0.5
    // upwards, so 3 gives true, while NaN fails the comparison and gives false.
    CRefPtr<JInterpolator<bool>> flag(new JInterpolator<bool>(alpha.get()));
    for (auto [a, expected] : {std::pair{0.49f, false}, {0.5f, true}, {3.0f, true}, {nan, false}, {-1.0f, false}}) {
        alpha->setValue(a);
        EXPECT_EQ(flag->getValue(), expected) << "alpha = " << a;
    }
}

TEST(Path, VectorPathsAreLinearAndQuaternionPathsSpherical)
{
    // Halfway from no turn to a half turn about z is a quarter turn. Its quaternion holds the sine
    // and cosine of half that angle, 45 degrees, both sqrt(0.5) = 0.7071.
    const float h = std::sqrt(0.5f);
    auto vec4 = makePath<CVector4<float>>({{0, {0, 0, 0, 1}}, {1, {0, 0, 1, 0}}});
    auto quat = makePath<CQuaternion<float>>({{0, {0, 0, 0, 1}}, {1, {0, 0, 1, 0}}});
    auto vec3 = makePath<CVector3<float>>({{0, {0, 0, 0}}, {2, {2, 4, 6}}});

    // The linear blend has length 0.7071, not 1, so it would not do as a rotation.
    const CVector4<float> v = vec4->getValueAt(0.5f);
    EXPECT_FLOAT_EQ(v.z, 0.5f);
    EXPECT_FLOAT_EQ(v.w, 0.5f);
    const CQuaternion<float> q = quat->getValueAt(0.5f);
    EXPECT_NEAR(q.z, h, 1e-6);
    EXPECT_NEAR(q.w, h, 1e-6);
    EXPECT_EQ(vec3->getValueAt(1), CVector3<float>(1, 2, 3));

    // The CVector4 interpolator slerps (its ends are quaternions).
    CRefPtr<JValue<float>> alpha(new JValue<float>(0.5f));
    CRefPtr<JInterpolator<CVector4<float>>> spin(
        new JInterpolator<CVector4<float>>(alpha.get(), {0, 0, 0, 1}, {0, 0, 1, 0}));
    EXPECT_NEAR(spin->getValue().z, h, 1e-6);
    CRefPtr<JInterpolator<CVector3<float>>> move(
        new JInterpolator<CVector3<float>>(alpha.get(), {1, 1, 1}, {3, 5, 7}));
    EXPECT_EQ(move->getValue(), CVector3<float>(2, 3, 4));
    alpha->setValue(1);
    EXPECT_EQ(move->getValue(), CVector3<float>(3, 5, 7));
}

TEST(PathInterpolator, FollowsItsAlphaButNotItsKeys)
{
    auto path = makePath<float>({{0, 0}, {10, 100}});
    CRefPtr<JValue<float>> time(new JValue<float>(5));
    CRefPtr<JPathInterpolator<float>> follower(new JPathInterpolator<float>(time.get(), path.get()));
    EXPECT_FLOAT_EQ(follower->getValue(), 50);
    time->setValue(7);
    EXPECT_FLOAT_EQ(follower->getValue(), 70);

    path->changeKeys()[1].value = 200;
    EXPECT_TRUE(follower->isValid()) << "paths tell nobody";
    EXPECT_FLOAT_EQ(follower->getValue(), 70);
    // Setting the same 7 again still marks the follower out of date, and the new read gives 0.7 *
    // 200 = 140.
    time->setValue(7);
    EXPECT_FLOAT_EQ(follower->getValue(), 140);
}

TEST(PathInterpolator, DefaultReadsAsEmptyPathAndSettersFollowTheSlotRules)
{
    CRefPtr<JPathInterpolator<float>> follower(new JPathInterpolator<float>);
    EXPECT_FALSE(follower->isAlphaConnected());
    EXPECT_EQ(follower->getValue(), 0.0f);

    auto path = makePath<float>({{0, 0}, {1, 10}});
    follower->setPath(path.get()); // marks changed
    EXPECT_FLOAT_EQ(follower->getValue(), 0);
    // The read above registered the follower with its inputs again, which ends the invalid state.
    EXPECT_FALSE(follower->isInvalid());

    // Keeps the first alpha alive after it has been replaced, so that its dependents can be
    // checked below.
    CRefPtr<Brak::JAbstractValue<float>> ownAlpha(follower->getAlpha());
    // The number goes into the existing alpha object, so the registration stands and the value
    // becomes 0.5 * 10 = 5.
    follower->setAlpha(0.5f); // store only
    EXPECT_EQ(follower->getAlpha(), ownAlpha);
    EXPECT_FALSE(follower->isInvalid()) << "no structural change";
    EXPECT_FLOAT_EQ(follower->getValue(), 5);

    CRefPtr<JValue<float>> time(new JValue<float>(0.25f));
    follower->connectAlpha(time.get());
    EXPECT_TRUE(follower->isInvalid());
    EXPECT_FLOAT_EQ(follower->getValue(), 2.5f);
    EXPECT_TRUE(ownAlpha->getValueDependents().empty()) << "left the old alpha";

    // Must not write into time, which belongs to someone else; the follower gets an alpha of its
    // own instead.
    follower->setAlpha(1); // replaces the connection
    EXPECT_FALSE(follower->isAlphaConnected());
    EXPECT_FLOAT_EQ(time->getValue(), 0.25f);
    EXPECT_FLOAT_EQ(follower->getValue(), 10);

    follower->connectAlpha(nullptr); // empty alpha reads as 0
    EXPECT_FLOAT_EQ(follower->getValue(), 0);
}

TEST(PathInterpolator, CloneFreezesAnOwnAlphaAndSharesAConnectedOne)
{
    auto path = makePath<float>({{0, 0}, {1, 10}});
    CRefPtr<JValue<float>> time(new JValue<float>(0.5f));
    CRefPtr<JPathInterpolator<float>> connected(new JPathInterpolator<float>(time.get(), path.get()));
    CRefPtr<JPathInterpolator<float>> own(new JPathInterpolator<float>);
    own->setPath(path.get());
    own->setAlpha(0.3f);
    // Makes the source valid, so that the check on the copy shows that validity is not taken over.
    connected->getValue();

    CloneMap map;
    CRefPtr<JPathInterpolator<float>> connectedCopy, ownCopy;
    Brak::cloneObject<JPathInterpolator<float>>(connected.get(), connectedCopy, &map);
    Brak::cloneObject<JPathInterpolator<float>>(own.get(), ownCopy, &map);

    EXPECT_FALSE(connectedCopy->isValid());
    EXPECT_EQ(connectedCopy->getAlpha(), time.get());
    EXPECT_EQ(connectedCopy->getPath(), path.get());
    EXPECT_FLOAT_EQ(connectedCopy->getValue(), 5);
    time->setValue(1);
    EXPECT_FLOAT_EQ(connectedCopy->getValue(), 10) << "follows the same alpha";

    EXPECT_FALSE(ownCopy->isAlphaConnected());
    EXPECT_NE(ownCopy->getAlpha(), own->getAlpha());
    // The copy stays at 0.3 * 10 = 3, because its alpha is a separate object.
    own->setAlpha(0.9f);
    EXPECT_FLOAT_EQ(ownCopy->getValue(), 3) << "frozen at the source's alpha";
}

} // namespace
