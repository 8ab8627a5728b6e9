// The instrument panel over the demo HUD image: its bars, counters,
// recovering indicator, per-frame filling, bonus counters, sight label and
// countdown, and its failures on a broken image.
#include "GaugeFixture.h"

#include "engine/core/math/Random.h"
#include "engine/core/values/Clock.h"
#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/ProgressBar.h"
#include "game/frontend/hud/SwitchableDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace gaugetest;
using Panel = JIngameUI::JSwitchableDevices;
using C4 = Brak::CVector4<float>;

// Gives -1 in each part when the material has no "color" parameter, a value that equals no colour
// the tests expect.
C4 colourOf(Brak::JPictureSheet& sheet)
{
    const auto& table = sheet.getMaterial()->getVectorParameters();
    const auto it = table.find("color");
    if (it == table.end() || !it->second.get())
        return C4(-1, -1, -1, -1);
    return it->second.get()->getValue();
}

void expectMatrix(const CMatrix& got, const CMatrix& want, const std::string& what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 4e-3f) << what << " [" << r << "][" << c << "]";
}

// An empty transform slot counts as the identity, so a node that was never moved can be compared
// like the others.
CMatrix transformOf(Brak::JNode& node)
{
    const CMatrix* m = node.getTransformSlot().getValuePtr();
    return m ? *m : CMatrix::identity();
}

// Groups have no name, so they appear as "<group>", which lets the order tests cover them too.
std::vector<std::string> childNames(const Brak::JGroup& group)
{
    std::vector<std::string> names;
    for (const auto& child : group.getChildren()) {
        const std::string name = child->getName();
        names.push_back(name.empty() ? "<group>" : name);
    }
    return names;
}

// The panel is built from the demo image and also handed to the HUD, so tests can drive it
// directly or through HUD calls such as setActiveSight() and showMissionTimer().
class PanelTest : public GaugeTest {
protected:
    void build()
    {
        image = mainImage();
        panel = new Panel(*image);
        hud->panel = panel;
    }
    CRefPtr<Brak::JScene> image;
    CRefPtr<Panel> panel;
};

TEST_F(PanelTest, BarShowsRoundedShareOfSegmentsAndClampsBadFractions)
{
    build();
    JIngameUI::JProgressBar& bar = *panel->throttleBar;
    ASSERT_EQ(bar.getSegments().size(), 10u);
    struct Case {
        float f;
        int shown;
    };
    // The count is the fraction times ten, rounded and kept within 0 to 10: 0.44 gives 4 and 0.46
    // gives 5. NaN must be caught before it becomes an int, and shows nothing; infinity fills the
    // bar.
    const Case cases[] = {{0.44f, 4}, {0.46f, 5}, {1.0f, 10}, {0.0f, 0}, {1.3f, 10}, {0.7f, 7}, {-0.2f, 0},
                          {0.46f, 5}, {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 10}};
    for (const Case& c : cases) {
        bar.setFraction(c.f);
        EXPECT_EQ(bar.getShownCount(), c.shown) << c.f;
        // The segments fill from the first one up, so exactly those below the count are visible.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(bar.getSegments()[std::size_t(i)]->isVisible(), i < c.shown) << c.f << " segment " << i;
    }
    // The frame stays shown; the segments are the level layers in order.
    EXPECT_EQ(bar.getSegments()[0]->getName(), "throttle_level_10");
    EXPECT_EQ(bar.getSegments()[9]->getName(), "throttle_level_100");
    EXPECT_EQ(bar.getChildren().back()->getName(), "throttle_frame");
    EXPECT_TRUE(bar.getChildren().back()->isVisible());
}

