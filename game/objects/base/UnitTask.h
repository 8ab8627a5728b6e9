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
    float value = 0.0f;
    bool active = true;
    // Set by a user that serves the task this frame; cleared each frame.
    bool served = false;

protected:
    bool looked = false;
    Brak::CRefPtr<JGameObject> target;
};

// Reads one task from a reader standing inside its section, leaving the
// reader on the section's closing brace.
using TaskReader = Brak::CRefPtr<IUnitTask> (*)(CStructuredDataText& reader);
// Registers the reader (null: none).
void setTaskReader(TaskReader reader);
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
