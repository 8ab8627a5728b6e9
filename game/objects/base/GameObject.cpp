#include "game/objects/base/GameObject.h"

#include "game/objects/base/GameWorld.h"

JGameObject::JGameObject(const std::string& countryName) { setCountry(countryName); }

JGameObject::JGameObject(const JGameObject& source, Brak::CloneMap* cloneMap)
    : JGroup(source, cloneMap), kind(source.kind), life(source.life), maxLife(source.maxLife),
      minDamage(source.minDamage), vitalParts(source.vitalParts), country(source.country),
      isPlayer(source.isPlayer), flagB(source.flagB), lifeState(source.lifeState),
      explosionKind(source.explosionKind), blastDamage(source.blastDamage), blastFalloff(source.blastFalloff),
      blastRadius(source.blastRadius), range(source.range), flagA(source.flagA), visible(source.visible),
      text1(source.text1), text2(source.text2), text3(source.text3)
{
}

JGameObject::~JGameObject()
{
    // Leave the objects this one watches first: a watcher released before
    // its target or tracked object must not be called back later.
    if (target && !isGone(target->lifeState))
        target->removeDestroyListener(this);
    if (trackedObject && trackedObject != target && !isGone(trackedObject->lifeState))
        trackedObject->removeDestroyListener(this);
    target = nullptr;
    targetPart = nullptr;
    trackedObject = nullptr;
    if (lifeState != 3)
        disable();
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
    modelLoaded = true;
    loadModel();

    // The enemy objects of the mission, counted once per object.
    IGameWorld* world = getGameWorld();
    if (!world || isPlayer)
        return;
    JGameObject* player = world->playerAircraft();
    if (!player || country == 2 || player->country == country)
        return;
    IMissionResults& results = world->results();
    if (scoreId != 0)
        results.addObjectsTotal(scoreId, 1);
    for (const auto& [node, sub] : subObjects) {
        if (sub && sub->scoreId != 0)
            results.addObjectsTotal(sub->scoreId, 1);
    }
}

void JGameObject::invalidate() { JGroup::invalidate(); }

void JGameObject::update() { JGroup::update(); }

void JGameObject::onDestroy(JGameObject* obj)
{
    if (obj == target)
        setTarget(nullptr);
    if (obj == trackedObject)
        trackedObject = nullptr;
}

bool JGameObject::tryBorn()
{
    ensureValid();
    const bool born = bornFormula ? bornFormula->evaluateCondition() : true;
    if (born) {
        lifeState = 1;
        setFlagBits(0, 0xFFFFFFFFu, FlagAssign, FlagSelf);
    }
    return born;
}

void JGameObject::disable()
{
    setTarget(nullptr);
    if (lifeState == 4) {
        lifeState = 5;
    } else if (lifeState != 0) {
        lifeState = 3;
        setVisible(false);
    }
    while (!destroyListeners.empty()) {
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
    if (obj == target)
        return;
    // The tracked object keeps its own subscription.
    if (target && target != trackedObject && !isGone(target->lifeState))
        target->removeDestroyListener(this);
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
    targetPart = part;
}

void JGameObject::setTrackedObject(JGameObject* obj)
{
    // The target keeps its own subscription.
    if (trackedObject && trackedObject != target && !isGone(trackedObject->lifeState))
        trackedObject->removeDestroyListener(this);
    trackedObject = obj;
    if (obj && !isGone(obj->lifeState))
        obj->addDestroyListener(this);
}

void JGameObject::explode(bool, float, float, float) {}

void JGameObject::applyBlast(JGameObject*, const Brak::CVector3<float>&, float, float, float) {}

void JGameObject::onHit(CHitRecord&) {}

void JGameObject::setCountry(const std::string& name)
{
    if (name == "germany")
        country = 1;
    else if (name == "britain")
        country = 2;
    else
        country = 0;
}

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

void JGameObject::countPlayerHit(const CHitRecord& hit)
{
    IGameWorld* world = getGameWorld();
    if (!world || hit.kind == 2)
        return;
    if (hit.kind == 1) {
        world->results().countWeaponHit(1);
        return;
    }
    JGameObject* weapon = hit.attacker;
    if (weapon && !weapon->hitCounted) {
        weapon->hitCounted = true;
        world->results().countWeaponHit(weapon->weaponKind);
    }
}
