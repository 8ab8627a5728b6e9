/*
 * Fills the HUD's instrument panel in two forms: a full one with dial, needles and bars, and a
 * light one that gives the same readings mostly as text. The constructor moves the image's layers
 * into one group per form. Bonus counters and timers are written to both forms, while the readings
 * passed to update go only to the form the light flag selects. Each update takes the time since
 * the previous one from the engine clock and hands it to the counters and, while the aircraft
 * stands, to the recovering indicator.
 */
#include "game/frontend/hud/SwitchableDevices.h"

#include "engine/core/math/Random.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/ui/image/SheetText.h"
#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/HudImageError.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/ProgressBar.h"

#include <algorithm>
#include <cmath>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Self = JIngameUI::JSwitchableDevices;

namespace {

// The bar descriptions: pattern, count, the layers that stay shown.
constexpr const char* kThrottleBar = "throttle_level_%d0 10 throttle_frame";
// The 0 after %d is plain text, so segments 1 to 10 are named life_level_10 to life_level_100.
constexpr const char* kLifeBar = "life_level_%d0 10 life_frame";
constexpr const char* kRecoveringImage = "ui/game/recovering.psd";

// The bonus kinds in the order the panel creates them.
constexpr BonusKind kCreationOrder[4] = {BonusKind::Maneuver, BonusKind::PowerGun, BonusKind::PowerWeapon,
                                         BonusKind::SgMissile};

// Whether a kind has a group and counter on the panels, and their index.
bool hasCounter(BonusKind kind) { return kind >= BonusKind::Maneuver && kind <= BonusKind::PowerGun; }
// Only for kinds that hasCounter accepts, since the result indexes arrays of four.
std::size_t counterIndex(BonusKind kind) { return std::size_t(numberOf(kind)); }

// The local reference ends with the call, so the returned pointer relies on the new parent to keep
// the node alive.
Brak::JNode* moveNode(Brak::JScene& scene, const std::string& name, Brak::JGroup& parent)
{
    CRefPtr<Brak::JNode> node;
    scene.findNode(name.c_str(), node);
    reparentNode(*node, parent, true);
    return node.get();
}

CRefPtr<Brak::JPictureSheet> moveSheet(Brak::JScene& scene, const std::string& name, Brak::JGroup& parent)
{
    CRefPtr<Brak::JPictureSheet> sheet = Brak::findPictureSheet(scene, name);
    reparentNode(*sheet, parent, true);
    return sheet;
}

CRefPtr<Brak::JText2D> moveText(Brak::JScene& scene, const std::string& name, Brak::JGroup& parent)
{
    CRefPtr<Brak::JText2D> text = getText2D(scene, name);
    reparentNode(*text, parent, true);
    return text;
}

CRefPtr<JIngameUI::JProgressBar> makeBar(Brak::JScene& scene, const char* description)
{
    CStructuredDataText reader;
    reader.initFromText(description);
    return CRefPtr<JIngameUI::JProgressBar>(new JIngameUI::JProgressBar(scene, reader));
}

CRefPtr<Brak::JGroup> newGroup(Brak::JGroup& parent)
{
    CRefPtr<Brak::JGroup> group(new Brak::JGroup());
    parent.addChild(group.get());
    parent.attachChild(*group);
    return group;
}

void attachGroup(Brak::JGroup& parent, Brak::JGroup& child)
{
    parent.addChild(&child);
    parent.attachChild(child);
}

// Replaces the top byte and keeps the colour: 0xFF336699 with a = 0.5 gives 127.5, rounded to the
// even 128, so 0x80336699. The clamp keeps an a outside 0..1 within one byte.
DWORD withAlpha(DWORD colour, float a)
{
    const float byte = std::clamp(roundHalfEven(a * 255.0f), 0.0f, 255.0f);
    return (colour & 0x00FFFFFFu) | (DWORD(byte) << 24);
}

} // namespace

// The constructor builds layer names from these, such as supergun_frame_2, so a change here must
// be matched in the image. A kind without a counter gives an empty name.
const char* bonusKindName(BonusKind kind)
{
    static const char* const names[4] = {"maneuver", "self-guided", "superarm", "supergun"};
    return hasCounter(kind) ? names[counterIndex(kind)] : "";
}

