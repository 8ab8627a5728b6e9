/*
 * Builds a pilot from its mission entry and then decides, frame by frame, what its aircraft does.
 * An update works down a ladder: avoid the ground and near objects, react to hits, choose a task,
 * fly it, then serve the gun towers and automatic drops. A step that takes over returns at once,
 * so nothing below it runs in that frame, timers included. Air and ground attacks share
 * attackState and two timers but give the state numbers meanings of their own.
 */
#include "game/objects/pilots/Pilot.h"

#include "engine/core/math/Random.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/RoadNetwork.h"
#include "game/objects/base/TableLimits.h"
#include "game/objects/base/TerrainView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Brak;

namespace {

using V3 = CVector3<float>;

constexpr int kLevel = 15;
constexpr std::uint32_t kEvasion = 0x4000002;
constexpr float kAttackRange = 1800.0f;

float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

V3 normalOrZero(const V3& v)
{
    const float length = v.getLength();
    return length > 0.0f ? v * (1.0f / length) : V3(0.0f, 0.0f, 0.0f);
}

V3 flat(const V3& v) { return V3(v.x, 0.0f, v.z); }

// The horizontal part of forward, normalised; (0, 0, 1) when nearly vertical.
V3 levelForward(const V3& forward)
{
    const V3 h = flat(forward);
    const float length = h.getLength();
    return length > 0.01f ? h * (1.0f / length) : V3(0.0f, 0.0f, 1.0f);
}

// The random factor of the air attack's timers.
float k() { return randomRange(0.65f, 1.35f); }

float lifeShare(const JAircraft& a) { return a.maxLife > 0.0f ? a.life / a.maxLife : 0.0f; }

} // namespace

void CPilotList::add(JPilot* pilot)
{
    // The list's reference keeps the pilot alive; the map holds plain pointers that rely on it.
    // try_emplace leaves an existing entry alone, so a second pilot of the same name is listed but
    // not found by name.
    pilots.emplace_back(pilot);
    firstByName.try_emplace(pilot->name, pilot);
}

JPilot* CPilotList::findFirst(const std::string& name) const
{
    const auto it = firstByName.find(name);
    return it == firstByName.end() ? nullptr : it->second;
}

JPilot::JPilot(CStructuredDataText& reader, const CPilotList& earlier)
{
    autoDropTimer = randomRange(5.0f, 10.0f);
    spare = randomRange(0.0f, 4.5f);

    // The type, or the type of an earlier pilot; no type is refused at
    // the word that should have given it.
    std::string typePlace = reader.getPlace();
    std::string cloned;
    bool clone = false;
    if (!reader.atSectionEnd() && reader.isToken("clone")) {
        reader.nextToken();
        clone = true;
        typePlace = reader.getPlace();
        cloned = reader.readString();
        // Cloning copies only the type and the place it was read from; life, weapons and tasks
        // still come from this entry. An unknown name leaves the type empty, which the check below
        // turns into an error.
        if (JPilot* source = earlier.findFirst(cloned)) {
            aircraftType = source->aircraftType;
            aircraftTypePlace = source->aircraftTypePlace;
        }
    } else if (!reader.atSectionEnd()) {
        if (!reader.getFileName().empty())
            aircraftTypePlace = reader.getPlace();
        aircraftType = reader.readString();
    }
    if (aircraftType.empty())
        throw std::runtime_error(typePlace + " - No name specified!" +
                                 (clone ? " (no pilot \"" + quotedToken(cloned) + "\" before this one to clone)"
                                        : std::string()));

    // The optional keys, and the start at an airdrome node or a tile position.
    // Life is above 0 and strength at least 0, both within the tables' ceiling.
    life = 1.0f;
    reader.readOptionalFloatInRange("life", std::numeric_limits<float>::denorm_min(), tablelimits::strength, life);
    strength = 1.0f;
    reader.readOptionalFloatInRange("strength", 0.0f, tablelimits::strength, strength);
    visible = reader.readBoolOr("visible", true);
    if (!reader.atSectionEnd() && reader.isToken("airdromepos")) {
        reader.nextToken();
        airdromePlace = reader.getPlace();
        airdrome = reader.readString();
        airdromeNode = reader.readString();
        hasAirdrome = true;
    } else {
        reader.readVector2(startTile);
        reader.readVector3(startOffset);
        reader.readVector3(startDirection);
    }
    // The optional keys are tried one after another, so they have to stand in this order. A key
    // that comes too late is not picked up here and ends the loop below.
    mainTarget = reader.readBoolOr("maintarget", false);
    revive = reader.readIntOr("revive", 1);
    secWeapon = ordnanceKindFrom(reader.readIntOr("secweapon", 0));
    manevered = reader.readBoolOr("manevered", true);
    autoDrop = reader.readBoolOr("autoDrop", false);
    secFire = reader.readBoolOr("secfire", false);

    // Sub-sections by their exact names; anything else ends the reading.
    while (!reader.atSectionEnd()) {
        const std::string& token = reader.getToken();
        // The kind is settled before nextToken, because token may refer to text the reader
        // overwrites as it advances.
        const int which = token == "task" ? 0
                          : token == "task2" ? 1
                          : token == "taskGuard" ? 2
                          : token == "born" ? 3
                          : token == "die" ? 4
                                           : -1;
        if (which < 0)
            break;
        reader.nextToken();
        reader.enterSection();
        switch (which) {
        case 0:
            // Repeated task and task2 sections add up, while a repeated taskGuard, born or die
            // replaces the one before it.
            tasks.push_back(readUnitTask(reader));
            break;
        case 1:
            trackTasks.push_back(readUnitTask(reader));
            break;
        case 2:
            guardTask = readUnitTask(reader);
            break;
        case 3:
            bornFormula = readCondition(reader);
            break;
        default:
            dieFormula = readCondition(reader);
            break;
        }
        reader.leaveSection();
    }
    currentTask = nullptr;
}

