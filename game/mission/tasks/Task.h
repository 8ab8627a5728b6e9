// JTask: one order of a mission unit (an aircraft's pilot, a ship, a
// vehicle or a building), read from a "task" block of the mission file:
//
//   task { destroy depot 0.7 }      // keyword, target name, parameter
//   task { fly_straight }           // "fly_straight" and "achieve" stop
//                                   // at the keyword, parameter 1.0
//
// The target is looked up by name in the game world when first asked for
// and kept; a failed lookup is tried again at the next call. When the
// target leaves the mission the game instance releases it in every holder.
#pragma once

#include "game/objects/base/GameObject.h"
#include "game/objects/base/UnitTask.h"

#include <string>

class CStructuredDataText;

class JTask : public IUnitTask {
public:
    // Task types; any keyword outside the table is None.
    enum : int {
        Detect = 0,
        Destroy = 1,
        Achieve = 2,
        Land = 3,
        Takeoff = 4,
        Patrol = 5,
        Guard = 6,
        FlyStraight = 7,
        None = 8
    };

    // Level 3, type None, both parameters 0.5, enabled.
    JTask();
    // Reads a task block from inside it (the reader's errors pass
    // through); the reader stops on the block's closing brace.
    explicit JTask(CStructuredDataText& reader);
    // Every field, the resolved target and its part included.
    JTask(const JTask& source);
    JTask& operator=(const JTask&) = delete;

    // The type of a keyword, compared whole and case-sensitively.
    static int typeOf(const std::string& keyword);
    void setType(const std::string& keyword);

    // Null while disabled or without a target name; otherwise the stored
    // target, looked up in the game world while there is none.
    JGameObject* getTarget() override;
    // Stores the target; null also empties the name, so nothing is looked
    // up any more.
    void setTarget(JGameObject* obj);
    // Only for a building target: a part is stored and, when the
    // building's part map holds it, marked as targeted; null unmarks the
    // stored part and forgets it.
    void setTargetPart(JClass* part) override;
    // The target left the mission: the part is released, the owner's
    // target cleared (owner may be null), the task disabled and its name
    // emptied.
    void releaseTarget(JGameObject* owner);

    // Registers the task reader and the task factory of the objects.
    static void registerSeams();

    int level = 3;
    // Left to the units' task logic.
    float extra[3] = {0.0f, 0.0f, 0.0f};
    // The parameter as read; value may change while the task runs.
    float initialValue = 0.5f;

private:
    // A plain pointer: the game instance clears it when the target leaves.
    JGameObject* resolved = nullptr;
};
