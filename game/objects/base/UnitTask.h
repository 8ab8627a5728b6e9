// The tasks a mission gives its objects ("destroy" an aircraft, ...), as
// the game objects see them. The mission runtime's task class derives from
// IUnitTask and registers its reader with setTaskReader; objects read their
// "task" sections through readUnitTask.
#pragma once

#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"

#include <string>

class CStructuredDataText;
class JGameObject;

class IUnitTask : public JClass {
public:
    // Task types; "destroy" is 1.
    enum : int { Destroy = 1 };

    IUnitTask();
    ~IUnitTask() override;

    // The target: the object of targetName in the game world, looked up at
    // the first call and held (null when there is none).
    virtual JGameObject* getTarget();

    int type = 0;
    std::string targetName;
    // Where a reader found targetName ("File "<name>", line <n>"); "" for
    // a task made otherwise.
    std::string targetPlace;
    float value = 0.0f;
    bool active = true;
    // Set by a user that serves the task this frame; cleared each frame.
    bool served = false;

    // What a mission pilot reads. Types 0 "detect", 2 "achieve", 3 "land",
    // 4 "takeoff", 5 "patrol", 6 "guard", 7 "fly_straight".
    enum : int { Detect = 0, Achieve = 2, Land = 3, Takeoff = 4, Patrol = 5, Guard = 6, FlyStraight = 7 };
    // The part of a building target chosen for the attack (a
    // JGameObject::JSubObject), or null.
    JClass* getTargetPart() const { return targetPart; }
    virtual void setTargetPart(JClass* part) { targetPart = part; }

protected:
    bool looked = false;
    Brak::CRefPtr<JGameObject> target;
    JClass* targetPart = nullptr;
};

// Reads one task from a reader standing inside its section, leaving the
// reader on the section's closing brace.
using TaskReader = Brak::CRefPtr<IUnitTask> (*)(CStructuredDataText& reader);
// Registers the reader (null: none); answers the one it replaces.
TaskReader setTaskReader(TaskReader reader);
// A task of the registered reader; std::logic_error "No task reader is
// registered" without one.
Brak::CRefPtr<IUnitTask> readUnitTask(CStructuredDataText& reader);

// Makes a task from a type keyword, a target name and a value, as the
// formula action "replace-tasks" gives them.
using TaskFactory = Brak::CRefPtr<IUnitTask> (*)(const std::string& type, const std::string& target, float value);
// Registers the factory (null: none).
void setTaskFactory(TaskFactory factory);
// A task of the registered factory; std::logic_error "No task factory is
// registered" without one.
Brak::CRefPtr<IUnitTask> makeUnitTask(const std::string& type, const std::string& target, float value);
