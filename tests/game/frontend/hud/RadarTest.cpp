// The radar over a fake world: the side rule, the fade, the position on
// the radar, the per-frame pass with its marks, markers and vanishing
// marks, and the turning with the player's heading.
#include "GaugeFixture.h"

#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/Target.h"
#include "game/frontend/widgets/NodesAdditor.h"
#include "game/objects/ground/Building.h"
#include "game/support/FakeAircraft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace gaugetest;
using Radar = JIngameUI::JRadar;

// An empty transform slot reads as the identity, so a node that was never moved compares like one
// placed at the origin.
CMatrix transformOf(Brak::JNode& node)
{
    const CMatrix* m = node.getTransformSlot().getValuePtr();
    return m ? *m : CMatrix::identity();
}

// Returns -1 when the node is no picture sheet or has no "color" value. No real alpha is negative,
// so a missing colour cannot pass for a transparent mark.
float alphaOf(Brak::JNode& node)
{
    auto* sheet = dynamic_cast<Brak::JPictureSheet*>(&node);
    if (!sheet)
        return -1.0f;
    const auto& table = sheet->getMaterial()->getVectorParameters();
    const auto it = table.find("color");
    return it == table.end() || !it->second.get() ? -1.0f : it->second.get()->getValue().w;
}

// A shown pool instance: its name (the prototype's), transform and alpha.
struct Shown {
    std::string name;
    CMatrix m;
    float alpha;
};

// Reads the visible direct children in pool order, which lets the tests index the result. Hidden
// instances stay in the pool and are left out. The entries are copies, so a later update does not
// change a list already taken.
std::vector<Shown> shown(JNodesAdditor& pool)
{
    std::vector<Shown> out;
    for (const auto& child : pool.getChildren())
        if (child->isVisible())
            out.push_back({child->getName(), transformOf(*child), alphaOf(*child)});
    return out;
}

// Each test gets a radar built from the main image and hooked into the HUD, with a camera set and
// the player on Germany's side. Tests fill the world through add() and plain(), then call update()
// and read the pools.
class RadarTest : public GaugeTest {
protected:
    void SetUp() override
    {
        GaugeTest::SetUp();
        useCamera();
        image = mainImage();
        radar = new Radar(*image);
        hud->radar = radar;
        info.side = Country::Germany;
    }
    // The radar, the image and the world's objects are let go before the base fixture takes down
    // what it set up.
    void TearDown() override
    {
        radar = nullptr;
        image = nullptr;
        world.list.clear();
        GaugeTest::TearDown();
    }
    // Puts the object into the world as active and visible. A test that wants another state must
    // set it on the returned pointer afterwards, since add() overwrites lifeState and visible.
    template <class T>
    T* add(T* object, const V3& at, int country, bool main = false)
    {
        object->position = at;
        object->country = countryFrom(country);
        object->maintarget = main;
        object->lifeState = LifeState::Active;
        object->visible = true;
        world.list.emplace_back(object);
        return object;
    }
    gametest::FakeAircraft* plain(const V3& at, int country, bool main = false)
    {
        return add(new gametest::FakeAircraft(), at, country, main);
    }

    CRefPtr<Brak::JScene> image;
    CRefPtr<Radar> radar;
};

TEST_F(RadarTest, SideRuleChoosesTheMark)
{
    struct Case {
        int country;
        bool main;
        int kind;
        const char* mark;
    };
    // The main flag wins over kind 5: country 1 with both gives "our_main", not "home_target".
    // Kind 5 matters only for the player's own side, so country 2 with kind 5 is still a plain
    // "enemy". markFor() names a mark for country 2 too, although update() draws none for it.
    const Case cases[] = {{2, false, 1, "enemy"},     {0, true, 1, "enemy_main"}, {1, false, 1, "our"},
                          {1, true, 1, "our_main"},   {1, false, 5, "home_target"}, {1, true, 5, "our_main"},
                          {2, false, 5, "enemy"},     {1, false, 3, "our"}};
    for (const Case& c : cases) {
        CRefPtr<gametest::FakeAircraft> object(new gametest::FakeAircraft());
        object->country = countryFrom(c.country);
        object->maintarget = c.main;
        object->kind = objectKindFrom(c.kind);
        EXPECT_EQ(radar->markFor(*object, Country::Germany)->getName(), c.mark)
            << c.country << " " << c.main << " " << c.kind;
    }
}