// The middle of the dial is 500 km/h, with 0 and 1000 half a sweep to either side. Above
// kSpeedStop the needle is held near the stop, and a new random offset on each call makes it
// tremble there.
float speedNeedleAngle(float kmh)
{
    float shown = kmh;
    if (shown > Self::kSpeedStop)
        shown = Self::kSpeedStop + 20.0f * float(Brak::rand()) / 32767.0f;
    return (shown * 0.001f - 0.5f) * Self::kDialSweep;
}

// One sweep covers 1000 m and then starts again: 2250 m leaves the fraction 0.25, which is a
// quarter sweep from the middle. The negative factor makes this needle turn opposite to the speed
// needle for a rising value.
float altitudeNeedleAngle(float metres)
{
    const float x = metres * 0.001f;
    return (x - std::floor(x) - 0.5f) * -Self::kDialSweep;
}

// One sweep covers 10000 m, with no wrap: 2500 m is a quarter sweep from the middle and 5000 m is
// the middle itself.
float altitudeNeedle10Angle(float metres) { return (metres * 0.0001f - 0.5f) * -Self::kDialSweep; }

std::string formatStatusText(const std::string& format, const std::string& sight, int weaponCount, float throttle,
                             float speedKmh, float altitude)
{
    // The label's format depends on this order and these types of arguments. The throttle goes in
    // as a percentage, so 0.5 becomes 50.
    return Brak::formatText(format, {sight, weaponCount, int(roundHalfEven(throttle * 100.0f)),
                                     int(roundHalfEven(speedKmh)), int(roundHalfEven(altitude))});
}

std::string formatLifeText(const std::string& format, int lifePercent)
{
    return Brak::formatText(format, {lifePercent});
}

std::string formatCountdown(int ms)
{
    // Whole seconds, ties to even, in integers (0.001 has no exact float).
    int s = ms / 1000;
    // For 61500 ms the rest is 500 and 61 is odd, so it becomes 62 and shows 01:02; 62500 ms stays
    // at 62 and shows the same.
    const int rest = ms % 1000;
    if (rest > 500 || (rest == 500 && s % 2 == 1))
        ++s;
    return formatString("%02d:%02d", s / 60, s % 60);
}

// The recovering indicator.

Self::JRecoverPgrs::JRecoverPgrs(Brak::JScene& scene)
{
    frame = moveNode(scene, "frame", *this);
    CRefPtr<Brak::JNode> bar;
    scene.findNode("progress", bar);
    // progressMin is the point that stays fixed when setProgress scales the bar. A layer without
    // bounds gets a box from -1 to 1 instead.
    if (!sheetBounds(*bar, progressMin, progressMax)) {
        progressMin = CVector3<float>(-1, -1, -1);
        progressMax = CVector3<float>(1, 1, 1);
    }
    reparentNode(*bar, *this, true);
    progress = bar;
    text = moveText(scene, "text", *this);
}

Self::JRecoverPgrs::~JRecoverPgrs() = default;

// The state time restarts only when the state changes, so repeated calls with p at 1 let the fade
// of the Ready text run on. The bar is scaled along x from progressMin: p = 0.25 leaves a quarter
// of its width.
void Self::JRecoverPgrs::setProgress(float p)
{
    const int next = p < 1.0f ? Recovering : Ready;
    if (next != state)
        stateTime = 0;
    state = next;
    text->setText(localizedOrKey(state == Recovering ? "Recovering" : "Ready"));
    progress->setTransform(scalingAboutPoint(progressMin, CVector3<float>(p, 1, 1)));
}

void Self::JRecoverPgrs::update(int elapsed)
{
    // Capped so that a long wait cannot overflow.
    stateTime = std::min(stateTime + std::max(0, elapsed), 1 << 30);
    float a = 1.0f;
    // Ready fades out over one second, so 400 ms after the change the alpha is 0.6. While
    // recovering, the indicator stays opaque.
    if (state == Ready)
        a = std::max(0.0f, 1.0f - float(stateTime) * 0.001f);
    // The panel makes the indicator visible before calling this, so a finished fade has to hide it
    // again each time.
    setVisible(a > 0.0f);
    // Only the alpha is replaced; a text without a colour value counts as white.
    text->setColour(withAlpha(text->getColourSlot().getValueOr(0xFFFFFFFFu), a));
    setNodeAlpha(*frame, a);
    setNodeAlpha(*progress, a);
}

// The panel.