// A change starts a 500 ms flash that blends from green for a rise, or red for a fall, back to the
// white base colour.
TEST_F(PanelTest, CounterFlashesGreenUpRedDownAndEndsOnTheBase)
{
    CRefPtr<Brak::JPictureSheet> sheet(new Brak::JPictureSheet(nullptr));
    CRefPtr<Brak::JText2D> text(new Brak::JText2D(nullptr, "x", 0xFFFFFFFFu));
    CHudCounter counter;
    counter.attach(text.get(), sheet.get());
    EXPECT_EQ(text->getText(), "0");
    counter.update(16);
    EXPECT_EQ(colourOf(*sheet), C4(1, 1, 1, 1)) << "right after attach: the base colour";

    counter.setValue(5);
    // Lets the first flash run out, so the next one is seen from its start.
    counter.update(500);
    counter.setValue(7);
    EXPECT_EQ(counter.flashColour, C4(0, 1, 0, 1));
    EXPECT_EQ(text->getText(), "7");
    // An update of 0 ms writes the colour without moving the flash on.
    counter.update(0);
    EXPECT_EQ(colourOf(*sheet), C4(0, 1, 0, 1));
    counter.update(250);
    EXPECT_EQ(colourOf(*sheet), C4(0.5f, 1, 0.5f, 1)) << "halfway: the mean";
    // 250 + 300 would be 550; the time stops at 500, so the blend cannot run past the base colour.
    counter.update(300);
    EXPECT_EQ(counter.flashTime, 500);
    EXPECT_EQ(colourOf(*sheet), C4(1, 1, 1, 1)) << "exactly the base at 500 ms";

    counter.setValue(3);
    EXPECT_EQ(counter.flashColour, C4(1, 0, 0, 1));
    counter.update(1);
    counter.update(1000);
    EXPECT_EQ(colourOf(*sheet), C4(1, 1, 1, 1));

    // An arbitrary time serves as a marker: a restarted flash would overwrite it.
    counter.flashTime = 123;
    counter.setValue(3);
    EXPECT_EQ(counter.flashTime, 123) << "the same value does nothing";
    EXPECT_EQ(counter.flashColour, C4(1, 0, 0, 1));
}

// The indicator counts the time since its state last changed. While recovering that time has no
// effect on the alpha; once ready, it fades over 1000 ms and then hides.
TEST_F(PanelTest, RecoveringIndicatorScalesItsBarAndFadesOutWhenReady)
{
    build();
    Panel::JRecoverPgrs& r = *panel->recovering;
    EXPECT_EQ(r.state, Panel::JRecoverPgrs::Ready);
    // It starts as ready with a time far past the 1000 ms fade, so no fade plays at the start.
    EXPECT_EQ(r.stateTime, 10000);
    EXPECT_EQ(r.progressMin.x, 372.0f);
    EXPECT_EQ(r.progressMin.y, 396.0f);

    r.setProgress(0.5f);
    EXPECT_EQ(r.state, Panel::JRecoverPgrs::Recovering);
    EXPECT_EQ(r.stateTime, 0);
    EXPECT_EQ(r.text->getText(), "Recovering");
    // Scaling x about the bar's own corner at (372, 396) keeps its left edge in place while it
    // grows.
    expectMatrix(transformOf(*r.progress), scalingAboutPoint(V3(372, 396, 0), V3(0.5f, 1, 1)), "half");
    r.update(5000);
    EXPECT_TRUE(r.isVisible()) << "no fade while recovering";
    EXPECT_EQ(r.text->getColourSlot().getValueOr(0) >> 24, 255u);

    r.setProgress(1.0f);
    EXPECT_EQ(r.state, Panel::JRecoverPgrs::Ready);
    EXPECT_EQ(r.stateTime, 0);
    EXPECT_EQ(r.text->getText(), "Ready");
    r.update(500);
    EXPECT_TRUE(r.isVisible());
    // Half the fade gives 0.5 x 255 = 127.5, which rounds to the even 128.
    EXPECT_EQ(r.text->getColourSlot().getValueOr(0) >> 24, 128u) << "127.5 to even";
    EXPECT_NEAR(colourOf(static_cast<Brak::JPictureSheet&>(*r.frame)).w, 0.5f, 1e-6f);
    r.update(500);
    EXPECT_FALSE(r.isVisible());
    // Ready again keeps the time running: it stays hidden.
    r.setProgress(1.0f);
    r.update(16);
    // 500 + 500 + 16: a second "ready" does not restart the time, or the hidden indicator would
    // appear again.
    EXPECT_EQ(r.stateTime, 1016);
    EXPECT_FALSE(r.isVisible());
}