TEST_F(RadarTest, FadeAndPositionTables)
{
    const float r = 2000.0f;
    // Full alpha up to r, then a straight fall to 0.4 at 2.5 r, and no lower beyond that. Halfway,
    // at 1.75 r, it is 1 - 0.6 * 0.5 = 0.7.
    const float fades[][2] = {{0.5f, 1}, {1, 1}, {1.75f, 0.7f}, {2.5f, 0.4f}, {4, 0.4f}};
    for (const auto& f : fades)
        EXPECT_NEAR(Radar::fade(f[0] * r, r), f[1], 1e-6f) << f[0];

    struct Case {
        float range;
        V3 q;
        float x, y;
    };
    // The player's height differs from the targets' in each case, so a distance that took y into
    // account would miss these numbers.
    const V3 p(100, 50, 100);
    const Case cases[] = {
        {2000, V3(100 + 1000, 0, 100), 37.5f, 0},    // half of R to the east: right
        {2000, V3(100, 0, 100 + 1000), 0, -37.5f},   // north: up
        {2000, V3(100 + 3000, 0, 100 - 4000), 45, 60}, // beyond R: on the rim, 75 px
        {1000, V3(100 + 10.2f, 0, 100), 1, 0},       // snapped to a whole pixel
        {0, V3(100 + 1000, 0, 100), 37.5f, 0},       // R 0 counts as 2000
        {-5, V3(100 + 1000, 0, 100), 37.5f, 0},
        {std::numeric_limits<float>::quiet_NaN(), V3(100 + 1000, 0, 100), 37.5f, 0},
    };
    for (const Case& c : cases) {
        // The offset on the radar is distance / range * 75 pixels, so 1000 of 2000 gives 37.5. For
        // (3000, -4000) the length 5000 is cut to the rim and the direction kept: 75 * 3 / 5 = 45
        // and 75 * 4 / 5 = 60. The 10.2 case gives 0.765, which snaps to 1.
        getGameSettings().RadarDist = c.range;
        const CMatrix m = radar->positionOf(c.q, p);
        // Half up is not symmetric: 37.5 becomes 38, but -37.5 becomes -37.
        EXPECT_EQ(m._41, std::floor(c.x + 0.5f)) << c.range << " " << c.q.x << " " << c.q.z;
        EXPECT_EQ(m._42, std::floor(c.y + 0.5f)) << c.range << " " << c.q.x << " " << c.q.z;
    }
}

TEST_F(RadarTest, SkipsUnbornDisabledOwnAndCrashingAircraft)
{
    CRefPtr<gametest::FakeHudAircraft> self(new gametest::FakeHudAircraft());
    add(self.get(), V3(0, 0, 0), 1);
    // The radar knows the player's own aircraft by this pointer. Without it the active aircraft of
    // country 1 would get an "our" mark.
    hud->aircraftInfo = self.get();
    plain(V3(100, 0, 100), 2)->lifeState = LifeState::NotBorn;
    plain(V3(100, 0, 100), 0)->lifeState = LifeState::Disabled;
    add(new gametest::FakeHudAircraft(), V3(100, 0, 100), 0)->crashing = true;
    plain(V3(-100, 0, 0), 0)->lifeState = LifeState::Finished;
    radar->update();
    EXPECT_TRUE(shown(*radar->marks).empty()) << "state 2 has no mark either";
    // The same place and country as the finished aircraft above, but active. The single mark shows
    // that the life state, not the position or side, kept the earlier one off.
    plain(V3(-100, 0, 0), 0);
    radar->update();
    ASSERT_EQ(shown(*radar->marks).size(), 1u);
    EXPECT_EQ(shown(*radar->marks)[0].name, "enemy");
}