JPilot::~JPilot() = default;

void JPilot::addTask(IUnitTask* task) { tasks.emplace_back(task); }

void JPilot::dropBomb()
{
    if (!aircraft || !active)
        return;
    if (JAutoPilot* p = aircraft->getPilot())
        p->weaponRelease = true;
    bombDropped = true;
}

// Callers pass a direction in v with kind 1 and a world position with kind 0; only guard asks for
// a speed, the others pass 0. The aircraft and its autopilot are used unchecked, so update must
// have tested both first.
void JPilot::command(int kind, int mode, const V3& v, float speed)
{
    JAutoPilot::CCommand c;
    c.type = kind;
    c.throttleMode = mode;
    c.vector = v;
    c.targetSpeed = speed;
    aircraft->getPilot()->setDestination(c, kLevel);
}

void JPilot::update()
{
    // Only an active pilot whose aircraft has an autopilot.
    if (!aircraft || !active || !aircraft->getPilot())
        return;
    JAircraft& a = *aircraft;
    JAutoPilot& p = *a.getPilot();
    IGameWorld* world = getGameWorld();
    ITerrainView& terrain = getTerrainView();
    const float dt = float(world ? world->frameTimeMs() : 0) * 0.001f;
    const V3 pos = a.position;
    const V3 vel = a.velocity;
    const V3 forward = a.flight.nose;

    // Avoid the ground and what lies close ahead.
    V3 v(0.0f, 0.0f, 0.0f);
    if (manevered) {
        // The place three seconds on at the present velocity, so a dive is caught early: at height
        // 300, sinking 80 a second over level ground, 300 - 240 = 60 is below 90 and the aircraft
        // climbs.
        const V3 soon = pos + vel * 3.0f;
        if (pos.y - terrain.getHeight(pos.x, pos.z) < 100.0f ||
            soon.y - terrain.getHeight(soon.x, soon.z) < 90.0f) {
            v = V3(0.0f, 1.0f, 0.0f);
        } else if (world) {
            const V3 ownNext = pos + vel;
            for (const CRefPtr<JGameObject>& ref : world->objects()) {
                const JGameObject& obj = *ref;
                if (&obj == &a || obj.kind == ObjectKind::None || obj.kind == ObjectKind::Ordnance || dot(obj.position - pos, forward) <= 0.0f)
                    continue;
                // A still object's velocity is zero.
                const V3 d = ownNext - (obj.position + obj.velocity);
                const float length2 = d.getLengthSquared();
                // Each near object pushes straight away from itself with strength 1000 / distance
                // squared: 0.625 at 40 units, 10 at 10 units. Both places are those one second
                // ahead. A distance of exactly 0 has no direction and would divide by zero.
                if (length2 < 1600.0f && length2 > 0.0f)
                    v += d * (1000.0f / (length2 * std::sqrt(length2)));
            }
        }
    }

    // Evasion when hit.
    const float avoid = v.getLength();
    if (avoid < 0.1f && name != "user") {
        bool hurt = false;
        for (const auto& [attacker, damage] : a.damageByAttacker)
            hurt = hurt || damage > 0.0f;
        if (hurt && manevered && !p.isManeuvering() && randomFloat(1000.0f) > 400.0f) {
            p.addManeuver(kEvasion, kLevel);
            // n is 1 to 4, as the floor of 1.001 is 1 and that of 4.999 is 4. 1 queues kLeftRight
            // (3), 2 queues kRightLeft (4); 3 and 4 add nothing after the marker.
            const int n = int(std::floor(randomRange(1.001f, 4.999f)));
            if (n == 1)
                p.addManeuver(3, kLevel);
            else if (n == 2)
                p.addManeuver(4, kLevel);
        }
        // Cleared even when no evasion began, so a hit gets one chance and is not tried again each
        // frame.
        a.damageByAttacker.clear();
    }

    // Something to avoid: turn away from it and release nothing.
    if (avoid > 0.0f) {
        p.weaponRelease = false;
        command(1, 1, v * (1.0f / avoid), 0.0f);
        return;
    }

    // The player's aircraft only under its autopilot.
    if (a.isPlayer && !p.aiDriven && !p.forcedAutopilot)
        return;

    // The task of the highest value; the guard task wins ties.
    IUnitTask* chosen = nullptr;
    for (const CRefPtr<IUnitTask>& task : tasks)
        if (task->active && (!chosen || task->value > chosen->value))
            chosen = task.get();
    if (guardTask && guardTask->active && (!chosen || guardTask->value >= chosen->value))
        chosen = guardTask.get();
    // Lowered here so that the task has to raise them anew. While bombDropped is set they stay as
    // they are, or a release raised since the last update would be cancelled.
    if (!bombDropped) {
        p.gunTrigger = false;
        p.weaponRelease = false;
    }

    // No task: fly on, level.
    if (!chosen) {
        command(1, 2, levelForward(forward), 0.0f);
        return;
    }

    // A current task keeps priority within 0.2.
    IUnitTask* previous = currentTask;
    // The lead stops two close tasks from alternating. With the current task at 0.5, a rival at
    // 0.65 does not take over (0.7 > 0.65), but one at 0.75 does. An inactive current task gives
    // way at once.
    if (!(currentTask && currentTask->active && currentTask->value + 0.2f > chosen->value))
        currentTask = chosen;
    if (previous && previous->active && previous != currentTask) {
        JGameObject* old = previous->getTarget();
        if (old && old->kind == ObjectKind::Building) {
            attackState = 0;
            previous->setTargetPart(nullptr);
        }
    }
    IUnitTask& task = *currentTask;

    // An aircraft a task names becomes the target, except on patrol.
    JGameObject* target = task.getTarget();
    if (task.type != IUnitTask::Patrol && target && target->kind == ObjectKind::Aircraft)
        a.setTarget(target);
    // Lowered before the task is flown; attackAir raises it on the frames in which a turn command
    // is to be sent.
    turning = false;

    // A guard task ends with the object it guards.
    if (currentTask == guardTask.get() && (!target || target->lifeState != LifeState::Active)) {
        task.active = false;
        return;
    }

    // Fly the task.
    switch (task.type) {
    case IUnitTask::Destroy:
        // attackAir reads guns[0], so an aircraft without guns must not get there. This return,
        // unlike break, also skips the tower tracking, the clearing of hits and the automatic drop
        // below.
        if (!target || target->lifeState != LifeState::Active || a.guns.empty())
            return;
        if (target->kind == ObjectKind::Aircraft)
            attackAir(*target);
        else if (target->kind == ObjectKind::Ship || target->kind == ObjectKind::Building)
            if (!attackGround(task, *target))
                return;
        break;
    case IUnitTask::Achieve:
        command(1, 0, levelForward(forward), 0.0f);
        break;
    case IUnitTask::Patrol: {
        IRoadNetwork* roads = world ? world->roads() : nullptr;
        CRoad* road = roads ? roads->findRoad(task.targetName) : nullptr;
        if (road && !road->points.empty()) {
            // patrolIndex outlives the task that set it, so it can lie beyond the end of a shorter
            // road.
            if (patrolIndex < 0 || patrolIndex >= int(road->points.size()))
                patrolIndex = 0;
            const CRoadPoint* point = &road->points[std::size_t(patrolIndex)];
            // Horizontally: the route lies on the ground, the patrol flies
            // at the task's height.
            if (flat(V3(point->x, point->y, point->z) - pos).getLength() < 50.0f) {
                patrolIndex = (patrolIndex + 1) % int(road->points.size());
                point = &road->points[std::size_t(patrolIndex)];
            }
            // task.value does double duty: it ranks the task among the others and is also the
            // height flown here.
            command(0, 1, V3(point->x, task.value, point->z), 0.0f);
        }
        break;
    }
    case IUnitTask::Guard:
        if (target && target->lifeState == LifeState::Active)
            guard(*target);
        break;
    case IUnitTask::FlyStraight:
        command(1, 2, levelForward(forward), 0.0f);
        break;
    default:
        break;
    }

    // The objects the gun towers track.
    trackingTimer -= dt;
    if (trackingTimer <= 0.0f) {
        // Up to four track tasks fill the slots by position, an inactive one leaving its slot
        // null. With no track tasks at all, the flag and the tracked objects are left untouched.
        if (!trackTasks.empty()) {
            JGameObject* slots[4] = {nullptr, nullptr, nullptr, nullptr};
            p.gunnerTracking = false;
            const std::size_t n = std::min<std::size_t>(trackTasks.size(), 4);
            for (std::size_t i = 0; i < n; ++i)
                if (trackTasks[i]->active) {
                    slots[i] = trackTasks[i]->getTarget();
                    p.gunnerTracking = true;
                }
            a.setTrackedObjects(slots);
        }
        trackingTimer = randomRange(5.0f, 10.0f);
    }

    // This frame's hits and bomb release are spent.
    a.damageByAttacker.clear();
    bombDropped = false;

    // Bombs dropped at random intervals.
    if (autoDrop) {
        if (autoDropTimer >= 0.0f)
            autoDropTimer -= dt;
        if (autoDropTimer < 0.0f) {
            // About three chances in ten; either way the next try comes 10 to 15 seconds later.
            // This stands after the reset of bombDropped, so the release survives into the next
            // update.
            if (randomFloat(100.0f) > 70.0f)
                dropBomb();
            autoDropTimer = randomRange(10.0f, 15.0f);
        }
    }
}