// Child order and bonus indexing are fixed here. Bonus groups are added in one order but stored by
// kind, so the two must not be mixed up when a kind is added.
TEST_F(PanelTest, ConstructionOrderAndStartingState)
{
    build();
    EXPECT_EQ(childNames(*panel), (std::vector<std::string>{"<group>", "<group>", "<group>"}));
    EXPECT_EQ(panel->getChildren()[2].get(), panel->recovering.get());
    const std::vector<std::string> full = childNames(*panel->fullPanel);
    EXPECT_EQ(full, (std::vector<std::string>{"ALT", "digits", "KM/H", "speed_alt", "arrow2", "bigarrow4", "arrow4",
                                              "disk", "<group>", "<group>", "life_flash", "ammo", "AB-123", "000",
                                              "gears_frame", "SCORES", "SCORES_text", "<group>", "<group>", "<group>",
                                              "<group>", "mission_frame", "mission_line", "timer1"}));
    EXPECT_EQ(childNames(*panel->lightPanel),
              (std::vector<std::string>{"status", "status_text", "life_text", "life_flash_2", "scores_frame_2",
                                        "SCORES_2", "SCORES_text_2", "<group>", "<group>", "<group>", "<group>",
                                        "mission_frame_2", "mission_line_2", "timer2"}));
    // Created maneuver, supergun, superarm, self-guided; indexed by kind.
    const char* kinds[4] = {"maneuver", "self-guided", "superarm", "supergun"};
    // For each kind, its place in the order of creation. The bonus groups start at child 17 of the
    // full panel, so self-guided, kind 1 but made last, is child 17 + 3 = 20.
    const std::size_t created[4] = {0, 3, 2, 1};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(panel->bonus[k].sheet->getName(), std::string(kinds[k]) + "_frame");
        EXPECT_EQ(panel->lightBonus[k].sheet->getName(), std::string(kinds[k]) + "_frame_2");
        EXPECT_EQ(panel->fullPanel->getChildren()[17 + created[k]].get(), panel->bonusGroups[k].get()) << kinds[k];
        EXPECT_EQ(childNames(*panel->bonusGroups[k]),
                  (std::vector<std::string>{std::string(kinds[k]) + "_frame", std::string(kinds[k]) + "_ico",
                                            std::string(kinds[k]) + "_text"}));
        EXPECT_FALSE(panel->bonusGroups[k]->isVisible());
        EXPECT_FALSE(panel->lightBonusGroups[k]->isVisible());
    }
    EXPECT_EQ(panel->scores.text->getText(), "0");
    EXPECT_EQ(panel->lightScores.text->getText(), "0");
    EXPECT_FALSE(panel->timerText->isVisible());
    EXPECT_FALSE(panel->lightTimerText->isVisible());
    // The dial centre of "speed_alt" (140 x 140 pixels from (20, 610)),
    // where the needles start.
    EXPECT_EQ(panel->dialCentre.x, 89.5f);
    EXPECT_EQ(panel->dialCentre.y, 679.5f);
}