TEST_F(RadarTest, MarksCarryTheirOwnAlphaAndTheHomeTargetStaysOpaque)
{
    plain(V3(0, 0, 1000), 0);
    plain(V3(0, 0, 5000), 0);
    // The farthest object of all, so an alpha of 1 for it can only mean that the home target skips
    // the fade.
    add(new gametest::FakeAircraft(), V3(0, 0, 9000), 1)->kind = ObjectKind::Base;
    plain(V3(0, 0, 100), 2);
    plain(V3(0, 0, 100), 1)->visible = false;
    radar->update();
    const auto marks = shown(*radar->marks);
    // Five objects, three marks: country 2 is not drawn at all, and neither is the invisible one,
    // even at distance 100. The marks come in the order the objects were added.
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].name, "enemy");
    EXPECT_EQ(marks[0].alpha, 1.0f);
    EXPECT_EQ(marks[1].name, "enemy");
    EXPECT_NEAR(marks[1].alpha, 0.4f, 1e-6f);
    EXPECT_EQ(marks[2].name, "home_target");
    EXPECT_EQ(marks[2].alpha, 1.0f);
    EXPECT_TRUE(shown(*radar->markers).empty()) << "no enemy aircraft as seen by the HUD";
}

TEST_F(RadarTest, BuildingsOfTheSetBlinkWhateverTheirCountry)
{
    CRefPtr<JBuilding> depot(new JBuilding("depot"));
    add(depot.get(), V3(0, 0, 500), 2);
    // Must follow add(), which makes the object visible. The mark appears all the same, so neither
    // the visible flag nor country 2 holds back this building.
    depot->visible = false;
    world.timeMs = 100;
    radar->update();
    const auto marks = shown(*radar->marks);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].name, "our");
    // The blink is a sine of the world time in ms / 100, moved into 0 to 1. At 100 ms the phase is
    // 1 radian and alpha about 0.92; at 471 ms it is 4.71, close to the low point, and alpha is
    // almost 0.
    EXPECT_NEAR(marks[0].alpha, (std::sin(1.0f) + 1.0f) * 0.5f, 1e-6f);
    world.timeMs = 471;
    radar->update();
    EXPECT_NEAR(shown(*radar->marks)[0].alpha, (std::sin(4.71f) + 1.0f) * 0.5f, 1e-6f);
}

