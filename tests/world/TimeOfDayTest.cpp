// The horizon's time of day without a device: the weight and the blend,
// angles outside 0..pi, the sun matrix, night, stars and moon, the sky
// colour, the far-plane projection, the cloud materials' colour, one update
// per change, the sun light values and the script members.
#include "world/TimeOfDayFixture.h"

#include "core/script/ScriptCall.h"
#include "engine/world/sky/SkyImages.h"
#include "engine/world/sky/SunLight.h"

#include <cmath>
#include <string>

using namespace Brak;
using timeofdaytest::pi;
using Colour = CVector3<float>;

namespace {

constexpr float byte = 1.0f / 255.0f;

// The base classes are constructed before the member horizon, so the weather file is already
// written when makeSky runs. TearDown resets the render core while horizon still exists, because
// the fixture is destroyed after it.
class TimeOfDay : public ::testing::Test, public timeofdaytest::TimeOfDayFiles {
protected:
    void TearDown() override { resetRenderCore(); }

    // The result refers to the state the horizon keeps, so the next call changes what an earlier
    // reference shows. A test that compares two moments has to copy the first. The moon angle
    // isn't touched here.
    const CTimeOfDay& stateAt(float angle, const char* weather = "linear")
    {
        horizon->setWeather(weather);
        horizon->setSunAngle(angle);
        horizon->updateTimeOfDay();
        return horizon->getTimeOfDay();
    }

    CRefPtr<JHorizon> horizon = makeSky();
};

// The tolerance covers float blending. The text in what names the case, since the line reported on
// failure is in this helper and not in the calling loop.
void expectColour(const Colour& c, float r, float g, float b, const std::string& what)
{
    EXPECT_NEAR(c.x, r, 1e-5f) << what;
    EXPECT_NEAR(c.y, g, 1e-5f) << what;
    EXPECT_NEAR(c.z, b, 1e-5f) << what;
}

} // namespace

TEST_F(TimeOfDay, WeightAndBlendOverTheDay)
{
    struct Case {
        float angle;
        float power1;
        float power2;
    };
    // Up to the horizon the values fit 1 - (angle / (pi / 2))^power: at 45 degrees, power 2 gives
    // 1 - 0.25 = 0.75. The night half isn't a mirror image of that at power 2, where 135 degrees
    // expects -0.9375.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f},
        {pi / 4, 0.5f, 0.75f},
        {pi / 2, 0.0f, 0.0f},
        {3 * pi / 4, -0.5f, -0.9375f},
        {pi, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(timeOfDayFactor(c.angle, 1.0f), c.power1, 1e-6f) << c.angle;
        EXPECT_NEAR(timeOfDayFactor(c.angle, 2.0f), c.power2, 1e-6f) << c.angle;
    }
    // Exactly on the horizon both halves give 0.
    EXPECT_EQ(timeOfDayFactor(1.5707964f, 2.0f), 0.0f);
    // This literal rounds to the float just below the one used in the line above, so it falls on
    // the day side of the horizon. The result must approach 0 there without a jump.
    EXPECT_NEAR(timeOfDayFactor(1.5707963f, 2.0f), 0.0f, 1e-6f);

    // Day, Sunset and Night in turn; between them, the mix.
    struct Blend {
        float angle;
        Colour haze;
        float size;
    };
    // The factor is 1 at Day, 0 at Sunset and -1 at Night, and its size is the share of the outer
    // colour. At 45 degrees it is 0.5, so red and green are mixed equally and the size is halfway
    // between 1 and 2.
    const Blend blends[] = {
        {0.0f, {1, 0, 0}, 1.0f},
        {pi / 4, {0.5f, 0.5f, 0}, 1.5f},
        {pi / 2, {0, 1, 0}, 2.0f},
        {3 * pi / 4, {0, 0.5f, 0.5f}, 2.5f},
        {pi, {0, 0, 1}, 3.0f},
    };
    for (const Blend& b : blends) {
        const CTimeOfDay& s = stateAt(b.angle);
        const std::string what = "angle " + std::to_string(b.angle);
        expectColour(s.blendedHazeColor, b.haze.x, b.haze.y, b.haze.z, what);
        // Sky, sun, cloud and ambient are the haze colour scaled by 0.4, 0.8, 0.6 and 0.2. As the
        // factors differ, a mix-up among these four fields would show.
        expectColour(s.blendedSkyColor, 0.4f * b.haze.x, 0.4f * b.haze.y, 0.4f * b.haze.z, what);
        expectColour(s.blendedSunColor, 0.8f * b.haze.x, 0.8f * b.haze.y, 0.8f * b.haze.z, what);
        expectColour(s.blendedSunDiskColor, b.haze.x, b.haze.y, b.haze.z, what);
        expectColour(s.blendedCloudColor, 0.6f * b.haze.x, 0.6f * b.haze.y, 0.6f * b.haze.z, what);
        expectColour(s.blendedAmbientLight, 0.2f * b.haze.x, 0.2f * b.haze.y, 0.2f * b.haze.z, what);
        expectColour(s.blendedSunLight, b.haze.x, b.haze.y, b.haze.z, what);
        // The weather's size is in degrees and the blended one in radians, so 1.5 at 45 degrees
        // becomes about 0.0262.
        EXPECT_NEAR(s.blendedSunSize, b.size * pi / 180, 1e-6f) << what;
        EXPECT_EQ(s.hazePower, 1.0f);
        // blendByTimeOfDay uses the time set by the last update, so it must agree with the stored
        // haze colour as long as the angle hasn't changed since stateAt.
        const Colour direct = horizon->blendByTimeOfDay(horizon->getWeather()->hazeColor);
        expectColour(direct, b.haze.x, b.haze.y, b.haze.z, what + " through blendByTimeOfDay");
    }
    // Power 2 at 45 degrees: t = 0.75.
    expectColour(stateAt(pi / 4, "square").blendedHazeColor, 0.75f, 0.25f, 0, "square");
}