// State 2 pursues and shoots, 1 turns away after passing the target, and 4 answers an evading
// target. Other values, such as the initial 0, are left by the same test as 1 but steer like 2. In
// states 1 and 4 a command goes out only on frames with turning set; their other frames return
// without steering or firing.
void JPilot::attackAir(JGameObject& targetObject)
{
    JAircraft& a = *aircraft;
    JAutoPilot& p = *a.getPilot();
    const float dt = float(getGameWorld() ? getGameWorld()->frameTimeMs() : 0) * 0.001f;
    auto* t = dynamic_cast<JAircraft*>(&targetObject);
    const V3 pos = a.position;
    const V3 targetPos = targetObject.position;
    const V3 toTarget = targetPos - pos;
    const float distance = toTarget.getLength();
    const V3 fwd = normalOrZero(a.flight.nose);
    const V3 targetFwd = t ? normalOrZero(t->flight.nose) : fwd;
    const float ahead = dot(normalOrZero(toTarget), fwd);

    switch (attackState) {
    case 4:
        if (timerB > 0.0f)
            timerB -= dt;
        else {
            attackState = 2;
            timerA = 15.0f * k();
            timerB -= dt;
        }
        break;
    case 2:
        if (timerA <= 0.0f || (ahead < 0.0f && distance < kAttackRange)) {
            attackState = 1;
            turning = true;
            timerB = 8.5f * k();
        }
        break;
    default:
        if (timerB <= 0.0f || distance > kAttackRange || ahead > 0.4f) {
            attackState = 2;
            timerA = 15.0f * k();
        }
        timerB -= dt;
        break;
    }
    JAutoPilot* targetPilot = t ? t->getPilot() : nullptr;
    // Overrides whatever the switch chose, and repeats while the target maneuvers under marker 1.
    // timerB, about 2.8 to 5.7 seconds, therefore runs down only once that stops.
    if (targetPilot && targetPilot->isManeuvering() && targetPilot->getLastMarker() == 1) {
        attackState = 4;
        turning = true;
        timerB = 4.25f * k();
    }
    const float agree = dot(fwd, targetFwd);
    // Late in the turn the command may be repeated if the noses still point the same way. The
    // random side stays within 0.85, so this cannot happen while timerB is above 0.85 seconds.
    if (attackState == 1 && agree > 0.0f && randomFloat(0.1f) * 8.5f > timerB)
        turning = true;

    const V3 targetLevel = levelForward(targetFwd);
    if (attackState == 4 && turning) {
        command(1, 1, agree <= 0.0f ? -targetLevel : targetLevel, 0.0f);
        return;
    }
    if (attackState == 1 && turning) {
        command(1, 1, -targetLevel, 0.0f);
        return;
    }
    if (attackState == 4 || attackState == 1)
        return;

    // Pursuit: lead the target with the first gun's bullets.
    const JGunItem& gun = *a.guns[0]->getItem();
    const V3 u = t ? t->velocity : targetObject.velocity;
    // Without a solution the aim is the target's present place. With 0.5 seconds and a target
    // moving 100 a second, it lies 50 ahead of the target.
    const std::optional<float> time = solveInterceptTime(pos, targetPos, u, gun.bulletSpeed);
    const V3 aim = time ? targetPos + u * *time : targetPos;
    const V3 toAim = aim - pos;
    const float aimDistance = toAim.getLength();
    command(1, 1, normalOrZero(toAim), 0.0f);
    // atan2 of cross and dot gives the angle without normalising toAim. The limit below is 2
    // degrees in radians.
    const float off = std::atan2(fwd.cross(toAim).getLength(), dot(fwd, toAim));
    if (off < 0.034906585f && aimDistance < 2.0f * gun.maxDistance && ahead > 0.7853982f) {
        if (aimDistance <= gun.maxDistance) {
            // Drawn anew each time, so an aircraft at half life fires on about half of these
            // frames.
            p.gunTrigger = randomFloat(1.0f) < lifeShare(a);
            return;
        }
        if (secFire && randomFloat(100.0f) > 80.0f && agree < -0.5f) {
            dropBomb();
            return;
        }
    }
    p.gunTrigger = false;
}