TEST_F(RadarTest, MarkersNeedAimOnAndFollowTheMainFlag)
{
    add(new gametest::FakeHudAircraft(), V3(0, 0, 300), 0, true);
    add(new gametest::FakeHudAircraft(), V3(10, 0, 300), 0, false);
    add(new gametest::FakeHudAircraft(), V3(0, 0, -300), 0, false);  // behind
    add(new gametest::FakeHudAircraft(), V3(0, 0, 300), 1, false);   // ours
    add(new gametest::FakeHudAircraft(), V3(0, 0, 300), 2, true);    // never shown
    CRefPtr<JBuilding> depot(new JBuilding("depot"));
    add(depot.get(), V3(0, 0, 0), 0, true);
    CRefPtr<Brak::JGroup> parts(new Brak::JGroup());
    CRefPtr<Brak::JNode> front(new Brak::JNode(CMatrix::createTranslation(V3(0, 0, 200))));
    CRefPtr<Brak::JNode> back(new Brak::JNode(CMatrix::createTranslation(V3(0, 0, -200))));
    CRefPtr<Brak::JNode> dead(new Brak::JNode(CMatrix::createTranslation(V3(0, 0, 300))));
    // The parts take their place from these nodes, and the front node serves both buildings. One
    // position therefore yields a marker for each of them.
    for (Brak::JNode* n : {front.get(), back.get(), dead.get()}) {
        parts->addChild(n);
        parts->attachChild(*n);
    }
    depot->addCodePart(front.get(), 10.0f);
    depot->addCodePart(back.get(), 10.0f);
    // Life 0 marks the part as destroyed. It lies ahead of the camera, so only its life can keep a
    // marker off it.
    depot->addCodePart(dead.get(), 0.0f);
    CRefPtr<JBuilding> ours(new JBuilding("ours"));
    add(ours.get(), V3(0, 0, 0), 1, true);
    ours->addCodePart(front.get(), 10.0f);

    getGameSettings().AimOn = false;
    radar->update();
    EXPECT_TRUE(shown(*radar->markers).empty());
    // Taken with the aim off, to be compared once it is on: the setting governs the markers' pool
    // and must leave the marks' pool as it was.
    const std::size_t marksWithout = shown(*radar->marks).size();

    getGameSettings().AimOn = true;
    radar->update();
    std::vector<std::string> names;
    for (const Shown& s : shown(*radar->markers))
        names.push_back(s.name);
    // Two enemy aircraft ahead and the front part of each building make four. The aircraft behind,
    // the one on our side, the one of country 2, the part behind and the dead part add nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"target", "target_main", "grnd", "grnd_our"}));
    EXPECT_EQ(shown(*radar->marks).size(), marksWithout) << "radar marks are unaffected";
}

TEST_F(RadarTest, VanishingMarksGrowFadeAndLeave)
{
    // No update() has run in this test, so the pool's usage is started by hand.
    radar->marks->resetUsage();
    CRefPtr<gametest::FakeAircraft> gone(new gametest::FakeAircraft());
    gone->position = V3(0, 0, 1000);
    gone->country = Country::None;
    gone->visible = true;
    CNativeEvent<JGameObject*> disabled;
    radar->hookDisabled(disabled);
    disabled.raise(gone.get());
    gone->country = Country::Britain;
    disabled.raise(gone.get());
    gone->country = Country::Germany;
    gone->visible = false;
    disabled.raise(gone.get());
    gone->visible = true;
    disabled.raise(gone.get());
    // Of the four events only the first and the last count: country None leaves an enemy mark and
    // Germany one of ours. Britain leaves none, and neither does an object that was invisible when
    // it was disabled.
    ASSERT_EQ(radar->vanishing.size(), 2u);
    EXPECT_EQ(radar->vanishing[0].mark->getName(), "enemy_vanish");
    EXPECT_EQ(radar->vanishing[1].mark->getName(), "our_vanish");
    // Only the enemy mark is kept, so each frame below has exactly one mark to check.
    radar->vanishing.pop_back();

    hud->gameTimeStep = 250;
    // Four steps of 250 ms make the full second. Alpha falls evenly while the size grows with the
    // square root: after the first frame t is 0.25, alpha 0.75 and the scale 0.5 * 0.9 + 0.1 =
    // 0.55.
    for (int frame = 1; frame <= 4; ++frame) {
        radar->update();
        const float t = 0.25f * float(frame);
        const auto marks = shown(*radar->marks);
        ASSERT_EQ(marks.size(), 1u) << frame;
        EXPECT_NEAR(marks[0].alpha, 1.0f - t, 1e-6f) << frame;
        const float s = std::sqrt(t) * 0.9f + 0.1f;
        EXPECT_NEAR(marks[0].m._11, s, 1e-5f) << frame;
    }
    // The fourth frame still draws the mark, at alpha 0 and full size, and drops its entry in the
    // same pass. The instance is hidden one update later.
    EXPECT_TRUE(radar->vanishing.empty());
    radar->update();
    EXPECT_TRUE(shown(*radar->marks).empty()) << "unused instances hidden";

    // The hook goes with the radar.
    radar = nullptr;
    // The event is a local and would be gone before TearDown, so the radar is released here, while
    // its handlers can still be counted.
    hud->radar = nullptr;
    EXPECT_EQ(disabled.handlerCount(), 0u);
}