TEST_F(TimeOfDay, AnglesOutsideTheHalfTurnKeepTheirSizeNotTheirSide)
{
    // The moon hides stars near its elevation. Its angle is fixed so that the star lists compared
    // below differ by nothing but the sun angle.
    horizon->setMoonAngle(0.5f);
    // 0.6 is a day angle and 2.6, about 149 degrees, a night angle, so both halves of the blend
    // are covered and the star comparison has stars to look at.
    for (const float base : {0.6f, 2.6f}) {
        // This must be a copy: stateAt returns the horizon's own state, and with a reference the
        // loop would compare that state with itself.
        const CTimeOfDay reference = stateAt(base);
        for (float angle : {-base, 2 * pi - base, base + 2 * pi, -base - 4 * pi}) {
            const CTimeOfDay& s = stateAt(angle);
            const std::string what = "angle " + std::to_string(angle);
            EXPECT_FALSE(std::isnan(s.t)) << what;
            EXPECT_NEAR(s.t, reference.t, 1e-5f) << what;
            expectColour(s.blendedHazeColor, reference.blendedHazeColor.x, reference.blendedHazeColor.y,
                reference.blendedHazeColor.z, what);
            expectColour(s.blendedSunLight, reference.blendedSunLight.x, reference.blendedSunLight.y,
                reference.blendedSunLight.z, what);
            EXPECT_NEAR(s.blendedSunSize, reference.blendedSunSize, 1e-6f) << what;
            EXPECT_NEAR(s.nightFactor, reference.nightFactor, 1e-5f) << what;
            EXPECT_EQ(s.moonColour, reference.moonColour) << what;
            // The sizes are asserted before the loop indexes both lists, since a shorter reference
            // list would be read past its end.
            ASSERT_EQ(s.visibleStars.size(), reference.visibleStars.size()) << what;
            for (std::size_t i = 0; i < s.visibleStars.size(); ++i)
                EXPECT_NEAR(s.visibleStars[i].brightness, reference.visibleStars[i].brightness, 1e-5f) << what;
        }
    }
    // The sun matrix keeps the angle itself: -2.6 is on the other side.
    const CMatrix sun = stateAt(2.6f).sunMatrix;
    const CMatrix mirrored = stateAt(-2.6f).sunMatrix;
    // The light's x is the sine of the angle and its y the negated cosine. A change of sign flips
    // the sine and leaves the cosine: about 0.516 becomes -0.516, while y stays near 0.857.
    EXPECT_NEAR(mirrored._31, -sun._31, 1e-6f);
    EXPECT_NEAR(mirrored._32, sun._32, 1e-6f);
    EXPECT_EQ(angleFromZenith(-0.6f), 0.6f);
    EXPECT_NEAR(angleFromZenith(2 * pi - 0.6f), 0.6f, 1e-6f);
    // A half turn is the largest distance from the zenith and must come back unchanged, not
    // wrapped to 0 or made negative.
    EXPECT_EQ(angleFromZenith(pi), pi);
}