Self::JSwitchableDevices(Brak::JScene& image)
{
    // Full panel: dial, needles, bars, counters.
    fullPanel = newGroup(*this);
    for (const char* name : {"ALT", "digits", "KM/H"})
        moveNode(image, name, *fullPanel);
    CRefPtr<Brak::JPictureSheet> dial = moveSheet(image, "speed_alt", *fullPanel);
    // The speed and altitude needles turn about the same point, the centre of this one layer.
    dialCentre = digitsCentre = sheetCentre(*dial);
    needleSpeed = moveNode(image, "arrow2", *fullPanel);
    needleAltitude10 = moveNode(image, "bigarrow4", *fullPanel);
    needleAltitude = moveNode(image, "arrow4", *fullPanel);
    moveNode(image, "disk", *fullPanel);

    lightPanel = newGroup(*this);
    moveNode(image, "status", *lightPanel);
    statusText = moveText(image, "status_text", *lightPanel);
    lifeText = moveText(image, "life_text", *lightPanel);
    lightLifeFlash = moveSheet(image, "life_flash_2", *lightPanel);

    throttleBar = makeBar(image, kThrottleBar);
    lifeBar = makeBar(image, kLifeBar);
    attachGroup(*fullPanel, *throttleBar);
    attachGroup(*fullPanel, *lifeBar);
    lifeFlash = moveSheet(image, "life_flash", *fullPanel);

    moveNode(image, "ammo", *fullPanel);
    ammoText = moveText(image, "AB-123", *fullPanel);
    weaponText = moveText(image, "000", *fullPanel);
    CRefPtr<Brak::JPictureSheet> gears = moveSheet(image, "gears_frame", *fullPanel);
    moveNode(image, "SCORES", *fullPanel);
    scores.attach(moveText(image, "SCORES_text", *fullPanel).get(), gears.get());

    // Builds the same four groups for either panel, with the suffix choosing the layers:
    // maneuver_frame for the full one, maneuver_frame_2 for the light one. Results are stored by
    // counterIndex, not in creation order, so setCounter can find them by kind.
    auto buildBonus = [&](Brak::JGroup& panel, const std::string& suffix,
                          std::array<CRefPtr<Brak::JGroup>, 4>& groups, std::array<CHudCounter, 4>& counters) {
        for (BonusKind kind : kCreationOrder) {
            const std::string name = bonusKindName(kind);
            CRefPtr<Brak::JGroup> group = newGroup(panel);
            CRefPtr<Brak::JPictureSheet> frame = moveSheet(image, name + "_frame" + suffix, *group);
            moveNode(image, name + "_ico" + suffix, *group);
            CRefPtr<Brak::JText2D> text = moveText(image, name + "_text" + suffix, *group);
            groups[counterIndex(kind)] = group;
            counters[counterIndex(kind)].attach(text.get(), frame.get());
        }
    };
    buildBonus(*fullPanel, "", bonusGroups, bonus);

    CRefPtr<Brak::JPictureSheet> lightFrame = moveSheet(image, "scores_frame_2", *lightPanel);
    moveNode(image, "SCORES_2", *lightPanel);
    lightScores.attach(moveText(image, "SCORES_text_2", *lightPanel).get(), lightFrame.get());
    buildBonus(*lightPanel, "_2", lightBonusGroups, lightBonus);

    for (std::size_t i = 0; i < 4; ++i) {
        // Hidden until setCounter brings a value above 0.
        bonusGroups[i]->setVisible(false);
        lightBonusGroups[i]->setVisible(false);
    }
    scores.setValue(0);
    lightScores.setValue(0);

    CVector3<float> unused;
    moveNode(image, "mission_frame", *fullPanel);
    missionLine = moveSheet(image, "mission_line", *fullPanel);
    // Taken once, before the line is scaled; update scales the line about this corner, so it grows
    // from there.
    sheetBounds(*missionLine, missionLineBase, unused);
    moveNode(image, "mission_frame_2", *lightPanel);
    lightMissionLine = moveSheet(image, "mission_line_2", *lightPanel);
    sheetBounds(*lightMissionLine, lightMissionLineBase, unused);

    CRefPtr<Brak::JScene> recoveringImage = Brak::loadScene(kRecoveringImage, nullptr);
    recovering = namingHudImage(kRecoveringImage, [&] { return new JRecoverPgrs(*recoveringImage); });
    // Attached to the panel itself and not to one of the two groups, so switching between them
    // leaves it alone.
    attachGroup(*this, *recovering);

    timerText = moveText(image, "timer1", *fullPanel);
    timerText->setVisible(false);
    lightTimerText = moveText(image, "timer2", *lightPanel);
    lightTimerText->setVisible(false);
    // The first update measures its elapsed time from here.
    lastClock = Brak::getClock().getTime();
}