TEST_F(RadarTest, HeadingTurnsPositionsButNotMarks)
{
    const float pi = std::numbers::pi_v<float>;
    // The angle is 0 for north, negative towards east and positive towards west. A nose pointing
    // straight up has no horizontal direction and also gives 0.
    EXPECT_EQ(Radar::headingAngle(V3(0, 0, 1)), 0.0f);
    EXPECT_NEAR(Radar::headingAngle(V3(1, 0, 0)), -pi / 2, 1e-6f);
    EXPECT_EQ(Radar::headingAngle(V3(0, 1, 0)), 0.0f);
    EXPECT_NEAR(Radar::headingAngle(V3(-1, 0, 0)), pi / 2, 1e-6f);

    radar->marks->resetUsage();
    const CMatrix right = CMatrix::createTranslation(V3(10, 0, 0));
    Brak::JNode* mark = radar->marks->add(radar->enemy.get(), &right);
    // rotate() works on marks already in the pool, so they must be placed before it is called.
    radar->rotate(pi / 2);
    const CMatrix m = transformOf(*mark);
    // The exact values depend on snapping after the turn, since a float quarter turn leaves a tiny
    // remainder in x.
    EXPECT_EQ(m._41, 0.0f);
    EXPECT_EQ(m._42, 10.0f) << "below the centre, y down";
    EXPECT_NEAR(m._11, 1.0f, 1e-6f) << "upright";
    EXPECT_NEAR(m._12, 0.0f, 1e-6f) << "upright";
    // Unlike the marks, the compass turns as a picture, about its own centre and without snapping,
    // hence the comparison of all sixteen elements.
    const CMatrix a = rotationAboutPoint(radar->centre, pi / 2), compass = transformOf(*radar->compass);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(compass.m[r][c], a.m[r][c]);

    // The update turns by the nose: east means a quarter turn back.
    info.nose = V3(1, 0, 0);
    plain(V3(1000, 0, 0), 0);
    radar->update();
    const auto marks = shown(*radar->marks);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].m._41, 0.0f);
    // At range 2000 the offset of 37.5 is snapped to 38 before the turn. Turning first would give
    // -37.5, which rounds half up to -37.
    EXPECT_EQ(marks[0].m._42, -38.0f) << "east is ahead: up";
}

TEST_F(RadarTest, ConstructionTakesTheLayersAndPutsTheMarkersPoolInTheImage)
{
    EXPECT_EQ(radar->getChildren()[0]->getName(), "compass");
    EXPECT_EQ(radar->getChildren()[1]->getName(), "zero");
    EXPECT_EQ(radar->getChildren()[2].get(), radar->marks.get());
    // The markers hang on the image rather than on the radar, so they do not turn or move with it,
    // and the radar has to take their pool out itself when it goes.
    EXPECT_EQ(radar->markers->getParent(), image.get());
    // Blinking buildings borrow the "our" prototype, which is why a depot of another country shows
    // up under that name.
    EXPECT_EQ(radar->blinking, radar->our.get());
    EXPECT_EQ(radar->centre.x, 899.5f);
    EXPECT_EQ(radar->centre.y, 639.5f);
    EXPECT_EQ(radar->radius, 75.0f);
    EXPECT_EQ(radar->targetMain->frame->getName(), "target_main");
    EXPECT_EQ(radar->grndOur->frame->getName(), "grnd_our");
    // Counted before the radar is released, as the pool leaves the image at that moment.
    const std::size_t children = image->getChildren().size();
    radar = nullptr;
    hud->radar = nullptr;
    EXPECT_EQ(image->getChildren().size(), children - 1) << "the markers' pool leaves with the radar";
}

} // namespace