TEST_F(TimeOfDay, AnAngleThatIsNoNumberPacksNoColour)
{
    // A script may set any float; the packed colours stay bytes.
    horizon->setMoonAngle(0.5f);
    // The sine of an infinity is NaN, and converting NaN to an integer is undefined in C++. The
    // colour expected here is the one the moon has by day, with alpha 0.
    for (const float angle : {NAN, INFINITY, -INFINITY}) {
        const CTimeOfDay& s = stateAt(angle);
        EXPECT_EQ(s.moonColour, 0x00FFE5B2u) << angle;
    }
}

TEST_F(TimeOfDay, SunMatrixPointsTheLightAlongItsZAxis)
{
    // The third matrix row is where the local z axis ends up when vectors are rows. The cases fit
    // (sin angle, -cos angle, 0): a sun at the zenith shines straight down, and one at pi / 2
    // shines along +x.
    const struct {
        float angle;
        float x, y;
    } cases[] = {{0.0f, 0, -1}, {pi / 2, 1, 0}, {pi, 0, 1}, {-pi / 2, -1, 0}};
    for (const auto& c : cases) {
        const CMatrix& m = stateAt(c.angle).sunMatrix;
        EXPECT_NEAR(m._31, c.x, 1e-6f) << c.angle;
        EXPECT_NEAR(m._32, c.y, 1e-6f) << c.angle;
        EXPECT_NEAR(m._33, 0.0f, 1e-6f) << c.angle;
        EXPECT_NEAR(m._41, 0.0f, 0.0f);
    }
}

TEST_F(TimeOfDay, NightBringsStarsAndMoonOutsideTheMoonStrips)
{
    horizon->setMoonAngle(0.5f); // 28.65 degrees: the elevation strip 26.65..30.65
    struct Case {
        float degrees;
        float night;
        float s;
        D3DCOLOR moon;
        std::size_t stars;
    };
    // The night factor rises evenly from 75 to 105 degrees, so 90 gives 15 / 30 = 0.5. The star
    // scale fits 0.1 times its square, 0.025, and the moon's alpha fits 255 times its square,
    // 63.75, which rounds to 0x40.
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0x00FFE5B2, 0},
        {74.9f, 0.0f, 0.0f, 0x00FFE5B2, 0},
        {90.0f, 0.5f, 0.025f, 0x40FFE5B2, 3},
        {105.0f, 1.0f, 0.1f, 0xFFFFE5B2, 3},
        {180.0f, 1.0f, 0.1f, 0xFFFFE5B2, 3},
    };
    for (const Case& c : cases) {
        const CTimeOfDay& s = stateAt(c.degrees * pi / 180);
        EXPECT_NEAR(s.nightFactor, c.night, 1e-4f) << c.degrees;
        EXPECT_NEAR(s.starScale, c.s, 1e-5f) << c.degrees;
        EXPECT_EQ(s.moonColour, c.moon) << c.degrees;
        EXPECT_EQ(s.visibleStars.size(), c.stars) << c.degrees;
    }
    // At full night: 200/20, 182.1/20 and 90/30.7 shine; 180 and 181.9 lie
    // in the azimuth strip, 90/26.7 in the elevation strip, 90/-10 below the
    // horizon, the faint one under the threshold.
    const CTimeOfDay& s = stateAt(pi);
    // The size is asserted because the brightness check below indexes the list. The search loop
    // compares each expected star with the whole list, so the order doesn't matter to it.
    ASSERT_EQ(s.visibleStars.size(), 3u);
    const float expected[][2] = {{200, 20}, {182.1f, 20}, {90, 30.7f}};
    for (const auto& e : expected) {
        bool found = false;
        for (const CTimeOfDay::CStar& star : s.visibleStars)
            found = found || (std::fabs(star.azimuth - e[0] * pi / 180) < 1e-5f &&
                                 std::fabs(star.elevation - e[1] * pi / 180) < 1e-5f);
        EXPECT_TRUE(found) << e[0] << " " << e[1];
    }
    // Brightness: sqrt(4) x m^2 x s x 25, m the largest channel of the
    // disc colour blended for the star's elevation (t' = 1 - 70/90 at 20
    // degrees, so the Sunset green dominates).
    const float m = 7.0f / 9.0f;
    EXPECT_NEAR(s.visibleStars[0].brightness, 2.0f * m * m * 0.1f * 25.0f, 1e-4f);

    // With the moon at its usual 170 degrees no star is near its elevation.
    horizon->setMoonAngle(2.9670596f);
    // The star at 90/26.7 comes back and makes four. Those at azimuth 180 and 181.9 stay hidden,
    // as the azimuth strip doesn't move with the moon's angle.
    EXPECT_EQ(stateAt(pi).visibleStars.size(), 4u);
}

