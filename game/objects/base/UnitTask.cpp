/*
 * Finds a task's target on demand and passes the making of tasks to two registered functions, one
 * reading from text and one building from values. Both must be registered before use.
 */
#include "game/objects/base/UnitTask.h"

#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"

#include <stdexcept>
#include <utility>

namespace {

TaskReader taskReader = nullptr;

} // namespace

IUnitTask::IUnitTask() = default;
IUnitTask::~IUnitTask() = default;

JGameObject* IUnitTask::getTarget()
{
    // The flag is set before the search, so a miss is remembered too: an object that appears
    // later, or a changed targetName, is not looked up again.
    if (!looked) {
        looked = true;
        IGameWorld* world = getGameWorld();
        target = world ? world->findObject(targetName) : nullptr;
    }
    return target.get();
}

// Handing back the old reader lets a caller restore it afterwards.
TaskReader setTaskReader(TaskReader reader) { return std::exchange(taskReader, reader); }

Brak::CRefPtr<IUnitTask> readUnitTask(CStructuredDataText& reader)
{
    if (!taskReader)
        throw std::logic_error("No task reader is registered");
    return taskReader(reader);
}

namespace {

TaskFactory taskFactory = nullptr;

} // namespace

void setTaskFactory(TaskFactory factory) { taskFactory = factory; }

Brak::CRefPtr<IUnitTask> makeUnitTask(const std::string& type, const std::string& target, float value)
{
    if (!taskFactory)
        throw std::logic_error("No task factory is registered");
    return taskFactory(type, target, value);
}