// Flies one bombing run as states: 0 approaches, 2 releases, 1 pauses after a release, 3 flies on
// after an overshoot. The chosen part stays in the task between frames and is dropped in state 3,
// so a new run chooses again among the parts still standing.
bool JPilot::attackGround(IUnitTask& task, JGameObject& targetObject)
{
    JAircraft& a = *aircraft;
    JAutoPilot& p = *a.getPilot();
    const float dt = float(getGameWorld() ? getGameWorld()->frameTimeMs() : 0) * 0.001f;

    // The building's most valued standing part (ties: the first by name).
    if (targetObject.kind == ObjectKind::Building && !task.getTargetPart()) {
        JGameObject::JSubObject* best = nullptr;
        std::string bestName;
        for (const auto& [node, sub] : targetObject.subObjects) {
            if (!sub->isTargetable() || sub->strength <= 0.0f || !node)
                continue;
            if (!best || sub->maxStrength > best->maxStrength ||
                (sub->maxStrength == best->maxStrength && node->getName() < bestName)) {
                best = sub.get();
                bestName = node->getName();
            }
        }
        if (best)
            task.setTargetPart(best);
    }

    // The aim: the chosen part, else the object itself.
    auto* part = static_cast<JGameObject::JSubObject*>(task.getTargetPart());
    V3 g = targetObject.position;
    if (part && part->node) {
        const CMatrix& m = part->node->getWorldMatrix();
        g = V3(m._41, m._42, m._43);
    }

    // How far the impact point lies from the aim, and on which side.
    if (!a.hasImpactPoint)
        return false;
    const V3 pos = a.position;
    const V3 impact = a.impactPoint;
    const float d = flat(g - impact).getLength();
    // A cosine that tells the side. With the aircraft at 0 and the aim at 1000 on one line, an
    // impact point at 800 gives 1 and one at 1100 gives -1, an overshoot. An impact exactly on the
    // aim gives 0 and the run goes on.
    const float c = dot(normalOrZero(flat(g - pos)), normalOrZero(flat(g - impact)));

    // Overshot, the impact point past the aim: so until it lies 2200 away,
    // then a new run.
    if (attackState == 3) {
        // By this distance the aircraft has normally passed the aim too, so both directions point
        // back, c is positive again and the new run is not broken off at once.
        if (d > 2200.0f) {
            attackState = 0;
            task.setTargetPart(nullptr);
        }
    } else if (c < 0.0f) {
        attackState = 3;
    }

    // Past the target, fly on and turn back later.
    if (attackState == 3) {
        command(1, 2, a.flight.nose, 0.0f);
        task.setTargetPart(nullptr);
        return true;
    }

    // The run: at the target, at the start height but 50 above the ground,
    // or a guard at its own height.
    float h = startPosition.y;
    if (guardTask)
        h = pos.y;
    else {
        const float ground = getTerrainView().getHeight(g.x, g.z) + 50.0f;
        if (ground > pos.y)
            h = ground;
    }
    command(0, 2, V3(g.x, h, g.z), 0.0f);
    switch (attackState) {
    case 0:
        // The nearer the impact point, the likelier the release, and damage widens the reach: the
        // draw goes up to 40 at full life and 60 at half life. At d = 30 that is about 1 chance in
        // 4 against 1 in 2.
        if (randomFloat((2.0f - lifeShare(a)) * 40.0f) > d) {
            attackState = 2;
            // At most 0.0135 seconds, less than one frame at 60 frames a second. A pause of about
            // 3 to 7 seconds follows in state 1.
            timerA = 0.01f * k();
        }
        break;
    case 2:
        timerA -= dt;
        if (timerA <= 0.0f) {
            attackState = 1;
            turning = true;
            timerB = 5.0f * k();
        }
        break;
    case 1:
        timerB -= dt;
        if (timerB <= 0.0f) {
            if (randomFloat(20.0f) > d) {
                attackState = 2;
                timerA = 0.01f * k();
            } else
                attackState = 0;
        }
        break;
    default:
        break;
    }
    p.weaponRelease = attackState == 2;
    return true;
}