TEST_F(TimeOfDay, SkyColourBetweenHazeSkyAndSun)
{
    // The return value isn't needed: the call puts the horizon at noon in the "linear" weather,
    // the state skyColorAt then reads.
    stateAt(0.0f);
    // Haze 1, sky 0.4, sun 0.8 (red); sun power 3, haze power 1.
    const struct {
        float theta, gamma, red;
    } cases[] = {
        {0.0f, 0.0f, 0.8f},
        {pi / 2, pi, 0.9f},
        {pi / 4, pi / 2, 0.75625f},
        {95 * pi / 180, 0.0f, 0.8f},
        {pi, pi, 0.9f},
    };
    for (const auto& c : cases)
        expectColour(horizon->skyColorAt(c.theta, c.gamma), c.red, 0, 0,
            std::to_string(c.theta) + ", " + std::to_string(c.gamma));
}

TEST(FarPlaneProjection, ZColumnFollowsW)
{
    const CMatrix p = CMatrix::perspectiveFovLH(pi / 2, 4.0f / 3.0f, 1.0f, 1000.0f);
    // In an ordinary perspective matrix three of the four w entries are 0 and would hide a wrong
    // source element. The altered copy makes them nonzero, so each row of the z column is really
    // checked.
    CMatrix odd = p;
    odd._14 = 0.5f;
    odd._24 = -0.25f;
    odd._44 = 2.0f;
    for (const CMatrix& m : {p, odd}) {
        // With z a fixed multiple of w, the division by w gives a depth of 0.99998474 wherever the
        // vertex lies: just in front of the far plane and not clipped by it.
        const CMatrix f = farPlaneProjection(m);
        EXPECT_EQ(f._13, m._14 * 0.99998474f);
        EXPECT_EQ(f._23, m._24 * 0.99998474f);
        EXPECT_EQ(f._33, m._34 * 0.99998474f);
        EXPECT_EQ(f._43, m._44 * 0.99998474f + 1e-37f);
        // The indices left out, 2, 6, 10 and 14, are the z column. The other twelve elements must
        // pass through unchanged, so the picture's position on the screen stays the same.
        for (int i : {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15})
            EXPECT_EQ(f.m[i / 4][i % 4], m.m[i / 4][i % 4]) << i;
    }
    // Here _44 is 0, so the tiny term is the whole value. Beside a product near 2, as in the
    // altered matrix, it is too small for a float to keep.
    EXPECT_EQ(farPlaneProjection(p)._43, 1e-37f);
}

