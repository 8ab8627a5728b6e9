// The damage side of JBuilding: blasts, the damage reaction, burning, part
// explosions, falls and the destruction timeline.
#include "game/objects/ground/Building.h"

#include "engine/core/files/ResourceName.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/core/values/ValueBlender.h"
#include "engine/render/material/Material2.h"
#include "engine/render/particles/ParticleCache.h"
#include "game/objects/base/BoxDistance.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/ObjDetail.h"
#include "game/objects/base/RunMemory.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/Explosions.h"
#include "game/objects/effects/ParticleFiles.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundOnce.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/Flak.h"

#include <climits>
#include <cmath>

using namespace Brak;

namespace {

constexpr const char* kParticleFolder = "particles";
// A standing part turns to its ruin this long after its destruction.
constexpr float kRuinDelay = 2.0f;
// The radio voice: after this share of the building's life is lost, with
// this chance (percent, exceeded), from ids 301..316 (own side) or 80..84.
constexpr float kVoiceLife = 0.96f;
// The roll has to exceed this number, so a voice that is due sounds on about 70 of 100 hits.
constexpr float kVoiceChance = 30.0f;
// A falling part sinks after this long (ms), tipping a quarter turn.
constexpr float kSinkDelayMs = 2000.0f;
constexpr float kQuarterTurn = 1.5707964f;
// Burns: ms at object detail 0, plus ms per unit of object detail.
constexpr int kBurnBaseMs = 30000;
constexpr float kBurnDetailMs = 60000.0f;

// The switch setCollisionEnabled stores while it walks.
bool collisionSwitch = false;

float length(const CVector3<float>& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
CVector3<float> translationOf(const CMatrix& m) { return {m._41, m._42, m._43}; }

float random01() { return float(Brak::rand()) / float(Brak::randMax); }

// Clones what the loader returns, so callers can change the stop time, material, particle group
// and transform of their copy without touching the loaded system.
CRefPtr<JParticleSystem2> copyOf(const char* description)
{
    CRefPtr<JParticleSystem2> source;
    loadParticleSystem(source, description, kParticleFolder);
    CRefPtr<JParticleSystem2> copy;
    cloneObject(source.get(), copy, nullptr);
    return copy;
}

// A copy of description under the game instance whose particles live in
// frame's space, leaving from frame's origin (from the origin without one).
void attachEffect(const char* description, JNode* frame)
{
    IGameWorld* world = getGameWorld();
    if (!world || !world->group())
        return;
    CRefPtr<JParticleSystem2> system = copyOf(description);
    // The system itself hangs under the world's group, not under frame; frame only supplies the
    // space of the particles and the starting matrix.
    if (frame) {
        system->setParticleGroup(frame);
        system->setTransform(frame->getWorldMatrix());
    }
    Brak::addAndAttach(*world->group(), system.get());
}

// The burn's length in ms at the current object detail.
int burnLengthMs() { return kBurnBaseMs + int(std::lround(kBurnDetailMs * objectDetail().ObjDetail)); }

// A burn of description whose emission stops after length ms and whose
// material colour holds for 70 % of that and then fades out.
CRefPtr<JParticleSystem2> makeTimedBurn(const char* description, int lengthMs)
{
    CRefPtr<JParticleSystem2> burn = copyOf(description);
    // INT_MIN stands for a start that was never set. It counts as 0 here, because adding the
    // length to INT_MIN would put the stop far in the past.
    const int start = burn->start == INT_MIN ? 0 : burn->start;
    burn->stop = start + lengthMs;
    // The fade is connected to a clone of the material, so it cannot reach another system that
    // uses the same one.
    if (JMaterial2* source = burn->getMaterial()) {
        CRefPtr<JMaterial2> material;
        cloneObject(source, material, nullptr);
        // White is the fallback when the material has no "Color" parameter or the parameter holds
        // no value.
        CVector4<float> c(1.0f, 1.0f, 1.0f, 1.0f);
        const auto& vectors = material->getVectorParameters();
        auto it = vectors.find("Color");
        if (it != vectors.end() && it->second.get())
            c = it->second.get()->getValue();
        using CKey = JPath<CVector4<float>>::CKey;
        // Key positions are values of the clock from 0 to 1. Red, green and blue stay the same in
        // the three keys, so the fade changes alpha alone.
        const CKey keys[] = {{0.0f, c}, {0.7f, c}, {1.0f, CVector4<float>(c.x, c.y, c.z, 0.0f)}};
        CRefPtr<JPath<CVector4<float>>> path(new JPath<CVector4<float>>(keys, 3));
        CRefPtr<JAlpha> alpha(new JAlpha(1, lengthMs, 0));
        alpha->setSineEase(true);
        CRefPtr<JPathInterpolator<CVector4<float>>> colour(new JPathInterpolator<CVector4<float>>(alpha.get(), path.get()));
        material->connectVectorParameter("Color", colour.get());
        burn->setMaterial(material.get());
    }
    return burn;
}

// Walks the tree below node depth first and hands the state of collisionSwitch to the nodes named
// "#collision". The walk also goes on below a matching node, so nested ones are reached.
void walkCollision(JNode& node)
{
    if (sameResourceName(node.getName(), "#collision")) {
        // A collision node is hidden whether the switch is on or off; flag 2 alone follows the
        // switch, and on this node only, since the walk visits the children itself.
        node.setVisible(false);
        node.setFlagBits(2, collisionSwitch ? 0xFFFFFFFFu : 0u, JNode::FlagAssign, JNode::FlagSelf);
    }
    if (auto* group = dynamic_cast<JGroup*>(&node))
        for (const CRefPtr<JNode>& child : group->getChildren())
            walkCollision(*child);
}

} // namespace

void resetBuildingTables()
{
    // -1 lies outside both voice id ranges, so the first voice after a reset is not rejected as a
    // repeat.
    runMemory().lastBuildingVoice = -1;
    collisionSwitch = false;
}

void JBuilding::setCollisionEnabled(JNode* node, bool enable)
{
    // The switch has to be stored before the walk, which reads it at each collision node. It is
    // stored even when node is null.
    collisionSwitch = enable;
    if (node)
        walkCollision(*node);
}

// Finds the parts within radius and passes each one's distance to applyBlastHit. Parts without a
// node are left out.
void JBuilding::applyBlast(JGameObject* attacker, const CVector3<float>& point, float damage, float falloff,
                           float radius)
{
    if (radius == 0.0f)
        return;
    // A part's own blast may reach here again: walk a snapshot.
    const std::vector<CRefPtr<JBuildingInfo>> snapshot = parts;
    for (const CRefPtr<JBuildingInfo>& part : snapshot) {
        JNode* node = part->node;
        if (!node)
            continue;
        const CMatrix& world = node->getWorldMatrix();
        // The distance is the smaller of that to the part's origin and that to its box. With the
        // origin 40 away, a box face 10 away and a radius of 30, d is 10 and the part is hit,
        // although its origin lies out of reach. An empty box leaves the origin distance.
        float d = length(point - translationOf(world));
        CBoundingBox<float> box;
        node->getBoundingBox(box);
        if (!box.isEmpty())
            d = std::min(d, distanceToTransformedBox(point, box, world));
        // The test is strict: a part exactly at radius is not hit.
        if (d < radius)
            applyBlastHit(attacker, node, damage, falloff, d);
    }
}

// Shows and settles the results of a hit. No damage is subtracted here: strength, life and
// vitalParts are read as they stand on entry. The order matters, because startBurning must create
// the fire's anchor before destroyPart lets the part fall with it.
void JBuilding::onHit(CHitRecord& hit)
{
    IGameWorld* world = getGameWorld();
    // A hit without a part, or on a node that belongs to no part, takes the crash branch below and
    // changes no part.
    JBuildingInfo* part = hit.part ? partOf(hit.part) : nullptr;
    if (!part) {
        // A crash into the building.
        if (hit.attacker && hit.attacker->kind == ObjectKind::Aircraft && world)
            world->addToCounter("FallAircrafts", 1);
        // The chance of a fire grows with object detail: 40 percent at 0, 70 at 0.5 and 100 at 1.
        if (hit.point && random01() * 100.0f < objectDetail().ObjDetail * 60.0f + 40.0f && world && world->group()) {
            // The fire leaves from a node at the point: the system hangs under it.
            CRefPtr<JGroup> anchor(new JGroup(CMatrix::createTranslation(*hit.point)));
            Brak::addAndAttach(*world->group(), anchor.get());
            CRefPtr<JParticleSystem2> burn;
            makeBuildingBurn(burn, nullptr);
            Brak::addAndAttach(*anchor, burn.get());
        }
        return;
    }

    // A part that still has strength shows a blast at its body, unless it is of the falling or
    // exploding kind. Later hits on a destroyed part reach the burning branch too, so a fire
    // refused by the roll once may still start.
    if (part->strength > 0.0f) {
        if (!part->falling && part->detonationDamage == 0.0f && part->body)
            attachEffect(particlefiles::unitExplosion, part->body);
    } else {
        startBurning(*part);
    }
    // Half strength is enough to silence a gun: with a maxStrength of 80 it goes out of action at
    // 40, while the part still stands.
    if (part->flak && part->strength <= 0.5f * part->maxStrength)
        part->flak->outOfAction = true;

    // With a maxLife of 1000 the voice becomes due at a life of 960 or less. A failed roll leaves
    // it due for the next hit.
    if (!voicePlayed && life <= kVoiceLife * maxLife && random01() * 100.0f > kVoiceChance)
        playVoice();

    // destroyPart changes the state at once, so the test for Intact keeps it to one run per part.
    if (part->strength <= 0.0f && part->state == JBuildingInfo::Intact)
        destroyPart(*part, hit.attacker);

    if (vitalParts == 0 && lifeState == LifeState::Active)
        lifeState = LifeState::Destroyed;

    // scored is set before the result is booked, so a building counts once however many hits
    // follow. A building of the player's own country is booked apart from the others.
    if (life <= 0.0f && !scored && scoreId != 0 && hit.attacker && hit.attacker->isUser && world) {
        scored = true;
        JGameObject* player = world->playerAircraft();
        if (player && player->country == country)
            world->results().scoreDestrOur(scoreId);
        else
            world->results().scoreDestroyed(scoreId, maintarget);
    }
}

void JBuilding::playVoice()
{
    IGameWorld* world = getGameWorld();
    // Leaving before voicePlayed is set keeps the voice due, so a later hit can try again.
    if (!world || !world->group())
        return;
    voicePlayed = true;
    JGameObject* player = world->playerAircraft();
    const bool ownSide = player && player->country == country;
    int id = 0;
    // Draws until the id differs from the last one played. Both ranges hold more than one id, so
    // the loop can end. On the own side a draw of 37 gives 301 + 37 % 16 = 306.
    do
        id = ownSide ? 301 + Brak::rand() % 16 : 80 + Brak::rand() % 5;
    while (id == runMemory().lastBuildingVoice);
    runMemory().lastBuildingVoice = id;
    playSoundOnce(world, id);
}

// Starts one of three endings, which runTimeline then plays out: a fall, a timed change to the
// ruin, or a series of blasts. The falling kind is tested first, so a falling part with detonation
// damage falls and sends out no blast.
void JBuilding::destroyPart(JBuildingInfo& part, JGameObject* attacker)
{
    if (part.falling) {
        attachEffect(particlefiles::blimpExplosion, part.body);
        part.state = JBuildingInfo::Destroyed;
        startFall(part);
    } else if (part.detonationDamage == 0.0f) {
        // runTimeline counts this down and shows the ruin once it reaches 0.
        part.timer = kRuinDelay;
        part.state = JBuildingInfo::Destroyed;
        attachEffect(particlefiles::buildingExplosion, part.ruin);
    } else {
        // The state first: the blast below reaches this building again.
        part.state = JBuildingInfo::Destroyed;
        explodePart(part, attacker);
        // Times two more blasts on the falling timer. With explodeAt 1.2 and timer 2.5, the first
        // comes after 1.3 seconds, when timer has dropped to 1.2, and the second after 2.5
        // seconds, when it reaches 0.
        part.explodeAt = randomRange(1.0f, 1.5f);
        part.timer = part.explodeAt + randomRange(1.0f, 1.5f);
    }
    if (JNode* node = part.node; node && node->hasTransform()) {
        // Sets the present matrix as a fixed one, so the part stops where it is. It is copied
        // first because the pointer leads into the slot that setTransform changes.
        const CMatrix now = *node->getTransformSlot().getValuePtr();
        node->setTransform(now);
    }
    // The dust stays off from here on, since runTimeline updates it for intact parts only.
    if (part.dust)
        part.dust->emitting = false;
    if (part.smoke) {
        part.smoke->emitting = false;
        part.smoke = nullptr;
    }
}

// Builds the movement of a falling part from one clock, which drives both the sinking and the
// tipping and which runTimeline reads as the progress of the fall.
void JBuilding::startFall(JBuildingInfo& part)
{
    JNode* body = part.body;
    if (!body)
        return;
    const CVector3<float> at = translationOf(body->getWorldMatrix());
    // Height of the body's origin above the terrain. Each unit of it adds 100 ms to the fall.
    const float h = at.y - getTerrainView().getHeight(at.x, at.z);
    using CKey = JPath<CVector3<float>>::CKey;
    CRefPtr<JPath<CVector3<float>>> path;
    int durationMs = 0;
    if (h >= 20.0f) {
        durationMs = int(std::lround(h * 100.0f));
        // For a height of 50 the clock runs 5000 ms and the middle key lies at 2000 / 5000 = 0.4.
        // The part holds its height up to there and then sinks by 50.
        const CKey keys[] = {{0.0f, CVector3<float>(0, 0, 0)},
                             {kSinkDelayMs / (h * 100.0f), CVector3<float>(0, 0, 0)},
                             {1.0f, CVector3<float>(0, -h, 0)}};
        path = new JPath<CVector3<float>>(keys, 3);
    } else if (h > 0.0f) {
        // Too low to wait before sinking: it sinks all the way down.
        durationMs = int(std::lround(h * 100.0f));
        // A height of 12 gives a fall of 1200 ms, less than the sink delay, so there is no waiting
        // key.
        const CKey keys[] = {{0.0f, CVector3<float>(0, 0, 0)}, {1.0f, CVector3<float>(0, -h, 0)}};
        path = new JPath<CVector3<float>>(keys, 2);
    } else {
        // On the ground: it only tips over.
        durationMs = int(kSinkDelayMs);
        const CKey keys[] = {{0.0f, CVector3<float>(0, 0, 0)}};
        path = new JPath<CVector3<float>>(keys, 1);
    }
    part.fallClock = new JAlpha(1, durationMs, 0);
    part.fallClock->setSineEase(true);
    CRefPtr<JPathInterpolator<CVector3<float>>> sink(
        new JPathInterpolator<CVector3<float>>(part.fallClock.get(), path.get()));
    CRefPtr<JValueBlender<CQuaternion<float>>> tip(new JValueBlender<CQuaternion<float>>());
    tip->setFirst(CQuaternion<float>::identity());
    // A quaternion takes half the angle: a quarter turn about x is (0.7071, 0, 0, 0.7071).
    tip->setSecond(CQuaternion<float>(std::sin(kQuarterTurn * 0.5f), 0.0f, 0.0f, std::cos(kQuarterTurn * 0.5f)));
    tip->connectWeight(part.fallClock.get());
    CRefPtr<JPRSTransform> fall(new JPRSTransform());
    fall->connectPosition(sink.get());
    fall->connectRotation(tip.get());

    // Read before the slot is connected below, since afterwards it would give the moving product
    // instead of the resting matrix.
    const CMatrix bodyNow = body->getTransformSlot().getValueOr(CMatrix::identity());
    const auto follow = [&fall](JNode& node, const CMatrix& own) {
        // The node's own matrix comes first and the fall second, so tipping and sinking happen in
        // the frame of the parent.
        CRefPtr<JMulValue<CMatrix, CMatrix, CMatrix>> product(new JMulValue<CMatrix, CMatrix, CMatrix>(own, fall.get()));
        node.connectTransform(product.get());
    };
    follow(*body, bodyNow);
    if (part.ruin)
        follow(*part.ruin, part.ruin->getTransformSlot().getValueOr(CMatrix::identity()));
    // startBurning hangs the anchor of a falling part beside the body under the same parent. Given
    // the body's matrix and the same fall, the fire goes down with the body.
    if (part.burnAnchor)
        follow(*part.burnAnchor, bodyNow);
}

// Lights at most one fire at a time per part. Falling parts burn without a roll; for others the
// chance is 15 percent at detail 0, 57.5 at 0.5 and 100 at 1.
void JBuilding::startBurning(JBuildingInfo& part)
{
    if (!part.falling && !(random01() * 100.0f <= objectDetail().ObjDetail * 85.0f + 15.0f))
        return;
    // A burn without a parent has been taken out of the scene. Dropping it here makes room for a
    // new fire.
    if (part.burn && !part.burn->getParent())
        part.burn = nullptr;
    if (part.burn)
        return;
    IGameWorld* world = getGameWorld();
    JGroup* parent = part.body ? part.body->getParent() : nullptr;
    if (!world || !world->group() || !parent)
        return;
    if (!part.burnAnchor)
        part.burnAnchor = new JGroup(CMatrix::identity());
    JNode& anchor = *part.burnAnchor;
    const char* description = particlefiles::blimpBurn;
    if (!part.falling) {
        // A standing part's anchor lies under the world's group, so it needs a world position; the
        // one used is that of the body's parent.
        anchor.setTransform(CMatrix::createTranslation(translationOf(parent->getWorldMatrix())));
        Brak::addAndAttach(*world->group(), &anchor);
        if (part.detonationDamage != 0.0f) {
            description = particlefiles::objectBurn;
        } else {
            CBoundingBox<float> box;
            part.body->getBoundingBox(box);
            // The longer horizontal side of the body's box chooses the fire. A box of 12 by 35
            // counts as 35 and gets building30Burn; exactly 20 falls in the middle class and
            // exactly 40 in the largest. An empty box counts as 0.
            const float size = box.isEmpty() ? 0.0f : std::max(box.max.x - box.min.x, box.max.z - box.min.z);
            description = size < 20.0f ? particlefiles::building10Burn : size < 40.0f ? particlefiles::building30Burn
                                                                               : particlefiles::building50Burn;
        }
    } else {
        Brak::addAndAttach(*parent, &anchor);
    }
    // The fire leaves from the anchor: the system hangs under it.
    part.burn = makeTimedBurn(description, burnLengthMs());
    Brak::addAndAttach(static_cast<JGroup&>(anchor), part.burn.get());
}

// The first blast of an exploding part, sent when it is destroyed; runTimeline adds the later
// ones.
void JBuilding::explodePart(JBuildingInfo& part, JGameObject* attacker)
{
    IGameWorld* world = getGameWorld();
    if (!world || !world->group())
        return;
    const CVector3<float> at = part.body ? translationOf(part.body->getWorldMatrix()) : CVector3<float>(0, 0, 0);
    CRefPtr<JGroup> node(new JGroup(CMatrix::identity()));
    Brak::addAndAttach(*world->group(), node.get());
    CRefPtr<JParticleSystem2> explosion = copyOf(part.falling ? particlefiles::blimpExplosion : particlefiles::airExplosion);
    Brak::addAndAttach(*node, explosion.get());
    // Scaling stands before the translation, so the effect doubles in size without its position
    // being doubled as well.
    node->setTransform(CMatrix::createScaling(CVector3<float>(2.0f, 2.0f, 2.0f)) * CMatrix::createTranslation(at));
    // The broadcast comes last and may lead back into this building, which is why destroyPart
    // changes the state before calling.
    world->broadcastExplosion(at, part.detonationDamage, part.detonationFalloff, part.detonationRadius, attacker);
}

// Swaps the body for the ruin and moves collision from one to the other. Without a ruin nothing
// changes, and the body stays visible.
void JBuilding::showRuin(JBuildingInfo& part)
{
    if (!part.ruin)
        return;
    showNode(part.ruin);
    if (part.body) {
        hideNode(part.body);
        part.body->setFlagBits(2, 0, FlagAssign, FlagSelf);
    }
    // Ruined also tells runTimeline that the swap is done, so it is not repeated on the next step.
    part.state = JBuildingInfo::Ruined;
    setCollisionEnabled(part.ruin, true);
}

// Advances each part by dt seconds according to its state and kind. Intact parts only update their
// dust, finished ones are skipped, and the rest continue the ending that destroyPart began.
void JBuilding::runTimeline(float dt)
{
    IGameWorld* world = getGameWorld();
    for (const CRefPtr<JBuildingInfo>& ref : parts) {
        JBuildingInfo& part = *ref;
        if (part.state == JBuildingInfo::Finished)
            continue;
        if (part.state == JBuildingInfo::Intact) {
            // A dt of 0 would divide by zero below. Moving 0.02 in 0.1 seconds gives a speed of
            // 0.2, enough to raise dust.
            if (part.dust && dt > 0.0f) {
                const CVector3<float> p =
                    translationOf(part.node->getTransformSlot().getValueOr(CMatrix::identity()));
                const CVector3<float> v = (p - part.lastPosition) * (1.0f / dt);
                part.dust->emitting = length(v) > 0.1f; // raises dust above this speed
                part.node->setVelocity(v);
                part.lastPosition = p;
            }
            continue;
        }
        if (part.falling) {
            // A part without a body never got a clock from startFall; it counts as fully fallen
            // and finishes on this step.
            const float fall = part.fallClock ? part.fallClock->getValue() : 1.0f;
            if (part.ruin) {
                // As soon as the fall has visibly begun, the state goes to Falling and, through
                // showRuin, to Ruined within the same step. The ruin therefore does the rest of
                // the fall in place of the body.
                if (part.state != JBuildingInfo::Ruined && fall > 0.001f)
                    part.state = JBuildingInfo::Falling;
                if (part.state == JBuildingInfo::Falling)
                    showRuin(part);
            }
            // A little less than 1, so that rounding in the clock's value cannot keep the part
            // from finishing.
            if (fall > 0.99999f) {
                if (part.ruin)
                    showNode(part.ruin);
                part.state = JBuildingInfo::Finished;
            }
        } else if (part.detonationDamage == 0.0f) {
            part.timer -= dt;
            if (part.state == JBuildingInfo::Destroyed && part.ruin && part.timer <= 0.0f)
                showRuin(part);
        } else {
            part.timer -= dt;
            // explodeAt is both time and stage: above 0 the first timed blast is pending, at 0 the
            // second, and -1 means none is left.
            if (part.explodeAt >= 0.0f && part.timer <= part.explodeAt) {
                const CVector3<float> at =
                    part.body ? translationOf(part.body->getWorldMatrix()) : CVector3<float>(0, 0, 0);
                if (world && world->group()) {
                    CRefPtr<JGroup> explosion;
                    makeUnitExplosion(explosion);
                    explosion->setTransform(CMatrix::createTranslation(at));
                    Brak::addAndAttach(*world->group(), explosion.get());
                    // The timed blasts name no attacker, unlike the one in explodePart.
                    world->broadcastExplosion(at, part.detonationDamage, part.detonationFalloff,
                                              part.detonationRadius, nullptr);
                }
                if (part.explodeAt > 0.0f) {
                    part.explodeAt = 0.0f;
                } else {
                    // The body gives way to the ruin with the last blast, so it remains in sight
                    // through the earlier ones.
                    part.explodeAt = -1.0f;
                    if (part.body)
                        hideNode(part.body);
                    if (part.ruin) {
                        showNode(part.ruin);
                        setCollisionEnabled(part.ruin, true);
                    }
                }
            }
        }
    }
}
