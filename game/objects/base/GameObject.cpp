/*
 * Carries a mission object from birth through hits to its explosion and removal. Damage from
 * blasts runs through applyBlast() and applyBlastHit() into applyHit(), which lowers life, scores
 * the user's hits and ends in onHit(). Objects watch each other through listener sets: target and
 * trackedObject share one entry in the watched object's set, so it is removed only when neither
 * needs it, and disable() tells the watchers. The last user hit, the last segment hit and the
 * source of the running blast are shared by all objects.
 */
#include "game/objects/base/GameObject.h"

#include "game/objects/base/BoxDistance.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/RandomDirection.h"
#include "game/objects/base/RoadNetwork.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/Debris.h"
#include "game/objects/effects/Explosions.h"
#include "game/objects/bonus/BonusObject.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/AddAndAttach.h"
#include "engine/render/core/Frame.h"

#include <algorithm>
#include <cmath>

// Set by applyHit() and read by scatterBonuses(); the destructor clears both when the object they
// refer to goes.
JGameObject* JGameObject::lastPlayerHit = nullptr;
JGameObject::JSubObject* JGameObject::lastPlayerHitPart = nullptr;
JGameObject::CSegmentHit JGameObject::segmentHit;

namespace {

// The cheat rows that protect the player: frozen life and ghost mode.
constexpr int kFrozenLifeRow = 1;
constexpr int kGhostModeRow = 2;
// Objects farther than this from both ends of a swept segment are not tested.
constexpr float kSegmentReach = 2000.0f;

float length(const Brak::CVector3<float>& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// An empty box counts as size 0, so its corners are not subtracted.
float diagonal(const Brak::CBoundingBox<float>& box)
{
    return box.isEmpty() ? 0.0f : length(box.max - box.min);
}

// With row vectors the translation sits in the fourth row.
Brak::CVector3<float> translationOf(const Brak::CMatrix& m) { return {m._41, m._42, m._43}; }

// The pieces of an explosion at level of detail 0.
constexpr int kDebrisLifeMs = 10000;
constexpr int kSmokePieces = 15;
constexpr int kSmokeLifeMs = 4000;
constexpr float kDebrisSpeed = 10.0f;
constexpr float kSmokeSpeed = 25.0f;
// The size of an explosion per unit of the model's box diagonal.
constexpr float kSizePerDiagonal = 0.06666667f;
// The ground explosion: terrain refreshed within this of it, roads blocked
// within size times the other.
constexpr float kCraterRadius = 20.0f;
constexpr float kRoadBlockPerSize = 20.0f;

// The object whose explosion is being broadcast, while it is.
JGameObject* blastSource = nullptr;

// A direction drawn dx, dy, dz (in that order), dy within minY..maxY;
// one almost zero points up.
Brak::CVector3<float> throwDirection(float minY, float maxY)
{
    // Separate statements fix the order of the draws; as constructor arguments their order would
    // be unspecified.
    const float dx = Brak::randomRange(-1.0f, 1.0f);
    const float dy = Brak::randomRange(minY, maxY);
    const float dz = Brak::randomRange(-1.0f, 1.0f);
    Brak::CVector3<float> dir(dx, dy, dz);
    // Keeps the division below finite: (0, 0, 0) becomes (0, 1, 0).
    if (length(dir) < 0.00001f)
        dir.y = 1.0f;
    return dir * (1.0f / length(dir));
}

} // namespace

JGameObject::JGameObject(const std::string& countryName) { setCountry(countryName); }

// Target, tracked object, listeners, sub-objects and damage shares are not copied here: those
// members start from their defaults, and the copy is subscribed to nothing.
JGameObject::JGameObject(const JGameObject& source, Brak::CloneMap* cloneMap)
    : JGroup(source, cloneMap), kind(source.kind), life(source.life), maxLife(source.maxLife),
      minDamage(source.minDamage), vitalParts(source.vitalParts), country(source.country),
      isPlayer(source.isPlayer), flagB(source.flagB), lodEveryFrame(source.lodEveryFrame),
      lifeState(source.lifeState),
      explosionKind(source.explosionKind), blastDamage(source.blastDamage), blastFalloff(source.blastFalloff),
      blastRadius(source.blastRadius), range(source.range), flagA(source.flagA), visible(source.visible)
{
}

JGameObject::~JGameObject()
{
    // Leave the objects this one watches first: a watcher released before
    // its target or tracked object must not be called back later.
    if (target && !isGone(target->lifeState))
        target->removeDestroyListener(this);
    // When both are the same object, the block above has already removed the one shared entry.
    if (trackedObject && trackedObject != target && !isGone(trackedObject->lifeState))
        trackedObject->removeDestroyListener(this);
    // Cleared before disable(), whose setTarget(nullptr) then returns at once instead of
    // unsubscribing a second time.
    target = nullptr;
    targetPart = nullptr;
    trackedObject = nullptr;
    if (lifeState != LifeState::Disabled)
        disable();
    if (lastPlayerHit == this) {
        lastPlayerHit = nullptr;
        lastPlayerHitPart = nullptr;
    }
    if (segmentHit.owner == this || segmentHit.tested == this)
        segmentHit = {};
}

void JGameObject::clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JGameObject::validate()
{
    JGroup::validate();
    if (modelLoaded)
        return;
    // Set before the call, so that a validate() reached again from loadModel() returns above
    // instead of loading twice.
    modelLoaded = true;
    loadModel();

    // The enemy objects of the mission, counted once per object.
    IGameWorld* world = getGameWorld();
    if (!world || isPlayer)
        return;
    JGameObject* player = world->playerAircraft();
    // Neither British objects nor those of the player's own country are counted; one without a
    // country counts unless the player has none either.
    if (!player || country == Country::Britain || player->country == country)
        return;
    IMissionResults& results = world->results();
    // A score id of 0 keeps an object or part out of the totals. Parts count besides their object:
    // id 5 with two parts of id 7 reports one for 5 and two for 7.
    if (scoreId != 0)
        results.addObjectsTotal(scoreId, 1);
    for (const auto& [node, sub] : subObjects) {
        if (sub && sub->scoreId != 0)
            results.addObjectsTotal(sub->scoreId, 1);
    }
}

void JGameObject::invalidate() { JGroup::invalidate(); }

void JGameObject::update() { JGroup::update(); }

// Called by the watched object's disable(), which drops this listener from its set itself; so the
// tracked object is only forgotten here, while setTarget() also clears the target part.
void JGameObject::onDestroy(JGameObject* obj)
{
    if (obj == target)
        setTarget(nullptr);
    if (obj == trackedObject)
        trackedObject = nullptr;
}

// Without a formula the object is born at once. When the formula is false the life state stays as
// it was, so the call can be repeated until it holds.
bool JGameObject::tryBorn()
{
    ensureValid();
    const bool born = bornFormula ? bornFormula->evaluateCondition() : true;
    if (born) {
        lifeState = LifeState::Active;
        setFlagBits(0, 0xFFFFFFFFu, FlagAssign, FlagSelf);
    }
    return born;
}

// A destroyed object becomes a wreck and is not hidden here; one not yet born keeps its state. Any
// other state, a wreck's included, turns to Disabled and is hidden. The listeners are told in all
// cases, after the state has changed.
void JGameObject::disable()
{
    setTarget(nullptr);
    if (lifeState == LifeState::Destroyed) {
        lifeState = LifeState::Wreck;
    } else if (lifeState != LifeState::NotBorn) {
        lifeState = LifeState::Disabled;
        setVisible(false);
    }
    while (!destroyListeners.empty()) {
        // Fetched anew on each pass, since a callback may remove entries and so invalidate an
        // iterator kept across it.
        IDestroyEvent* listener = *destroyListeners.begin();
        lodLevel = 255;
        listener->onDestroy(this);
        lodLevel = 0;
        // Erased by value: one that removed itself is not erased again, and
        // one that added a listener ordered before it is not told twice.
        destroyListeners.erase(listener);
    }
}

void JGameObject::setTarget(JGameObject* obj)
{
    // The same target again leaves targetPart as it is; only a real change clears it.
    if (obj == target)
        return;
    // The tracked object keeps its own subscription.
    if (target && target != trackedObject && !isGone(target->lifeState))
        target->removeDestroyListener(this);
    // An object already gone cannot become the target: the result is no target at all.
    if (obj && !isGone(obj->lifeState)) {
        obj->addDestroyListener(this);
        target = obj;
    } else {
        target = nullptr;
    }
    targetPart = nullptr;
}

void JGameObject::setTargetPart(JGameObject* obj, JSubObject* part)
{
    setTarget(obj);
    // Set last, because setTarget() clears the part when the target changes.
    targetPart = part;
}

// The tracked object is the one explode() credits with the blast, ahead of this object itself. If
// it is also the target, adding the listener again leaves a single entry in its set.
void JGameObject::setTrackedObject(JGameObject* obj)
{
    // The target keeps its own subscription.
    if (trackedObject && trackedObject != target && !isGone(trackedObject->lifeState))
        trackedObject->removeDestroyListener(this);
    trackedObject = obj;
    if (obj && !isGone(obj->lifeState))
        obj->addDestroyListener(this);
}

// A negative size asks for one taken from the model: a box diagonal of 30 gives 2, so debris flies
// at 20 units/s, and no box gives 1. Without a world the effects are built but attached to nothing
// and no blast is sent; finish() still runs.
void JGameObject::explode(bool broadcast, float dirMinY, float dirMaxY, float size)
{
    if (size < 0.0f) {
        Brak::CBoundingBox<float> box;
        if (model)
            model->getBoundingBox(box);
        size = box.isEmpty() ? 1.0f : diagonal(box) * kSizePerDiagonal;
    }
    IGameWorld* world = getGameWorld();
    Brak::JGroup* group = world ? world->group() : nullptr;
    Brak::CRefPtr<Brak::JGroup> explosion;
    // Kind 3, the water explosion, throws no pieces, touches neither terrain nor roads and sends
    // no blast even when broadcast is asked for.
    if (explosionKind == 3) {
        makeWaterExplosion(explosion);
        explosion->setTransform(Brak::CMatrix::createTranslation(position));
    } else {
        if (lodLevel == 0) {
            for (const Brak::CRefPtr<Brak::JNode>& node : debrisModels) {
                Brak::CRefPtr<JDebris> piece(new JDebris(node.get(), kDebrisLifeMs, 0));
                piece->velocity = throwDirection(dirMinY, dirMaxY) * (size * kDebrisSpeed);
                // In an air explosion the pieces also keep the object's own velocity, so they
                // carry on along its path.
                if (explosionKind == 2)
                    piece->velocity += getVelocity();
                piece->angularVelocity = randomUnitVector() * 2.0f;
                if (group)
                    Brak::addAndAttach(*group, piece.get());
            }
            for (int i = 0; i < kSmokePieces; ++i) {
                Brak::CRefPtr<JDebris> piece(new JDebris(position.x, position.y, position.z, kSmokeLifeMs));
                piece->velocity = throwDirection(dirMinY, dirMaxY) * (size * kSmokeSpeed);
                if (group)
                    Brak::addAndAttach(*group, piece.get());
            }
        }
        if (explosionKind == 2) {
            makeAirExplosion(explosion);
            explosion->setTransform(Brak::CMatrix::createTranslation(position));
        } else if (explosionKind == 4) {
            makeUnitExplosion(explosion);
            explosion->setTransform(Brak::CMatrix::createTranslation(position));
        } else {
            // The ground explosion, also for a kind never set.
            ITerrainView& terrain = getTerrainView();
            makeGroundExplosion(explosion);
            // Placed on the terrain below the object, not at the object's own height.
            const Brak::CVector3<float> at(position.x, terrain.getHeight(position.x, position.z) + 0.1f, position.z);
            // Scaling comes first: with row vectors the other order would scale the position too
            // and move the explosion away.
            explosion->setTransform(Brak::CMatrix::createScaling(Brak::CVector3<float>(size, size, size)) *
                                    Brak::CMatrix::createTranslation(at));
            terrain.updateVerticesAround(position.x, position.z, kCraterRadius);
            // The blocked stretch grows with the size (size 2 blocks within 40 units), while the
            // terrain radius above is fixed.
            if (IRoadNetwork* roads = world ? world->roads() : nullptr)
                roads->blockRoadsAround(position, size * kRoadBlockPerSize);
        }
    }
    if (group)
        Brak::addAndAttach(*group, explosion.get());
    if (broadcast && explosionKind != 3 && world) {
        // The blast is credited to the launcher, the hit it makes to the
        // ordnance that went off.
        JGameObject* const outer = blastSource;
        // An object hit by this blast may explode in turn and broadcast its own before this call
        // returns; saving the outer source lets countPlayerHit() see the right one again
        // afterwards.
        blastSource = this;
        world->broadcastExplosion(position, blastDamage, blastFalloff, blastRadius,
                                  trackedObject ? trackedObject : this);
        blastSource = outer;
    }
    finish();
}

// Measures from the object's origin and from its box and takes the smaller, so a large object is
// hit when the blast is near its side. With the origin 50 away, the hull 5 away and a radius of
// 20, it is hit at distance 5.
void JGameObject::applyBlast(JGameObject* attacker, const Brak::CVector3<float>& point, float damage, float falloff,
                             float radius)
{
    if (radius == 0.0f)
        return;
    float dist = length(point - position);
    if (model) {
        Brak::CBoundingBox<float> box;
        model->getBoundingBox(box);
        if (!box.isEmpty()) {
            std::uint64_t stamp;
            const Brak::CMatrix& world = getWorldMatrix(stamp);
            // The stamp lets the hull be kept from the last blast while neither matrix nor box has
            // changed.
            blastHull.place(box, world, stamp);
            dist = std::min(dist, blastHull.distance(point));
        }
    }
    if (dist < radius)
        applyBlastHit(attacker, nullptr, damage, falloff, dist);
}

void JGameObject::applyBlastHit(JGameObject* attacker, Brak::JNode* part, float damage, float falloff, float distance)
{
    CHitRecord hit;
    hit.kind = HitKind::Other;
    // The damage fades with the squared distance when falloff is negative: 100 at falloff -0.01
    // and distance 10 gives 100 x e^-1, about 36.8. At distance 0 it is the full damage.
    hit.damage = damage * std::exp(falloff * distance * distance);
    hit.victim = this;
    hit.attacker = attacker;
    hit.part = part;
    applyHit(hit);
}

// Finds only the very node a part was registered with; a child of that node gives null, as does a
// null node.
JGameObject::JSubObject* JGameObject::getNodeSubObject(Brak::JNode* node) const
{
    if (!node)
        return nullptr;
    auto it = subObjects.find(node);
    return it == subObjects.end() ? nullptr : it->second.get();
}

// Takes one hit through its filters, the loss of life, bonuses, scores and damage shares. It may
// lower hit.damage to what the struck part had left, and the shares and onHit() then see that
// lower value.
void JGameObject::applyHit(CHitRecord& hit)
{
    JSubObject* sub = getNodeSubObject(hit.part);
    // A part already destroyed absorbs the hit, leaving the whole object unharmed. This also means
    // a vital part is counted off only once below.
    if (sub && (sub->strength <= 0.0f || hit.damage < minDamage))
        return;
    // Damage below minDamage is dropped entirely, not reduced.
    if (life == 0.0f || hit.damage < minDamage)
        return;
    IGameWorld* world = getGameWorld();
    if (isPlayer && world && (world->cheatOn(kFrozenLifeRow) || world->cheatOn(kGhostModeRow)))
        return;
    JGameObject* attacker = hit.attacker;
    const bool byUser = attacker && attacker->isUser;
    if (byUser) {
        lastPlayerHit = this;
        lastPlayerHitPart = sub;
    }
    // Life -1 marks an object that cannot be damaged: onHit() still hears of the hit, but nothing
    // is lost or scored.
    if (life == -1.0f) {
        onHit(hit);
        return;
    }

    float d = 0.0f;
    if (sub) {
        // A part loses no more than it has: 50 damage on a part with 30 left takes 30 from the
        // part and, below, 30 from the object's life.
        d = std::min(hit.damage, sub->strength);
        hit.damage = d;
        sub->strength -= d;
        if (sub->strength <= 0.0f && sub->vital)
            --vitalParts;
    } else if (kind == ObjectKind::Aircraft) {
        // Armour 0 doubles the damage, 0.5 passes it unchanged and 1 stops it.
        d = (1.0f - getArmo()) * hit.damage * 2.0f;
    } else if (subObjects.empty()) {
        d = hit.damage;
    }
    // The clamp makes a dead object's life exactly 0, which the test at the top relies on, and
    // keeps it from ever reaching the special -1.
    life = std::clamp(life - d, 0.0f, maxLife);

    JGameObject* player = world ? world->playerAircraft() : nullptr;
    if (player && byUser && life <= 0.0f && scattersBonusesFor(*player)) {
        Brak::CVector3<float> at = position;
        Brak::CBoundingBox<float> box;
        // The bonuses appear at the part whose loss finished the object, or else at the object
        // itself.
        if (sub && sub->node) {
            at = translationOf(sub->node->getWorldMatrix());
            sub->node->getBoundingBox(box);
        } else {
            getBoundingBox(box);
        }
        scatterBonuses(at, box.isEmpty() ? 0.0f : box.max.y);
    }

    if (byUser && world) {
        IMissionResults& results = world->results();
        // Hits on the player's own side go to separate scores and do not count as weapon hits.
        const bool ourSide = player && player->country == country;
        if (sub) {
            // A hit on a part scores under the part's id only, even when it also ends the object's
            // life.
            const bool destroyed = sub->strength <= 0.0f;
            if (ourSide) {
                results.scoreHitOur(sub->scoreId);
                if (destroyed)
                    results.scoreDestrOur(sub->scoreId);
            } else {
                countPlayerHit(hit);
                results.scoreHit(sub->scoreId, maintarget);
                if (destroyed)
                    results.scoreDestroyed(sub->scoreId, maintarget);
            }
        } else if (this != player) {
            const bool destroyed = life <= 0.0f;
            if (ourSide) {
                results.scoreHitOur(scoreId);
                if (destroyed)
                    results.scoreDestrOur(scoreId);
            } else {
                countPlayerHit(hit);
                results.scoreHit(scoreId, maintarget);
                // A falling aircraft was scored when it began to fall.
                if (destroyed && !(kind == ObjectKind::Aircraft && isCrashing()))
                    results.scoreDestroyed(scoreId, maintarget);
            }
        }
    }

    if (attacker && attacker->lifeState == LifeState::Active) {
        // Sums the damage per attacker while that attacker is active. For an aircraft this is the
        // damage before armour, not the life lost.
        auto [it, added] = damageByAttacker.try_emplace(attacker, hit.damage);
        if (!added)
            it->second += hit.damage;
    }
    // Last, so that an override sees the life and scores as this hit left them.
    onHit(hit);
}

// Needs a game world; applyHit() calls it only once it has found the player in one.
void JGameObject::scatterBonuses(const Brak::CVector3<float>& point, float top)
{
    IGameWorld& world = *getGameWorld();
    IMissionResults& results = world.results();
    const bool fromAircraft = lastPlayerHit && lastPlayerHit->kind == ObjectKind::Aircraft;
    Brak::CRefPtr<JBonusObject> first(new JBonusObject(fromAircraft, results.pickBonusKind(true)));
    Brak::CBoundingBox<float> box;
    first->getModelBox(box);
    // Rests the bonus box's underside on top of the object: point.y 10, top 4 and box.min.y -1
    // give 15, so the underside is at 14.
    const Brak::CVector3<float> at(point.x, point.y + (top - (box.isEmpty() ? 0.0f : box.min.y)), point.z);
    first->placeAt(at);
    world.addObject(first.get());
    // Difficulty 0 adds two more bonuses, 1 adds one, and 2 or above none.
    for (int i = 0; i < 2 - world.difficulty(); ++i) {
        Brak::CRefPtr<JBonusObject> more(new JBonusObject(fromAircraft, results.pickBonusKind(true)));
        Brak::CBoundingBox<float> own;
        more->getModelBox(own);
        Brak::CVector3<float> offset = randomUnitVector();
        // Turns downward offsets up, so no extra bonus lies lower than the first.
        offset.y = std::fabs(offset.y);
        more->placeAt(at + offset * (2.0f * diagonal(own)));
        world.addObject(more.get());
    }
}

bool JGameObject::findSegmentHit(const Brak::CVector3<float>& start, const Brak::CVector3<float>& end)
{
    return findSegmentHit(&start, &end, 1, nullptr) >= 0;
}

// Returns the index of the earliest segment that hits something, or -1, with the details in
// segmentHit. If object A is hit by segment 2, later objects are tried only with segments 0 and 1,
// and a hit by segment 0 ends the search. Among objects hit by the same segment the first in the
// list wins, not the nearest.
int JGameObject::findSegmentHit(const Brak::CVector3<float>* starts, const Brak::CVector3<float>* ends, int count,
                                const std::vector<JGameObject*>* among)
{
    // Cleared before any return, so a miss never leaves the previous hit behind.
    segmentHit = {};
    IGameWorld* world = getGameWorld();
    if (!world)
        return -1;
    const float step = std::max(Brak::getFrameElapsed(), 0) * 0.001f;
    JGameObject* launcher = getLauncher();
    Brak::CSegmentQuery& query = Brak::getSegmentQuery();
    // The query object is shared, so its settings are put back before returning.
    const std::uint32_t savedMask = query.mask;
    const bool savedBoxOnly = query.boxOnly;
    query.mask = 0xFFFFFFFFu;
    query.boxOnly = false;
    constexpr float reach2 = kSegmentReach * kSegmentReach;
    // One pass gives what testing the segments one after the other would:
    // an object is tested only with the segments before the best found so
    // far. By index, and the world's list fetched again after each test:
    // the objects tested may change it. The object under test is held.
    int best = count;
    const std::vector<Brak::CRefPtr<JGameObject>>* list = among ? nullptr : &world->objects();
    for (std::size_t i = 0; best > 0 && i < (among ? among->size() : list->size()); ++i) {
        JGameObject* obj = among ? (*among)[i] : (*list)[i].get();
        if (!obj || obj == this || (launcher && obj == launcher))
            continue;
        // Objects from a list the caller passes are not held: the caller must keep them alive
        // during the search.
        const Brak::CRefPtr<JGameObject> hold(among ? nullptr : obj);
        for (int k = 0; k < best; ++k) {
            const Brak::CVector3<float>& start = starts[k];
            const Brak::CVector3<float>& end = ends[k];
            // Squared lengths are compared, which spares the roots; one end within reach is enough
            // for a test.
            if ((start - obj->position).getLengthSquared() > reach2 &&
                (end - obj->position).getLengthSquared() > reach2)
                continue;
            const Brak::CSegment segment{start - obj->velocity * step, end};
            obj->intersectSegment(segment, true);
            if (list)
                list = &world->objects();
            Brak::JNode* hitNode = query.hitNode;
            if (!hitNode)
                continue;
            JGameObject* owner = nullptr;
            // Climbs to the nearest game object above the struck node. That may be one nested in
            // the object tested, so both are recorded.
            for (Brak::JNode* n = hitNode; n && !owner; n = n->getParent())
                owner = dynamic_cast<JGameObject*>(n);
            segmentHit.owner = owner;
            segmentHit.tested = obj;
            // The query gives the point in the struck node's frame; this takes it to world space.
            segmentHit.point = query.hitPoint.transformCoord(hitNode->getWorldMatrix());
            best = k;
            break;
        }
    }
    query.mask = savedMask;
    query.boxOnly = savedBoxOnly;
    return best < count ? best : -1;
}

// Does nothing by default; applyHit() calls it for derived classes to react.
void JGameObject::onHit(CHitRecord&) {}

// Names must match exactly, in lower case; anything else means no country.
void JGameObject::setCountry(const std::string& name)
{
    if (name == "germany")
        country = Country::Germany;
    else if (name == "britain")
        country = Country::Britain;
    else
        country = Country::None;
}

// Registers, replaces or, with a null sub, removes the part at node. Life and maxLife include the
// parts' shares, so the old part's are taken off first: a part at 10 of 30 takes 10 from life and
// 30 from maxLife.
void JGameObject::addSubObject(JSubObject* sub, Brak::JNode* node, bool vital)
{
    Brak::CRefPtr<JSubObject>& slot = subObjects[node];
    if (slot) {
        life -= slot->strength;
        maxLife -= slot->maxStrength;
        if (slot->vital)
            --vitalParts;
    }
    if (!sub) {
        // The lookup above creates an empty entry for an unknown node, so it must be erased here
        // too.
        subObjects.erase(node);
        return;
    }
    slot = sub;
    sub->node = node;
    life += sub->strength;
    maxLife += sub->maxStrength;
    if (vital) {
        sub->vital = true;
        ++vitalParts;
    }
}

// An object that is gone accepts no new watchers, and removal is ignored likewise; disable()
// empties the set itself.
void JGameObject::addDestroyListener(IDestroyEvent* listener)
{
    if (!isGone(lifeState))
        destroyListeners.insert(listener);
}

void JGameObject::removeDestroyListener(IDestroyEvent* listener)
{
    if (!isGone(lifeState))
        destroyListeners.erase(listener);
}

// Bullets count hit by hit under weapon 1, impacts not at all, and other weapons once per piece of
// ordnance.
void JGameObject::countPlayerHit(const CHitRecord& hit)
{
    IGameWorld* world = getGameWorld();
    if (!world || hit.kind == HitKind::Impact)
        return;
    if (hit.kind == HitKind::Bullet) {
        world->results().countWeaponHit(1);
        return;
    }
    JGameObject* weapon = hit.attacker;
    // A blast names the launcher as attacker, which has no weapon kind; the count belongs to the
    // ordnance now exploding, if it tracks that launcher.
    if (weapon && weapon->weaponKind == 0 && blastSource && blastSource->weaponKind != 0 &&
        blastSource->trackedObject == weapon)
        weapon = blastSource;
    // One bomb that reaches three objects thus counts as a single hit.
    if (weapon && !weapon->hitCounted) {
        weapon->hitCounted = true;
        world->results().countWeaponHit(weapon->weaponKind);
    }
}
