// JTrainingManager: remembers which control actions the player used, for
// training missions whose formulas ask "key-pressed". It listens to the
// player control; a value above 0 (a pressed key, a moved control) counts.
#pragma once

#include "engine/core/scene/JClass.h"
#include "game/mission/control/GameControl.h"

#include <set>
#include <string>

class JTrainingManager : public JGameControl::IEventListener, public JClass {
public:
    JTrainingManager() = default;
    ~JTrainingManager() override;

    // Adds action for a value above 0; 0, below 0 or NaN add nothing.
    void onControlEvent(int action, float value) override;
    // Whether the named action (the control's action names; an unknown one
    // stands for the default action) was used. A true answer with reset
    // forgets every used action, not only this one.
    bool wasActionUsed(bool reset, const std::string& actionName);

    const std::set<int>& getUsedActions() const { return used; }

private:
    std::set<int> used;
};