// Feeds readings to the full panel and checks each needle as a rotation about its dial centre, and
// the mission line as a scaling from its base point.
TEST_F(PanelTest, FullPanelFollowsTheReadings)
{
    build();
    panel->setLightPanel(false);
    Panel::CReadings in;
    in.weaponCount = 7;
    in.throttle = 0.44f;
    in.lifePercent = 46;
    in.progress = 1.4f;
    // The angle in radians that 1000 km/h sweeps, 150 degrees. The speed needle stands at (km/h /
    // 1000 - 0.5) x k, so 500 km/h is upright at 0 and 975 is at 0.475 k.
    const float k = 2.6179938f;
    struct Needle {
        float kmh, angle;
    };
    for (const Needle& n : {Needle{0, -0.5f * k}, Needle{500, 0.0f}, Needle{975, 0.475f * k}}) {
        in.speedKmh = n.kmh;
        panel->update(in);
        expectMatrix(transformOf(*panel->needleSpeed), rotationAboutPoint(panel->dialCentre, n.angle),
                     "speed " + std::to_string(n.kmh));
    }
    // The count is padded with blanks to three places.
    EXPECT_EQ(panel->weaponText->getText(), "  7");
    EXPECT_EQ(panel->throttleBar->getShownCount(), 4);
    EXPECT_EQ(panel->lifeBar->getShownCount(), 5);
    expectMatrix(transformOf(*panel->missionLine), CMatrix::identity(), "progress clamped to 1");

    // Seeding twice with the same value lets the test see the random number that the panel will
    // draw next.
    Brak::srand(1);
    const float first = float(Brak::rand());
    Brak::srand(1);
    in.speedKmh = 980;
    panel->update(in);
    // Above 975 km/h the needle no longer follows the speed: it trembles at 975 plus a random part
    // of 20, so 980 shows as something between 975 and 995.
    const float trembled = ((975.0f + 20.0f * first / 32767.0f) * 0.001f - 0.5f) * k;
    expectMatrix(transformOf(*panel->needleSpeed), rotationAboutPoint(panel->dialCentre, trembled), "980 km/h");
    EXPECT_GT(trembled, 0.475f * k);
    EXPECT_LT(trembled, 0.495f * k);

    struct Altitude {
        float metres, small, big;
    };
    // The small needle shows the part within a thousand metres, (0.5 - fraction) x k: 250 m gives
    // 0.25 k, and 12500 m gives 0 just as 1500 m does. The big one shows ten thousands without
    // wrapping: 12500 m gives (0.5 - 1.25) x k = -0.75 k.
    for (const Altitude& a : {Altitude{1500, 0.0f, 0.35f * k}, Altitude{12500, 0.0f, -0.75f * k},
                              Altitude{250, 0.25f * k, 0.475f * k}}) {
        in.altitude = a.metres;
        panel->update(in);
        expectMatrix(transformOf(*panel->needleAltitude), rotationAboutPoint(panel->digitsCentre, a.small),
                     "arrow4 at " + std::to_string(a.metres));
        expectMatrix(transformOf(*panel->needleAltitude10), rotationAboutPoint(panel->digitsCentre, a.big),
                     "bigarrow4 at " + std::to_string(a.metres));
    }
    in.progress = 0.25f;
    panel->update(in);
    expectMatrix(transformOf(*panel->missionLine), scalingAboutPoint(panel->missionLineBase, V3(0.25f, 1, 1)),
                 "a quarter");
}

TEST_F(PanelTest, LightPanelFormatsStatusAndLife)
{
    build();
    // The sight is chosen before the light panel is turned on, and the status line must still name
    // it.
    panel->setActiveSight(2);
    panel->setLightPanel(true);
    EXPECT_FALSE(panel->fullPanel->isVisible());
    EXPECT_TRUE(panel->lightPanel->isVisible());
    Panel::CReadings in;
    in.weaponCount = 7;
    in.throttle = 0.5f;
    in.speedKmh = 512.5f;
    in.altitude = 1499.5f;
    in.lifePercent = 80;
    panel->update(in);
    // Halves round to even: 512.5 becomes 512 and 1499.5 becomes 1500.
    EXPECT_EQ(panel->statusText->getText(), "ROCKETS 7  THR 50%  512 KM/H  ALT 1500");
    EXPECT_EQ(panel->lifeText->getText(), "LIFE 80%");
}

// The formats are plain text handed to the function, so they must not be able to read arguments
// that are not there or grow the result without limit.
TEST(HudFormats, HostileFormatsStayWithinBounds)
{
    const std::string hostile[] = {"%s%s%n", "%d %d %d %d %d %d", "%99999d"};
    for (const std::string& f : hostile) {
        const std::string status = formatStatusText(f, "BOMBS", 3, 0.5f, 300, 1000);
        const std::string life = formatLifeText(f, 50);
        EXPECT_LE(status.size(), 4096u) << f;
        EXPECT_LE(life.size(), 4096u) << f;
    }
    // The first conversion takes the name. The second %s meets a number and %n is not supported,
    // so both stay in the result as text.
    EXPECT_EQ(formatStatusText("%s%s%n", "BOMBS", 3, 0.5f, 300, 1000), "BOMBS%s%n");
    EXPECT_EQ(formatLifeText("%d %d %d %d %d %d", 50), "50 %d %d %d %d %d");
    // A huge field width is cut down, but the text must not be lost altogether.
    EXPECT_FALSE(formatLifeText("%99999d", 5).empty());
}