TEST_F(TimeOfDay, CloudMaterialsTakeTheBlendedCloudColour)
{
    const CTimeOfDay& s = stateAt(pi / 4);
    for (JMaterial2* m : {horizon->getFlatCloudMaterial(), horizon->getPuffMaterial()}) {
        ASSERT_NE(m, nullptr);
        // At 45 degrees the colour is 0.6 x (0.5, 0.5, 0) = (0.3, 0.3, 0). The comparison is exact
        // because the material must hold the very values of the blended state, with alpha 1.
        const CVector4<float> v = m->getVectorParameters().at("ambientAndDiffuse").get()->getValue();
        EXPECT_EQ(v, CVector4<float>(s.blendedCloudColor.x, s.blendedCloudColor.y, s.blendedCloudColor.z, 1.0f));
    }
}

TEST_F(TimeOfDay, OneUpdatePerChange)
{
    horizon->setWeather("linear");
    CRefPtr<JSunLight> light(new JSunLight(horizon.get()));
    // One round asks for the state in each way the light and the horizon offer: ten direct updates
    // and four light values. All of them have to share a single recomputation.
    const auto reads = [&] {
        for (int i = 0; i < 10; ++i)
            horizon->updateTimeOfDay();
        light->getDiffuse();
        light->getAmbient();
        light->getSpecular();
        light->getTransformSlot().getValuePtr();
    };
    reads();
    // The count is copied as a number, since the state it comes from changes with the next update.
    const unsigned first = horizon->getTimeOfDay().updates;
    EXPECT_EQ(first, 1u);
    reads();
    EXPECT_EQ(horizon->getTimeOfDay().updates, first);
    // The setter alone must not be enough to satisfy the next round: the first read after it
    // recomputes, and the remaining reads find the state up to date.
    horizon->setSunAngle(1.0f);
    reads();
    EXPECT_EQ(horizon->getTimeOfDay().updates, first + 1);
    horizon->setWeather("square");
    reads();
    EXPECT_EQ(horizon->getTimeOfDay().updates, first + 2);
}

TEST_F(TimeOfDay, SunLightFollowsTheSky)
{
    horizon->setWeather("linear");
    horizon->setSunAngle(1.0f);
    CRefPtr<JSunLight> light(new JSunLight(horizon.get()));
    auto* colour = dynamic_cast<JSunLightColor*>(light->getDiffuseSlot().get());
    ASSERT_NE(colour, nullptr);
    // The sun is high enough at 1.0 for a highlight, so the specular slot holds the same object as
    // the diffuse one and both follow a single colour.
    EXPECT_EQ(light->getSpecularSlot().get(), colour);
    EXPECT_TRUE(light->getSpecularSlot().isConnected());
    EXPECT_NE(dynamic_cast<JSkyLightColor*>(light->getAmbientSlot().get()), nullptr);
    auto* direction = dynamic_cast<JSunLightDirection*>(light->getTransformSlot().get());
    ASSERT_NE(direction, nullptr);
    EXPECT_EQ(colour->getHorizon(), horizon.get());

    // There is no updateTimeOfDay call from here on. The light's getters have to notice the new
    // angle themselves and bring the sky up to date.
    horizon->setSunAngle(pi / 2);
    // Sunset: green light, green ambient, the light along +x.
    expectColour(*light->getDiffuse(), 0, 1, 0, "diffuse");
    expectColour(*light->getAmbient(), 0, 0.2f, 0, "ambient");
    const CMatrix* m = light->getTransformSlot().getValuePtr();
    EXPECT_NEAR(m->_31, 1.0f, 1e-6f);
    EXPECT_NEAR(m->_32, 0.0f, 1e-6f);
    // Straight down at noon, without any refresh.
    horizon->setSunAngle(0.0f);
    // The pointer is fetched again because the slot's getter is what triggers the update; the old
    // pointer alone wouldn't ask for a new value.
    m = light->getTransformSlot().getValuePtr();
    EXPECT_NEAR(m->_31, 0.0f, 1e-6f);
    EXPECT_NEAR(m->_32, -1.0f, 1e-6f);
    expectColour(*light->getDiffuse(), 1, 0, 0, "noon");
    // A new weather shows at the next read.
    horizon->setWeather("white");
    expectColour(*light->getDiffuse(), 1, 1, 1, "white");

    // A hundred weather changes leave each value registered once.
    for (int i = 0; i < 100; ++i) {
        horizon->setWeather(i % 2 ? "linear" : "white");
        light->getDiffuse();
        light->getAmbient();
        light->getTransformSlot().getValuePtr();
    }
    // The three entries are the sun colour, the ambient colour and the direction. The specular
    // slot shares the sun colour and so adds no fourth. Entries that piled up with each change
    // would make the set grow.
    const CDependentSet& registered = static_cast<CDependentObject&>(*horizon).getDependents();
    EXPECT_EQ(registered.size(), 3u);
    EXPECT_EQ(registered.count(colour), 1u);
    EXPECT_EQ(registered.count(direction), 1u);
}

