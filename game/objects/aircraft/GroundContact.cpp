// The ground pass of the flight step: settling on the contact points,
// touch-down, rough landings, crashes, and the probe into the terrain and
// the objects standing on it.
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/aircraft/FlightMath.h"
#include "game/objects/aircraft/GroundSolver.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/RenderCore.h"
#include "game/objects/base/HitRecord.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/Debris.h"
#include "game/objects/ground/Building.h"

#include <algorithm>
#include <cmath>

using namespace Brak;
using namespace flightmath;

namespace {

constexpr float kTie = 1e-5f;
constexpr float kCrashSinkRate = 7.5f;
constexpr float kRoughLandingSpeed = 34.72222f;
constexpr int kPassThroughGroundCheat = 2;
constexpr std::uint32_t kUnderGround = 0xFFFF;
constexpr float kStripReach = 10000.0f;

float horizontalLeverSquared(const V3& v) { return v.x * v.x + v.z * v.z; }

// The side of the strip under the aircraft: 1 its own country's, 2 another,
// 0 none.
int landingSideUnder(const V3& at, Country country)
{
    const std::vector<CRefPtr<JNode>>& strips = getRunways();
    if (strips.empty())
        return 0;
    CSegmentQuery& query = getSegmentQuery();
    const std::uint32_t savedMask = query.mask;
    const bool savedBoxOnly = query.boxOnly;
    query.mask = 0xFFFFFFFFu;
    query.boxOnly = false;
    const CSegment segment{V3(at.x, at.y - kStripReach, at.z), V3(at.x, at.y + kStripReach, at.z)};
    int side = 0;
    for (const CRefPtr<JNode>& strip : strips) {
        if (!strip)
            continue;
        const std::uint32_t savedFlags = strip->getFlagValue(2);
        strip->setFlagBits(2, 0xFFFFFFFFu, JNode::FlagAssign, JNode::FlagSelf);
        query.hitNode = nullptr;
        strip->intersectSegment(segment, true);
        const bool hit = query.hitNode != nullptr;
        strip->setFlagBits(2, savedFlags, JNode::FlagAssign, JNode::FlagSelf);
        if (!hit)
            continue;
        JGameObject* owner = nullptr;
        for (JNode* n = strip.get(); n && !owner; n = n->getParent())
            owner = dynamic_cast<JGameObject*>(n);
        side = owner && owner->country == country ? 1 : 2;
        break;
    }
    query.hitNode = nullptr;
    query.mask = savedMask;
    query.boxOnly = savedBoxOnly;
    return side;
}

} // namespace

V3 CGroundSolver::worldPoint(std::size_t i, const CQuaternion<float>& q, const V3& at) const
{
    return turn(points[i], q) + at;
}

void CGroundSolver::restOnGround(float g)
{
    if (count == 0)
        return;
    const CMatrix r = CMatrix::createRotationQuaternion(resultOrientation);
    float lowest = turn(points[0], r).y;
    for (std::size_t i = 1; i < count; ++i)
        lowest = std::min(lowest, turn(points[i], r).y);
    resultPosition.y = g - lowest;
}

