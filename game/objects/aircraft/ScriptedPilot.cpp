/*
 * Plays a time-ordered list of inputs into the control fields that the flight step reads, with a
 * cursor that moves forward only.
 */
#include "game/objects/aircraft/ScriptedPilot.h"

#include "game/objects/base/AircraftPilotView.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/PlayerControlView.h"

#include <utility>

JScriptedPilot::JScriptedPilot(IAircraftPilotView& aircraft, std::vector<CScriptedInput> inputs)
    : JAutoPilot(aircraft), timeline(std::move(inputs))
{
}

void JScriptedPilot::setAutopilot(bool on, int priority)
{
    // A request above the accepted level is ignored and leaves the gear as it was.
    if (priority <= getAcceptedLevel())
        gearDown = on;
}

void JScriptedPilot::step(float dt)
{
    // The entry reached takes effect in this step.
    while (next < timeline.size() && timeline[next].time <= elapsed) {
        // When one step passes several entries they are applied in order and the last one stands.
        // The clock advances afterwards, so an entry at time 0 acts in the first step.
        const CScriptedInput& in = timeline[next++];
        throttle = in.throttle;
        // The player's throttle lever follows the script.
        if (aircraft.pilotedObject().isPlayer)
            if (IPlayerControlView* control = getPlayerControlView())
                control->setThrottle(in.throttle);
        rollInput = in.roll;
        pitchInput = in.pitch;
        yawInput = in.yaw;
        gearDown = in.gearDown;
        rollCommand = in.rollCommand;
        gunTrigger = in.fire;
    }
    elapsed += dt;
}
