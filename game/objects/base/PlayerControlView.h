// What game objects read of the player control, declared here and
// implemented by the mission layer. The program-wide pointer is null
// outside a flight; null means no prompt open, no key held and no
// force feedback.
#pragma once

class IPlayerControlView {
public:
    virtual ~IPlayerControlView() = default;
    // Whether an in-flight prompt ("Break this mission?" and the like) is
    // open; no weapon fires meanwhile.
    virtual bool promptOpen() = 0;
    // Whether the player holds the bonus-weapon key.
    virtual bool bonusWeaponHeld() = 0;
    // The jolt of a bullet hit on the player's aircraft, from direction
    // (x, z) in the aircraft's frame.
    virtual void forceFeedbackGun(float x, float z) = 0;
};

IPlayerControlView* getPlayerControlView();
void setPlayerControlView(IPlayerControlView* view);

// The answers of the installed view, or those of no view.
bool playerPromptOpen();
bool playerBonusWeaponHeld();
