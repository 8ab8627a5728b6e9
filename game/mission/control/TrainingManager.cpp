/*
 * Remembers which actions came in with a positive value and answers by name.
 */
#include "game/mission/control/TrainingManager.h"

#include "game/mission/input/Bindings.h"

JTrainingManager::~JTrainingManager() { used.clear(); }

void JTrainingManager::onControlEvent(int action, float value)
{
    if (value > 0.0f)
        used.insert(action);
}

bool JTrainingManager::wasActionUsed(bool reset, const std::string& actionName)
{
    if (!used.count(getActionByName(actionName.c_str())))
        return false;
    // A reset forgets all actions, not just the one asked for.
    if (reset)
        used.clear();
    return true;
}