// A positive count shows the bonus in both panels, and a negative one hides it but is stored. A
// count of 0 only hides the group, so its counter keeps the last value.
TEST_F(PanelTest, BonusCountersAndLifeFlash)
{
    build();
    for (int kind = 0; kind < 4; ++kind) {
        const std::size_t k = std::size_t(kind);
        panel->setCounter(kind, 3);
        EXPECT_TRUE(panel->bonusGroups[k]->isVisible()) << kind;
        EXPECT_TRUE(panel->lightBonusGroups[k]->isVisible()) << kind;
        EXPECT_EQ(panel->bonus[k].text->getText(), "3");
        EXPECT_EQ(panel->lightBonus[k].text->getText(), "3");
        panel->setCounter(kind, -2);
        EXPECT_FALSE(panel->bonusGroups[k]->isVisible()) << kind;
        EXPECT_EQ(panel->bonus[k].value, -2);
        panel->setCounter(kind, 0);
        EXPECT_FALSE(panel->lightBonusGroups[k]->isVisible()) << kind;
        EXPECT_EQ(panel->bonus[k].value, -2) << "0 leaves the counters";
        EXPECT_EQ(panel->lightBonus[k].value, -2);
    }
    // Kinds that name no bonus must leave the four counters at -2 rather than index past them.
    for (int kind : {5, 9, -1}) {
        panel->setCounter(kind, 4);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(panel->bonus[k].value, -2) << kind;
    }
    // This kind starts a timed flash in both panels: still on after 1000 ms, off by 2001 ms.
    panel->setCounter(Panel::LifeFlash, 1);
    EXPECT_TRUE(panel->lifeFlash->isVisible());
    EXPECT_TRUE(panel->lightLifeFlash->isVisible());
    advance(1000);
    EXPECT_TRUE(panel->lifeFlash->isVisible());
    advance(1001);
    EXPECT_FALSE(panel->lifeFlash->isVisible());
    EXPECT_FALSE(panel->lightLifeFlash->isVisible());
}

TEST_F(PanelTest, SightLabelOnTheFullPanelOnly)
{
    build();
    panel->setLightPanel(false);
    const char* labels[] = {"", "BOMBS", "ROCKETS", "TORPEDO"};
    for (int type = 1; type <= 3; ++type) {
        hud->setActiveSight(type);
        EXPECT_EQ(panel->ammoText->getText(), labels[type]);
    }
    // A sight type without a label clears the text instead of keeping the old one.
    hud->setActiveSight(7);
    EXPECT_EQ(panel->ammoText->getText(), "");
    hud->setActiveSight(1);
    panel->setLightPanel(true);
    // The light panel stores the new sight but does not write the full panel's label. Switching
    // back to the full panel writes it from the stored sight, so the label is not out of date when
    // it is seen again.
    hud->setActiveSight(3);
    EXPECT_EQ(panel->ammoText->getText(), "BOMBS") << "the light panel leaves the label";
    panel->setLightPanel(false);
    EXPECT_EQ(panel->ammoText->getText(), "TORPEDO") << "shown again for the stored sight";
}