TEST_F(TimeOfDay, SpecularIsChosenOnceAtConstruction)
{
    horizon->setWeather("linear");
    // The limit lies at about 85 degrees from the zenith, between the first two angles. The sign
    // doesn't count, and 2 pi - 0.1 is treated as 0.1, close to the zenith.
    const struct {
        float angle;
        bool kept;
    } cases[] = {{1.4835299f, true}, {1.4835301f, false}, {-1.4835301f, false}, {2 * pi - 0.1f, true}, {pi, false}};
    for (const auto& c : cases) {
        horizon->setSunAngle(c.angle);
        // A new light is needed for each case, because the choice is made from the angle the sun
        // has at this moment.
        CRefPtr<JSunLight> light(new JSunLight(horizon.get()));
        EXPECT_EQ(light->getSpecularSlot().isConnected(), c.kept) << c.angle;
        // The choice never changes with the sun.
        horizon->setSunAngle(c.kept ? pi : 0.0f);
        // By now the sun has moved to the other side of the limit. A kept highlight still shares
        // the diffuse object at midnight, and a dropped one stays unconnected at noon and reads as
        // black.
        if (c.kept) {
            EXPECT_EQ(light->getSpecularSlot().get(), light->getDiffuseSlot().get()) << c.angle;
        } else {
            EXPECT_FALSE(light->getSpecularSlot().isConnected()) << c.angle;
            expectColour(*light->getSpecular(), 0, 0, 0, "black specular");
        }
    }
}

TEST_F(TimeOfDay, SunLightValuesHoldTheSkyAndCloneThroughOneMap)
{
    horizon->setWeather("linear");
    const std::uint32_t before = horizon->getRefCount();
    CRefPtr<JSunLight> light(new JSunLight(horizon.get()));
    // The sun colour, the ambient colour and the direction hold one reference each, which keeps
    // the sky alive for as long as a value may read it.
    EXPECT_EQ(horizon->getRefCount(), before + 3);
    auto* colour = dynamic_cast<JSunLightColor*>(light->getDiffuseSlot().get());
    CloneMap map;
    CRefPtr<JSceneGraphObject> first;
    CRefPtr<JSceneGraphObject> second;
    // The map remembers what has been copied, so the second call returns the first copy. This
    // keeps an object shared by two slots, such as diffuse and specular, shared in the copy as
    // well.
    colour->clone(first, &map);
    colour->clone(second, &map);
    EXPECT_EQ(first.get(), second.get());
    auto* copy = dynamic_cast<JSunLightColor*>(first.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, colour);
    EXPECT_EQ(copy->getHorizon(), horizon.get());
    // No sun angle is set in this test, so the red of Day also shows that a new horizon starts
    // with the sun at the zenith.
    expectColour(copy->getValue(), 1, 0, 0, "the copy reads the sky");
    // The copy holds the sky too, so both pointers, the map and the light must be released before
    // the count can return. copy is a plain pointer and is cleared so that it doesn't outlive its
    // object.
    first = nullptr;
    second = nullptr;
    copy = nullptr;
    map.clear();
    light = nullptr;
    EXPECT_EQ(horizon->getRefCount(), before);
}

