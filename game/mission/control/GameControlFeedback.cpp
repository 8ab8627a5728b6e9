// The player control's force feedback: the gun, blast, vibration and
// engine effects the player's aircraft asks for.
#include "game/mission/control/GameControl.h"

#include "game/mission/input/ForceFeedback.h"

void JGameControl::forceFeedbackGun(float x, float z)
{
    const float direction[2] = {x, z};
    ::forceFeedbackGun(direction);
}

void JGameControl::forceFeedbackBlast(float x, float z, float strength)
{
    const float direction[2] = {x, z};
    ::forceFeedbackBlast(direction, strength);
}

void JGameControl::forceFeedbackVibration(float angle, float strength) { ::forceFeedbackVibration(angle, strength); }

void JGameControl::forceFeedbackSwitch(bool on) { ::forceFeedbackSwitch(on); }