void CGroundSolver::settle(float h)
{
    if (depth == 0) {
        pivotCount = 0;
        pivots[0] = pivots[1] = pivots[2] = -1;
        deepest = 0;
    }
    deepest = std::max(deepest, depth);

    // The ground under the aircraft, taken as level.
    const float g = getTerrainView().getHeight(position.x, position.z);
    if (position.y < g)
        position.y = g;
    resultPosition = position;
    resultOrientation = orientation;
    resultVelocity = velocity;
    resultAngularVelocity = angularVelocity;

    // The lowest point below the ground.
    const CMatrix r = CMatrix::createRotationQuaternion(orientation);
    const V3 p = pivot < 0 ? position : turn(points[pivot], r) + position;
    int lowest = -1;
    V3 w(0.0f, 0.0f, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const V3 candidate = turn(points[i], r) + position;
        if (!(candidate.y < g - kTie))
            continue;
        // Within the tie distance the point with the longer arm about the
        // pivot bears.
        const bool take = lowest < 0 || candidate.y < w.y - kTie ||
                          (candidate.y <= w.y + kTie &&
                           horizontalLeverSquared(candidate - p) > horizontalLeverSquared(w - p));
        if (take) {
            lowest = int(i);
            w = candidate;
        }
    }
    if (lowest < 0)
        return;
    flags[lowest] = 1;

    // The rotation about the pivot that brings the point up to g.
    const V3 arm = w - p;
    const V3 d = unitOrZero(arm);
    const V3 across = d.cross(V3(0.0f, -1.0f, 0.0f));
    float angle = 0.0f;
    V3 axis(1.0f, 0.0f, 0.0f);
    if (across.getLength() >= kTie) {
        axis = across * (1.0f / across.getLength());
        const V3 level = unitOrZero(V3(d.x, 0.0f, d.z));
        const float drop = g - p.y;
        const float reach = std::sqrt(std::max(0.0f, arm.getLengthSquared() - drop * drop));
        const V3 target = V3(p.x, g, p.z) + level * reach;
        const float sine = dot(d.cross(unitOrZero(target - p)), axis);
        angle = std::asin(std::clamp(sine, -1.0f, 1.0f));
    }

    // Lift, note the pivot, turn and go one level deeper.
    const float lift = 0.75f * (g - w.y);
    position.y += lift;
    const bool known = lowest == pivots[0] || lowest == pivots[1] || lowest == pivots[2];
    if (pivotCount < 3 && lowest != pivot && !known)
        pivots[pivotCount++] = lowest;
    if ((std::fabs(angle) < kTie && depth == 0) || depth >= kMaxDepth || !std::isfinite(angle)) {
        restOnGround(g);
        return;
    }
    const CQuaternion<float> lifting = CQuaternion<float>::createRotationAxis(axis, angle);
    const V3 centre(p.x, p.y + lift, p.z);
    position = centre + turn(position - centre, lifting);
    orientation = orientation * lifting;
    const int savedPivot = pivot;
    pivot = lowest;
    ++depth;
    settle(h);
    --depth;
    pivot = savedPivot;
    restOnGround(g);
}

void CGroundSolver::solve(float h)
{
    std::fill(flags, flags + count, 0);
    depth = 0;
    pivot = -1;
    settle(h);
    if (pivotCount > 0 && resultVelocity.y < 0.0f)
        resultVelocity.y = 0.0f;
}

CVector3<float> JAircraft::bodyPointOf(JNode& node) const
{
    CMatrix m = CMatrix::identity();
    for (JNode* n = &node; n && n != this; n = n->getParent())
        m = m * n->getTransformSlot().getValueOr(CMatrix::identity());
    return V3(m._41, m._42, m._43);
}