TEST_F(PanelTest, CountdownRoundsToEvenSecondsAndHidesAtZero)
{
    build();
    struct Case {
        int ms;
        const char* text;
    };
    // Milliseconds round to the nearest second, halves to even: 59500 (59.5) and 60500 (60.5) both
    // give 60 seconds, "01:00". 1 ms rounds to "00:00" but is still shown, and there is no hour
    // field, so 3599999 reads "60:00".
    for (const Case& c : {Case{61499, "01:01"}, Case{59500, "01:00"}, Case{60500, "01:00"}, Case{1, "00:00"},
                          Case{3599999, "60:00"}}) {
        hud->showMissionTimer(c.ms);
        EXPECT_TRUE(panel->timerText->isVisible()) << c.ms;
        EXPECT_TRUE(panel->lightTimerText->isVisible()) << c.ms;
        EXPECT_EQ(panel->timerText->getText(), c.text) << c.ms;
        EXPECT_EQ(panel->lightTimerText->getText(), c.text) << c.ms;
    }
    hud->showMissionTimer(0);
    EXPECT_FALSE(panel->timerText->isVisible());
    EXPECT_FALSE(panel->lightTimerText->isVisible());

    // Setting the timer records the mission time of that moment, from which the countdown is
    // measured.
    world.timeMs = 4000;
    hud->setMissionTimer(90000);
    EXPECT_TRUE(hud->hasMissionTimer());
    EXPECT_EQ(hud->missionTimerSetAt, 4000);
    // Setting 0 removes the timer altogether.
    hud->setMissionTimer(0);
    EXPECT_FALSE(hud->hasMissionTimer());
}

// The indicator appears only for a standing aircraft and hides as soon as that ends, even in the
// middle of recovering. When recovering is over it turns to ready and fades from there.
TEST_F(PanelTest, StandingAircraftShowsTheRecoveringIndicator)
{
    build();
    Panel::CReadings in;
    in.standing = true;
    in.recovering = true;
    in.recoverProgress = 0.25f;
    panel->update(in);
    EXPECT_TRUE(panel->recovering->isVisible());
    EXPECT_EQ(panel->recovering->text->getText(), "Recovering");
    in.standing = false;
    panel->update(in);
    EXPECT_FALSE(panel->recovering->isVisible());
    in.standing = true;
    in.recovering = false;
    panel->update(in);
    EXPECT_EQ(panel->recovering->state, Panel::JRecoverPgrs::Ready);
}

// Apart from PanelTest, since these tests build panels from damaged descriptions and expect the
// constructor to throw.
class BrokenImage : public GaugeTest {};

TEST_F(BrokenImage, MissingLayerAndPictureForTextAreNamed)
{
    std::string noArrow = demoDescription("gameinterface");
    // The search text begins with "layer " and ends with a line feed, so it cannot match
    // "bigarrow4". The 13 is its length.
    noArrow.replace(noArrow.find("layer arrow4\n"), 13, "layer arrow5\n");
    CRefPtr<Brak::JScene> broken = read(psdgen::parseDescription(noArrow, "noarrow.psdgen"));
    try {
        CRefPtr<Panel> panel(new Panel(*broken));
        FAIL() << "built without arrow4";
    } catch (const Brak::JScene::exception& e) {
        EXPECT_STREQ(e.what(), "No such object - \"arrow4\"");
    }

    std::string pictureText = demoDescription("gameinterface");
    // The text layer is renamed and a picture layer takes its name, so the lookup succeeds and the
    // cast to a text sheet is what fails.
    pictureText.replace(pictureText.find("text 000\n"), 9, "text 000x\n");
    pictureText += "layer 000\n  rect 725 400 747 480\n  fill 1 2 3\nend\n";
    broken = read(psdgen::parseDescription(pictureText, "picture.psdgen"));
    try {
        CRefPtr<Panel> panel(new Panel(*broken));
        FAIL() << "built with a picture for 000";
    } catch (const Brak::JScene::exception& e) {
        EXPECT_STREQ(e.what(), "Can't cast object \"000\" to \"Brak::JTextSheet\"");
    }
}

TEST_F(BrokenImage, TextInAnotherFontIsRefused)
{
    std::string odd = demoDescription("gameinterface");
    const std::size_t at = odd.find("text AB-123\n");
    ASSERT_NE(at, std::string::npos);
    // Searching from the AB-123 layer on finds its own style line, not that of an earlier text.
    // The replacement has the same 12 characters, with size 17 in place of 15.
    const std::size_t size = odd.find("style 1 1 15", at);
    odd.replace(size, 12, "style 1 1 17");
    CRefPtr<Brak::JScene> broken = read(psdgen::parseDescription(odd, "odd.psdgen"));
    try {
        CRefPtr<Panel> panel(new Panel(*broken));
        FAIL() << "built with a Tahoma 17 text";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Unsupported font"), std::string::npos) << e.what();
    }
}

} // namespace
