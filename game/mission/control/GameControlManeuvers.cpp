// The player control's bonus maneuvers: starting one and ending it.
#include "game/mission/control/GameControl.h"

#include "game/mission/clock/GameClock.h"
#include "game/mission/control/GameControlShared.h"
#include "game/objects/aircraft/Aircraft.h"
#include "platform/win32/Input.h"

#include <cmath>

using namespace gamecontrol;

namespace {

// Pi/4 in radians: 45 degrees of bank.
constexpr float kQuarterTurn = 0.7853982f;

} // namespace

// With the timer at 0, a maneuver lasts until the pilot has finished; a missing aircraft or pilot
// counts as finished. With the timer above 0, it ends as soon as the throttle step is no longer 1
// and bonusThrottle is off.
void JGameControl::updateManeuverEnd(JAircraft* a)
{
    if (!maneuverRunning)
        return;
    const bool queued = a && a->getPilot() && a->getPilot()->isManeuvering();
    const bool end = maneuverTimer <= 0 ? !queued : (input.throttleStep != 1 && !bonusThrottle);
    if (!end)
        return;
    // Both factors go back to 1 because startManeuver speeds up through one or the other,
    // depending on its branch.
    controlMemory().autoTimeFactor = 1.0f;
    if (IGameClock* clock = getGameClock())
        clock->setSpeed(1.0f);
    maneuverRunning = false;
    maneuverFireHeld = maneuverStickHeld = false;
    maneuverTimer = 0;
}

void JGameControl::startManeuver(JAircraft* a, bool enemyTarget)
{
    if (!a || maneuverRunning || fireLatch || maneuverTimer > 0)
        return;
    JAutoPilot* pilot = a->getPilot();
    if (!pilot || pilot->isManeuvering())
        return;
    const float pitch = input.pitchInput;
    const float roll = input.rollInput;
    // Climbing and rolling maneuvers are open only below practAltitude.
    const bool climb = ((maneuverStickHeld && (pitch > 0.0f || roll != 0.0f)) || bonusUp || bonusRight) &&
                       a->getAltitude() < a->getParameters().practAltitude;
    const bool other = ((maneuverStickHeld && pitch < 0.0f) || bonusDown) ? enemyTarget : false;
    const bool speed = (maneuverStickHeld && input.throttleStep == 1) || bonusThrottle;
    if (!climb && !other && !speed)
        return;
    if (!a->notBomber || std::fabs(a->getRollAngle()) >= kQuarterTurn)
        return;
    IGameWorld* world = getGameWorld();
    // Asked for after the refusals above, so that a start they turn down takes no bonus.
    if (!world || world->results().takeBonus(BonusKind::Maneuver, 1) < 1)
        return;

    setLastNormalMode();
    maneuverRunning = true;
    JAutoPilot::setManeuverParameter(1, 1.0f);
    IGameClock* clock = getGameClock();
    auto queue = [&](std::initializer_list<std::uint32_t> elements) {
        for (std::uint32_t element : elements)
            pilot->addManeuver(element, 0);
    };
    auto speedUp = [&] {
        if (clock)
            clock->setSpeed(4.0f);
    };
    // Pitch is tested before roll: pitch 0.5 with roll -1 queues this list, not the roll one.
    if (pitch > 0.0f || bonusUp) {
        queue({0x1000, 0x4000001, 0x7, 0x7, 0x1000});
        speedUp();
    } else if (pitch < 0.0f || bonusDown) {
        queue({0x4000001});
        JAutoPilot::setManeuverParameter(1, 5.0f);
        queue({0xE});
        controlMemory().autoTimeFactor = 1.0f;
    } else if (roll < 0.0f) {
        queue({0x1000, 0x4000001, 0x7, 0x10, 0x1000});
        speedUp();
    } else if (roll > 0.0f || bonusRight) {
        queue({0x1000, 0x4000001, 0x7, 0x30, 0x1000});
        speedUp();
    } else {
        // Nothing is queued here, so a timer of 0 would let the next updateManeuverEnd end the run
        // at once. A positive timer makes it wait for the throttle release instead.
        maneuverTimer = 5000;
        controlMemory().autoTimeFactor = 3.0f;
    }
}