void JAircraft::processGroundContact(float h)
{
    // No contacts yet; the player flying with the pass-through cheat has none.
    flight.contacts = flight.wheelContacts = 0;
    IGameWorld* world = getGameWorld();
    if (isPlayer && !onGround && world && world->cheatOn(kPassThroughGroundCheat))
        return;
    ITerrainView& terrain = getTerrainView();
    IPlayerControlView* control = isPlayer ? getPlayerControlView() : nullptr;

    // Close to the ground.
    if (position.y - terrain.getHeight(position.x, position.z) < partsRadius) {
        // The points in the aircraft's frame, the wheels while lowered.
        const std::size_t bodyCount = collisionPoints.size();
        contactPoints.clear();
        for (const NodeRef& node : collisionPoints)
            contactPoints.push_back(bodyPointOf(*node));
        if (pilot && pilot->gearDown)
            for (const NodeRef& node : gearContacts)
                if (node)
                    contactPoints.push_back(bodyPointOf(*node));
        contactFlags.resize(contactPoints.size());

        // Settle the points on the ground and count those that touch.
        CGroundSolver solver;
        solver.points = contactPoints.data();
        solver.flags = contactFlags.data();
        solver.count = contactPoints.size();
        solver.position = position;
        solver.orientation = flight.orientation;
        solver.velocity = velocity;
        solver.angularVelocity = flight.angularVelocity;
        solver.solve(h);
        position = solver.resultPosition;
        flight.orientation = solver.resultOrientation;
        for (std::size_t i = 0; i < contactFlags.size(); ++i)
            if (contactFlags[i]) {
                ++flight.contacts;
                if (i >= bodyCount)
                    ++flight.wheelContacts;
            }

        // The strip under the aircraft.
        const int side = landingSideUnder(position, country);
        if (world)
            world->setLandingSide(side);

        // The touch: a crash when too fast down, on water or on the body with
        // the gear intact; off the strip a rough landing damages the aircraft
        // and breaks off the gear.
        const float s = velocity.getLength();
        const float hs = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        if (flight.contacts == 0) {
            if (control)
                control->forceFeedbackVibration(0.0f, 0.0f);
        } else {
            const bool intact = !gearLost;
            if (std::fabs(velocity.y) > kCrashSinkRate || terrain.isWaterAt(position.x, position.z) ||
                (intact && flight.contacts != flight.wheelContacts)) {
                CHitRecord hit;
                hit.kind = HitKind::Impact;
                hit.damage = maxLife;
                hit.victim = this;
                applyHit(hit);
                return;
            }
            if (side == 0 && s > kRoughLandingSpeed) {
                const int wheelsDown = flight.wheelContacts;
                const int bodyDown = flight.contacts - flight.wheelContacts;
                CHitRecord hit;
                hit.kind = HitKind::Impact;
                hit.damage = ((hs * 0.0288f - 1.0f) * float(wheelsDown) * h +
                              (hs * 0.0576f - 1.0f) * float(bodyDown * 5) * h) *
                             maxLife;
                hit.victim = this;
                applyHit(hit);
                if (lifeState == LifeState::Finished)
                    return;
                if (!gearLost) {
                    if (pilot)
                        pilot->engineRunning = false;
                    if (JNode* leg = gearNodes[0].get()) {
                        CRefPtr<JDebris> debris(new JDebris(leg, 10000, 0));
                        debris->velocity = velocity * 0.5f + V3(0.0f, 10.0f, 0.0f);
                        const float x = randomFloat(1.0f) * 4.0f - 2.0f;
                        const float y = randomFloat(1.0f) * 4.0f - 2.0f;
                        const float z = randomFloat(1.0f) * 4.0f - 2.0f;
                        debris->angularVelocity = unitOrZero(V3(x, y, z)) * 3.0f;
                        leg->setVisible(false);
                        if (world) {
                            world->group()->addChild(debris.get());
                            world->group()->attachChild(*debris);
                        }
                    }
                    gearContacts[0] = nullptr;
                    gearLost = true;
                }
            }
            if (control)
                control->forceFeedbackVibration(std::atan2(flight.bodyVelocity.x, flight.bodyVelocity.z),
                                                std::clamp(s * 0.0288f, 0.0f, 1.0f));
        }

        // Standing still without its gear, the aircraft is done; the solver's
        // motion carries on.
        if (gearLost && s < 2.0f)
            lifeState = LifeState::Destroyed;
        velocity = solver.resultVelocity;
        flight.angularVelocity = solver.resultAngularVelocity;
    }

    // The probe into the terrain and what stands on it, at the pose of
    // this step.
    const CMatrix pose = CMatrix::createRotationQuaternion(flight.orientation);
    for (const NodeRef& node : collisionPoints) {
        const V3 point = turn(bodyPointOf(*node), pose) + position + V3(0.0f, 0.1f, 0.0f);
        const std::uint32_t inside = terrain.containsPoint(point);
        if (inside == 0)
            continue;
        const bool object = inside != kUnderGround;
        explosionKind = object ? 4 : (terrain.isWaterAt(point.x, point.z) ? 3 : 1);
        terrain.removeObject(*this);
        // The size derived from the model, also into the bare ground: the
        // ground explosion is scaled by it.
        explode(true, 1.0f, -1.0f, -1.0f);
        break;
    }
}
