/*
 * Builds unit tasks from mission text or from given values and manages the link from a task to its
 * target. The type is set first, since it decides whether a target name and a parameter follow.
 * The name is turned into an object only when getTarget is called, and releaseTarget undoes the
 * link in a fixed order. registerSeams hands the two builders to the object code, which then gets
 * its tasks from here.
 */
#include "game/mission/tasks/Task.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/ground/Building.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, int>, 8> keywords{{{"detect", JTask::Detect},
                                                               {"destroy", JTask::Destroy},
                                                               {"achieve", JTask::Achieve},
                                                               {"land", JTask::Land},
                                                               {"takeoff", JTask::Takeoff},
                                                               {"patrol", JTask::Patrol},
                                                               {"guard", JTask::Guard},
                                                               {"fly_straight", JTask::FlyStraight}}};

// The building's part of that identity, or null when its map lacks it.
JBuildingInfo* findPart(JBuilding& building, JClass* part)
{
    // The map is searched by address first, so the cast, which inspects the object itself, is made
    // only for a part the building holds. A null part gives null.
    for (const auto& entry : building.subObjects)
        if (static_cast<JClass*>(entry.second.get()) == part)
            return dynamic_cast<JBuildingInfo*>(part);
    return nullptr;
}

// A float that must stand before the block's end.
void readNeededFloat(CStructuredDataText& reader, float& out)
{
    if (reader.atSectionEnd())
        reader.fail("Float expected");
    reader.readFloat(out);
}

Brak::CRefPtr<IUnitTask> readTask(CStructuredDataText& reader)
{
    return Brak::CRefPtr<IUnitTask>(new JTask(reader));
}

Brak::CRefPtr<IUnitTask> makeTask(const std::string& type, const std::string& target, float value)
{
    Brak::CRefPtr<JTask> task(new JTask());
    task->setType(type);
    task->targetName = target;
    task->value = value;
    return Brak::CRefPtr<IUnitTask>(task.get());
}

} // namespace

JTask::JTask()
{
    type = None;
    value = 0.5f;
    active = true;
    served = false;
}

JTask::JTask(CStructuredDataText& reader) : JTask()
{
    setType(reader.readString());
    if (type == FlyStraight || type == Achieve) {
        value = 1.0f;
    } else {
        // The place is taken before the name is read, because reading moves the reader past it.
        if (reader.atDataElement())
            targetPlace = reader.getPlace();
        targetName = reader.readString();
        readNeededFloat(reader, value);
    }
    initialValue = value;
}

// Written out by hand, so a field added to the class must be added here too, or copies get its
// default. The copy points to the same target object and does not own it.
JTask::JTask(const JTask& source)
    : IUnitTask(source), level(source.level), initialValue(source.initialValue),
      resolved(source.resolved)
{
    for (int i = 0; i < 3; ++i)
        extra[i] = source.extra[i];
}

int JTask::typeOf(const std::string& keyword)
{
    for (const auto& [word, t] : keywords)
        if (keyword == word)
            return t;
    return None;
}

void JTask::setType(const std::string& keyword) { type = typeOf(keyword); }

JGameObject* JTask::getTarget()
{
    if (!active || targetName.empty())
        return nullptr;
    if (!resolved) {
        IGameWorld* world = getGameWorld();
        resolved = world ? world->findObject(targetName) : nullptr;
    }
    return resolved;
}

void JTask::setTarget(JGameObject* obj)
{
    resolved = obj;
    if (!obj)
        targetName.clear();
}

void JTask::setTargetPart(JClass* part)
{
    // The stored target is preferred, so a part can still be released when getTarget would return
    // null, as for a disabled task.
    auto* building = dynamic_cast<JBuilding*>(resolved ? resolved : getTarget());
    if (!building)
        return;
    if (part) {
        targetPart = part;
        if (JBuildingInfo* info = findPart(*building, part))
            info->targeted = true;
    } else {
        if (JBuildingInfo* info = findPart(*building, targetPart))
            info->targeted = false;
        targetPart = nullptr;
    }
}

void JTask::releaseTarget(JGameObject* owner)
{
    // This must come first: it needs the stored target to find the building. After
    // setTarget(nullptr) no building would be found and the part would stay marked as targeted.
    setTargetPart(nullptr);
    if (owner)
        owner->setTarget(nullptr);
    active = false;
    setTarget(nullptr);
}

void JTask::registerSeams()
{
    setTaskReader(&readTask);
    setTaskFactory(&makeTask);
}