TEST_F(TimeOfDay, ScriptMembersReadAndSetTheAngles)
{
    using namespace ScriptTest;
    horizon->setWeather("linear");
    IDispatch* d = horizon->getDispatch();
    horizon->setSunAngle(0.25f);
    horizon->setMoonAngle(2.5f);
    const Answer sun = get(d, u"sunAngle");
    ASSERT_EQ(sun.hr, S_OK);
    EXPECT_EQ(sun.result.vt, VT_R4);
    EXPECT_EQ(sun.result.fltVal, 0.25f);
    // The name is looked up without regard to case. The angles in this test, 0.25, 2.5, 1.5 and
    // 0.75, are exact in binary, so they can be compared for equality after conversion.
    EXPECT_EQ(get(d, u"MOONANGLE").result.fltVal, 2.5f);

    // The member is a float, yet the script may pass a double, or a string that reads as a number.
    // Both are converted before they are stored.
    EXPECT_EQ(put(d, u"sunAngle", _variant_t(1.5)), S_OK);
    EXPECT_EQ(*horizon->getSunAngle(), 1.5f);
    EXPECT_EQ(put(d, u"moonAngle", _variant_t("0.75")), S_OK);
    EXPECT_EQ(*horizon->getMoonAngle(), 0.75f);
    horizon->updateTimeOfDay();
    EXPECT_NEAR(horizon->getTimeOfDay().sunMatrix._31, std::sin(1.5f), 1e-6f);

    // Text that isn't a number must be refused before anything is stored, so the angle from the
    // earlier put is still 1.5.
    EXPECT_EQ(put(d, u"sunAngle", _variant_t("dawn")), DISP_E_BADVARTYPE);
    EXPECT_EQ(*horizon->getSunAngle(), 1.5f);
    const _variant_t v(1.0f);
    // A put takes exactly one value and a get none. Calling the name as a method or assigning by
    // reference counts as an unknown member and not as a wrong argument count.
    EXPECT_EQ(invoke(d, u"sunAngle", DISPATCH_PROPERTYPUT, {v, v}, false).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke(d, u"moonAngle", DISPATCH_PROPERTYPUT, {}, false).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke(d, u"sunAngle", DISPATCH_PROPERTYGET, {v}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke(d, u"sunAngle", DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(invoke(d, u"sunAngle", DISPATCH_PROPERTYPUTREF, {v}, false).hr, DISP_E_MEMBERNOTFOUND);
}

TEST_F(TimeOfDay, PicturesWithoutATextureRaiseAndColoursClampWhenPacked)
{
    horizon->setWeather("linear");
    // This builds the materials and their pictures without a device. The pictures exist, but
    // asking one for its value raises E_POINTER because there is no texture behind it.
    horizon->ensureValid();
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_NE(horizon->getSkyImage(i), nullptr);
        try {
            horizon->getSkyImage(i)->getValue();
            ADD_FAILURE() << i << ": no texture, no picture";
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_POINTER) << i;
        }
    }
    // A new weather rebuilds the materials with new pictures.
    const CRefPtr<JHorizon::TextureComponent> before(horizon->getSkyImage(0));
    horizon->setWeather("square");
    horizon->ensureValid();
    EXPECT_NE(horizon->getSkyImage(0), before.get());

    // Channels round to nearest after scaling by 255: 0.0019 gives 0.48 and packs to 0, 0.002
    // gives 0.51 and packs to 1. Values outside 0..1 and the infinities go to the nearer end, NaN
    // goes to 0, and alpha is 0xFF throughout.
    const struct {
        Colour c;
        std::uint32_t packed;
    } cases[] = {
        {{0, 0.5f, 1}, 0xFF0080FF},
        {{-0.5f, 0, 0}, 0xFF000000},
        {{0, -2, 0}, 0xFF000000},
        {{1.5f, 0, -1e9f}, 0xFFFF0000},
        {{0.0019f, 0.002f, 0.999f}, 0xFF0001FF},
        {{NAN, INFINITY, -INFINITY}, 0xFF00FF00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSkyImageBase::packColour(c.c), c.packed) << std::hex << c.packed;
}