void JPilot::guard(JGameObject& leader)
{
    JAircraft& a = *aircraft;
    JAutoPilot& p = *a.getPilot();
    const JGameObject* target = a.getTarget();
    p.gunTrigger = target && target->getAffiliation().country != a.getAffiliation().country;

    const CMatrix& m = leader.getWorldMatrix();
    const V3 o = formationOffset;
    // The offset goes through the leader's whole matrix and so turns with it. For an unrotated
    // leader at (100, 50, 100) the default (-20, 0, -20) gives (80, 50, 80).
    const V3 point(o.x * m._11 + o.y * m._21 + o.z * m._31 + m._41, o.x * m._12 + o.y * m._22 + o.z * m._32 + m._42,
                   o.x * m._13 + o.y * m._23 + o.z * m._33 + m._43);
    const V3 toPoint = point - a.position;
    const V3 fwd = normalOrZero(a.flight.nose);
    // Past the point: straight on, slowly, until the leader catches up.
    // The 100 is in the aircraft table's speed unit, as "maxVel" before
    // loading scales it; in world units it would outrun the leader.
    if (dot(fwd, normalOrZero(toPoint)) <= 0.0f) {
        command(1, 0, a.flight.nose, 100.0f * JAircraftParameters::kVelocityScale);
        return;
    }
    const float s = leader.velocity.getLength();
    const float d = toPoint.getLength();
    if (d <= 10.0f) {
        command(0, 0, point, s);
        return;
    }
    // Scaled to world units at load.
    const float maxSpeed = a.getParameters().maxVel;
    // Spare speed is fed in with distance. With a maximum of 100, a leader at 60 and 100 units to
    // go, this gives 60 + 20 - 10 = 70; at 300 units the sum is 110 and the cap gives 100. A
    // leader at 98% of the maximum or more has its speed copied.
    const float speed = 0.98f * maxSpeed <= s ? s : std::min(s + (maxSpeed - s) * d * 0.005f - 10.0f, maxSpeed);
    command(0, 0, point, speed);
}
