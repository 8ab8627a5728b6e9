// Objects leaving the game instance: taken out, destroyed or respawned,
// and the references others hold to them.
#include "game/mission/runtime/QVGame.h"
#include "game/mission/runtime/QVGameShared.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/values/Path.h"
#include "game/mission/control/FlightLink.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/formula/Event.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/tasks/Task.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/pilots/Pilot.h"

#include <algorithm>
#include <cmath>

using namespace Brak;
using namespace qvgame;

namespace {

// A JTask is told through releaseTarget, with the object that carries the task. An IUnitTask of
// another type is switched off instead, and its carrier loses its own target. The result is true
// only when the task was aimed at obj.
bool clearTaskTarget(IUnitTask* task, JGameObject& obj, JGameObject* owner)
{
    if (!task || task->getTarget() != &obj)
        return false;
    if (JTask* own = dynamic_cast<JTask*>(task)) {
        own->releaseTarget(owner);
    } else {
        task->active = false;
        if (owner)
            owner->setTarget(nullptr);
    }
    return true;
}

} // namespace

void JQVGame::leave(JGameObject& obj, Leave how)
{
    // removeReferences may drop the last other reference to obj, and the steps after it still use
    // the object.
    CRefPtr<JGameObject> keep(&obj);
    // Raised first, so handlers run before the name entry, targets and pilot links are cleared.
    OnGODisabled.raise(&obj);
    removeReferences(obj, how);
    // Comes after removeReferences, so the pilot no longer points to the old aircraft when the new
    // one is spawned.
    respawn(obj);
    obj.disable();
    sideOne.erase(&obj);
}

void JQVGame::removeReferences(JGameObject& obj, Leave how)
{
    if (player && player->target == &obj)
        player->setTarget(nullptr);
    // The entry goes only if it still points to this very object; another object registered under
    // the same name keeps its place. A destroyed object stays reachable by name in
    // destroyedObjects, otherwise just the name is kept.
    const std::string name = obj.getName();
    if (auto it = objectMap.find(name); it != objectMap.end() && it->second == &obj) {
        if (how == Leave::Destroyed)
            destroyedObjects[name] = &obj;
        else
            finishedNames.insert(name);
        objectMap.erase(it);
    }
    if (&obj == trackedObject)
        trackedObject = nullptr;
    // Each task list is copied before the walk, so a release that changes other->tasks cannot
    // invalidate the loop.
    for (const CRefPtr<JGameObject>& other : objectList)
        for (const CRefPtr<IUnitTask>& task : std::vector<CRefPtr<IUnitTask>>(other->tasks))
            clearTaskTarget(task.get(), obj, other.get());
    for (const CRefPtr<JPilot>& pilot : pilots.all()) {
        // The pilot who flew obj just loses the aircraft; this pilot's tasks are not searched.
        if (pilot->aircraft == &obj) {
            pilot->aircraft = nullptr;
            continue;
        }
        // Null for a pilot without an aircraft, which clearTaskTarget has to accept.
        JGameObject* owner = pilot->aircraft;
        for (const CRefPtr<IUnitTask>& task : pilot->tasks)
            clearTaskTarget(task.get(), obj, owner);
        for (const CRefPtr<IUnitTask>& task : pilot->trackTasks)
            clearTaskTarget(task.get(), obj, owner);
        clearTaskTarget(pilot->guardTask.get(), obj, owner);
    }
}

void JQVGame::respawn(JGameObject& obj)
{
    JAircraft* aircraft = dynamic_cast<JAircraft*>(&obj);
    // A replacement needs all of these: a German aircraft, a mission pilot and a revive count of
    // at least 1.
    if (!aircraft || aircraft->country != Country::Germany || !aircraft->missionPilot || aircraft->missionPilot->revive <= 0)
        return;
    JPilot& pilot = *aircraft->missionPilot;
    CRefPtr<JAircraft> fresh = spawnAircraft(pilot, aircraft->isUser);
    addObject(fresh.get());
    fresh->ensureValid();
}

// Both formulas are evaluated on every call, even after the outcome is settled; only the outcome
// is decided once, while the state is Running.
void JQVGame::endMissionTest()
{
    if (objectives)
        objectives->evaluate();
    if (failure)
        failure->evaluate();
    if (state != MissionState::Running)
        return;
    // Without a player the state counts as Active, so a missing player alone does not fail the
    // mission.
    const LifeState playerState = player ? player->lifeState : LifeState::Active;
    IFlightLink* flight = getCurrentFlight();
    // Failure is tested first and wins when the objectives are met in the same call.
    if ((failure && failure->boolValue) || JGameObject::isGone(playerState)) {
        state = MissionState::Failed;
        if (flight)
            flight->finishMission(false, 4.0f);
    } else if (objectives && objectives->boolValue) {
        state = MissionState::Fulfilled;
        if (flight)
            flight->finishMission(true, 4.0f);
    }
}

void JQVGame::broadcastExplosion(const CVector3<float>& point, float damage, float falloff, float radius,
                                 JGameObject* attacker)
{
    // The list is copied because a blast may change objectList during the loop.
    for (const CRefPtr<JGameObject>& obj : std::vector<CRefPtr<JGameObject>>(objectList))
        if (obj->country != Country::None)
            obj->applyBlast(attacker, point, damage, falloff, radius);
    float amplitude = 0.0f;
    if (JCamera* cam = camera()) {
        const CMatrix& m = cam->getWorldMatrix();
        // The camera's position is the translation row of its world matrix. The shake fades
        // linearly with distance: 25 units give 1 - 0.25 = 0.75, and 100 or more give 0.
        const CVector3<float> d = point - CVector3<float>(m._41, m._42, m._43);
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (distance < 100.0f)
            amplitude = 1.0f - distance * 0.01f;
    }
    if (JGameControl* control = getPlayerControl())
        control->shakeCamera(amplitude);
}

void JQVGame::onReposUser()
{
    // namedVector creates a name not yet set as a zero vector, so an unset destination or velocity
    // reads as 0, 0, 0.
    if (player)
        player->reposition(false, namedVector("user_dest"), namedVector("user_velocity"));
}

void JQVGame::onBonusGenerated(BonusKind kind) { Scores::getMissionResults().addBonus(kind); }

// Follows the same steps as leave(), but without a respawn, and the object also leaves the object
// list.
void JQVGame::removeObject(JGameObject* obj)
{
    if (!obj)
        return;
    CRefPtr<JGameObject> keep(obj);
    OnGODisabled.raise(obj);
    removeReferences(*obj, Leave::Finished);
    obj->disable();
    sideOne.erase(obj);
    // During the frame's walk it leaves the list when the walk ends.
    if (walking) {
        // An object removed twice during one walk is queued only once.
        if (std::find(finishedWalk.begin(), finishedWalk.end(), obj) == finishedWalk.end())
            finishedWalk.push_back(obj);
    } else {
        takeOut(*obj);
    }
}
