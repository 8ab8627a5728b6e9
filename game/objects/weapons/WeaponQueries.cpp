/*
 * Sends the tracer query and the hit roll through two file-level function objects, falling back to
 * the engine when they are empty, and turns a hit on the user's aircraft into feedback. That
 * feedback reads the global segment query, so it has to run before another query overwrites the
 * hit.
 */
#include "game/objects/weapons/WeaponQueries.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/RenderCore.h"
#include "game/objects/base/BulletHitReceiver.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/sound/GameSound3D.h"

using namespace Brak;

namespace {
TrailHitQuery trailHitQuery;
HitRoll hitRoll;
} // namespace

void setTrailHitQuery(TrailHitQuery query) { trailHitQuery = std::move(query); }

std::uint32_t queryTracerHits(JParticleSystem& trails, JNode* root, std::uint32_t mask)
{
    if (trailHitQuery)
        return trailHitQuery(trails, root, mask);
    return trails.queryTrailHits(root, mask, false);
}

void setHitRoll(HitRoll roll) { hitRoll = std::move(roll); }

float drawHitRoll() { return hitRoll ? hitRoll() : float(Brak::rand()) / 32767.0f; }

void userHitFeedback(JGameObject& aircraft)
{
    const CSegmentQuery& query = getSegmentQuery();
    CVector3<float> point(0, 0, 0);
    // The hit point is in the hit node's frame. Without a node the point stays at the aircraft's
    // origin, and the feedback still runs from there.
    if (query.hitNode) {
        CMatrix toAircraft;
        JNode::getFrameMatrix(toAircraft, query.hitNode, &aircraft);
        point = query.hitPoint.transformCoord(toAircraft);
    }
    auto* receiver = dynamic_cast<IBulletHitReceiver*>(&aircraft);
    if (receiver) {
        if (JGameSound3D* sound = receiver->getBulletHitSound()) {
            sound->setTransform(CMatrix::createTranslation(point));
            sound->setVisible(true);
            sound->play();
        }
    }
    if (IPlayerControlView* control = getPlayerControlView())
        control->forceFeedbackGun(point.x, point.z);
    if (receiver)
        receiver->onBulletHit(point);
}