Self::~JSwitchableDevices() = default;

void Self::setLightPanel(bool light)
{
    lightFlag = light;
    if (light) {
        fullPanel->setVisible(false);
        lightPanel->setVisible(true);
    } else {
        fullPanel->setVisible(true);
        // While the light panel is up, setActiveSight only stores the kind, so the text of the
        // full panel may be out of date. The flag has to be cleared before this call, or the text
        // would be skipped again.
        setActiveSight(sightLabel);
        lightPanel->setVisible(false);
    }
}

void Self::setActiveSight(OrdnanceKind kind)
{
    sightLabel = kind;
    // The light panel needs no text here, because update puts the stored sight into its status
    // line.
    if (!lightFlag)
        ammoText->setText(getSightLabel(kind));
}

void Self::setCounter(BonusKind kind, int value)
{
    if (hasCounter(kind)) {
        const std::size_t k = counterIndex(kind);
        bonusGroups[k]->setVisible(value > 0);
        lightBonusGroups[k]->setVisible(value > 0);
        // At 0 the groups are hidden and the counters keep their last number.
        if (value != 0) {
            bonus[k].setValue(value);
            lightBonus[k].setValue(value);
        }
    } else if (kind == BonusKind::Life) {
        // For Life the value is not used: each call starts the flash on both panels, and the new
        // fades replace the ones held from an earlier call.
        lifeFlashHold = fadeNode(*lifeFlash, true, false, kLifeFadeMs);
        lifeFlash->connectVisible(lifeFlashHold.get());
        lightLifeFlashHold = fadeNode(*lightLifeFlash, true, false, kLifeFadeMs);
        lightLifeFlash->connectVisible(lightLifeFlashHold.get());
    }
}

void Self::showTimer(int ms)
{
    // Only values below 1 hide the timer; 1 to 500 ms still show as 00:00.
    if (ms < 1) {
        timerText->setVisible(false);
        lightTimerText->setVisible(false);
        return;
    }
    const std::string text = formatCountdown(ms);
    for (Brak::JText2D* t : {timerText.get(), lightTimerText.get()}) {
        t->setVisible(true);
        t->setText(text);
    }
}

void Self::update(const CReadings& in)
{
    const std::uint32_t now = Brak::getClock().getTime();
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF6 to 5 it is 15.
    const int elapsed = int(now - lastClock);
    lastClock = now;
    scores.update(elapsed);
    lightScores.update(elapsed);
    for (std::size_t i = 0; i < 4; ++i) {
        bonus[i].update(elapsed);
        lightBonus[i].update(elapsed);
    }

    if (in.standing) {
        recovering->setVisible(true);
        // Standing without recovering counts as complete, which puts the indicator into its Ready
        // state and lets it fade out. Once the aircraft no longer stands, it is hidden at once and
        // its time stops.
        recovering->setProgress(in.recovering ? in.recoverProgress : 1.0f);
        recovering->update(elapsed);
    } else {
        recovering->setVisible(false);
    }

    // NaN is tested first because clamp would pass it on into the line's transform.
    const float progress = std::isnan(in.progress) ? 0.0f : std::clamp(in.progress, 0.0f, 1.0f);
    if (!lightFlag) {
        weaponText->setText(formatString("%3d", in.weaponCount));
        throttleBar->setFraction(in.throttle);
        // The bar takes a fraction: 70 percent becomes 0.7 and shows 7 of the 10 segments.
        lifeBar->setFraction(float(in.lifePercent) * 0.01f);
        needleSpeed->setTransform(rotationAboutPoint(dialCentre, speedNeedleAngle(in.speedKmh)));
        needleAltitude->setTransform(rotationAboutPoint(digitsCentre, altitudeNeedleAngle(in.altitude)));
        needleAltitude10->setTransform(rotationAboutPoint(digitsCentre, altitudeNeedle10Angle(in.altitude)));
        missionLine->setTransform(scalingAboutPoint(missionLineBase, CVector3<float>(progress, 1, 1)));
    } else {
        const CHudLabels& labels = getHudLabels();
        statusText->setText(formatStatusText(labels.status, getSightLabel(sightLabel), in.weaponCount, in.throttle,
                                             in.speedKmh, in.altitude));
        lifeText->setText(formatLifeText(labels.life, in.lifePercent));
        lightMissionLine->setTransform(scalingAboutPoint(lightMissionLineBase, CVector3<float>(progress, 1, 1)));
    }
}
