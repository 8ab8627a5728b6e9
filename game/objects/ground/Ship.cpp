/*
 * Runs a ship from its mission text to its sinking. The constructor reads place, life, route and
 * tasks; loadModel builds the model, guns, engine sound and wake; tryBorn puts the ship on the
 * world's clock. From then on update picks gun targets, while tick moves, turns or sinks the ship.
 * onHit stops the ship, lights a fire and, once life is used up, stores the sinking state that
 * tick plays out. These methods share the guns, the fires and the velocity.
 */
#include "game/objects/ground/Ship.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scene/TreeOperations.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/particles/ParticleCache.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/ModelPlace.h"
#include "game/objects/base/RunMemory.h"
#include "game/objects/base/TableLimits.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/Explosions.h"
#include "game/objects/effects/ParticleFiles.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundOnce.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/Flak.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Brak;

namespace {

constexpr float kDegree = 0.017453292f;
// A ship stops for good this near its route point.
constexpr float kArriveDistance = 140.0f;
// Guns engage within this angle of their mount's forward axis.
constexpr float kGunCone = 0.7853982f;
// Above maxDistance x this the guns fire shells.
constexpr float kShellHeight = 0.1666667f;
constexpr float kShellAimError = 100.0f;
// Oil fires burn this long and keep this far apart (ship's frame).
constexpr int kBurnMs = 30000;
constexpr float kBurnSpacing = 60.0f;
// Messages: the share of heavy damage and the chance per hit (percent).
constexpr float kDamageMessageLife = 0.7f;
// The roll has to exceed this, so a message that is due passes on about 70 of 100 hits.
constexpr float kMessageRoll = 30.0f;
// The fastest a ship may sail, world units a second.
constexpr float kMaxSpeed = 1000.0f;
// The wake shows above this speed.
constexpr float kWakeSpeed = 0.5f;

float length(const CVector3<float>& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dot(const CVector3<float>& a, const CVector3<float>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
CVector3<float> translationOf(const CMatrix& m) { return {m._41, m._42, m._43}; }
CVector3<float> rowZ(const CMatrix& m) { return {m._31, m._32, m._33}; }
CVector3<float> unit(const CVector3<float>& v) { return v * (1.0f / length(v)); }
// Multiplies by the upper 3x3 part alone, so a direction is turned and scaled but not shifted by
// the matrix's translation.
CVector3<float> transformNormal(const CVector3<float>& v, const CMatrix& m)
{
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}
CMatrix rotationZ(float angle)
{
    CMatrix m;
    D3DXMatrixRotationZ(&m, angle);
    return m;
}
// Both vectors must have length 1; callers pass them through unit first.
CMatrix rotationBetween(const CVector3<float>& a, const CVector3<float>& b)
{
    CQuaternion<float> q;
    quaternionBetweenUnitVectors(q, a, b);
    return CMatrix::createRotationQuaternion(q);
}
// A percentage from one draw of the generator.
float percentRoll() { return float(Brak::rand()) * 100.0f / 32767.0f; }

void detach(JNode* child)
{
    if (JGroup* parent = child ? child->getParent() : nullptr)
        parent->removeChild(child);
}

// Returns null for a missing name, where JScene::findNode throws. It serves for nodes that a model
// may lack.
JNode* findNamed(const JScene& scene, const std::string& name)
{
    auto it = scene.namedNodes.find(name);
    return it == scene.namedNodes.end() ? nullptr : it->second.get();
}

int gameTime()
{
    IGameWorld* world = getGameWorld();
    return world ? world->gameTimeMs() : 0;
}

} // namespace

// Reads the entry in the fixed order of the mission text, so moving a read changes the accepted
// format. A ship at a port gets no position here: placeAtPort supplies it when the model is
// loaded.
JShip::JShip(const std::string& country, CStructuredDataText& reader) : JGameObject(country)
{
    // Kept so that a model that fails to load later can still be reported at this place in the
    // mission text.
    if (reader.atDataElement())
        typePlace = reader.getPlace();
    typeName = reader.readString();
    damageFactor = 1.0f;
    reader.readOptionalFloatInRange("strength", 0.0f, tablelimits::strength, damageFactor);
    maintarget = reader.readBoolOr("maintarget", false);
    visible = reader.readBoolOr("visible", false);
    const bool atPort = reader.atDataElement() && reader.isToken("portpos");
    if (atPort) {
        portPlace = reader.getPlace();
        reader.nextToken();
        portObject = reader.readString();
        portNode = reader.readString();
    } else {
        float tile[2] = {0.0f, 0.0f};
        float offset[2] = {0.0f, 0.0f};
        reader.readVector2(tile);
        reader.readVector2(offset);
        float degrees = 0.0f;
        // A number can be read and still be infinite or not a number, which would spoil each
        // matrix built from the heading.
        if (reader.readOptionalFloat("orient", degrees) && !std::isfinite(degrees))
            reader.fail("Orientation is not a number");
        heading = degrees * kDegree;
        // Tile and offset together as a map position of the first tile.
        getTerrainView().tileToWorld(position.x, position.z, tile[0] * 512.0f + offset[0],
                                     tile[1] * 512.0f + offset[1]);
        if (!std::isfinite(position.x) || !std::isfinite(position.z))
            reader.fail("Position out of range");
    }
    // The lower bound is the smallest positive float, so a life of 0 is refused and maxLife stays
    // above 0 for the shares taken of it.
    reader.readFloatInRange("life", std::numeric_limits<float>::denorm_min(), tablelimits::strength, life);
    maxLife = life;
    reader.readFloatInRange("min damage", 0.0f, tablelimits::strength, minDamage);
    std::string routeName;
    reader.readOptionalString("route", routeName);
    if (!routeName.empty()) {
        reader.readFloat(speed);
        // Written as a negated test so that a speed that is not a number fails as well. Negative
        // speeds down to -1000 pass.
        if (!(std::fabs(speed) <= kMaxSpeed))
            reader.fail("Speed out of range");
        IGameWorld* world = getGameWorld();
        IRoadNetwork* roads = world ? world->roads() : nullptr;
        // Stays null when there is no road network, and tick then leaves the ship where it is.
        route = roads ? roads->findRoad(routeName) : nullptr;
    }
    while (!reader.atSectionEnd()) {
        const std::string value = reader.readString();
        if (value == "task") {
            reader.enterSection();
            tasks.push_back(readUnitTask(reader));
            reader.leaveSection();
        }
    }

    if (!atPort)
        position.y = getTerrainView().getHeight(position.x, position.z);
    kind = ObjectKind::Ship;
    flagB = true;
    flagA = true;
}

JShip::~JShip()
{
    // The clock is left only if tryBorn joined it, so that it does not go on calling a ship that
    // is gone.
    if (onClock)
        if (IGameWorld* world = getGameWorld())
            world->removeClockClient(this, 0);
    wake = nullptr;
    burns.clear();
    engineSound = nullptr;
    guns.clear();
}

// Checks the port without moving the ship. An empty result means that the port and its node were
// found, or that the ship names no port.
std::string JShip::portError()
{
    if (portObject.empty())
        return {};
    IGameWorld* world = getGameWorld();
    JGameObject* port = world ? world->findObject(portObject) : nullptr;
    if (!port)
        return "No object with name \"" + quotedToken(portObject) + "\"";
    if (port->kind != ObjectKind::Building)
        return "The port \"" + quotedToken(portObject) + "\" is not a building";
    // The building's model is read just below, so the building has to be made ready first.
    port->ensureValid();
    auto* portModel = dynamic_cast<JScene*>(port->model.get());
    if (!portModel || !findNamed(*portModel, portNode))
        return "No node \"" + quotedToken(portNode) + "\" in the model of \"" + quotedToken(portObject) + "\"";
    return {};
}

// Repeats the lookups of portError but answers with false instead of a text. Position and heading
// change only on success.
bool JShip::placeAtPort()
{
    IGameWorld* world = getGameWorld();
    JGameObject* port = world ? world->findObject(portObject) : nullptr;
    if (!port || port->kind != ObjectKind::Building)
        return false;
    port->ensureValid();
    auto* portModel = dynamic_cast<JScene*>(port->model.get());
    JNode* node = portModel ? findNamed(*portModel, portNode) : nullptr;
    if (!node)
        return false;
    CMatrix m;
    JNode::getFrameMatrix(m, node, this);
    position = translationOf(m);
    // The angle whose turn about y takes +z onto the node's z axis.
    heading = std::atan2(m._31, m._33);
    return true;
}

// Builds what hangs on the ship. The place must be settled before the transform and the velocity
// are derived from it, and the scene must exist before its nodes are looked up.
void JShip::loadModel()
{
    // The ship's own copy of its model. One that is not there or does not
    // read names the mission line of its type; a reader's error of the
    // model passes as it is.
    const std::string modelFile = "Models/Ships/" + typeName + ".scn";
    const CRefPtr<JScene> shared =
        loadNamedModel(typePlace, "Ship type", typeName, [&] { return loadScene(modelFile, nullptr); });
    CRefPtr<JSceneGraphObject> copy;
    // Each ship needs a copy of its own, because visibility, flags, gun mounts and wake nodes are
    // changed below.
    cloneTemplate(shared.get(), copy, nullptr);
    CRefPtr<JScene> scene(static_cast<JScene*>(copy.get()));
    model = scene;
    Brak::addAndAttach(*this, scene.get());

    // Place, turn and set off.
    if (!portObject.empty() && !placeAtPort()) {
        OutputDebugStringA(("Ship \"" + typeName + "\": no port node \"" + portNode + "\" on \"" + portObject +
                            "\"\n")
                               .c_str());
        position.y = getTerrainView().getHeight(position.x, position.z);
    }
    const CMatrix transform = CMatrix::createRotationY(heading) * CMatrix::createTranslation(position);
    setTransform(transform);
    // The ship sails along its own z axis; a negative speed makes it go backwards.
    velocity = rowZ(transform) * speed;

    // Levels of detail. A node the model lacks is named with the model.
    const auto modelNode = [&](const char* name) {
        return loadNamedModel(typePlace, "Ship type", typeName, [&] {
            CRefPtr<JNode> found;
            try {
                scene->findNode(name, found);
            } catch (const JScene::exception& e) {
                // Rethrown with the file name added, because the scene's own message is about the
                // node.
                throw std::runtime_error("File \"" + modelFile + "\" - " + e.what());
            }
            return found;
        });
    };
    const CRefPtr<JNode> high = modelNode("high");
    const CRefPtr<JNode> low = modelNode("low");
    highNode = high.get();
    lowNode = low.get();
    // Both models start hidden. setLodLevel shows the one that fits the distance.
    for (JNode* node : {highNode, lowNode}) {
        makeVisibilityOwn(*node);
        node->setVisible(false);
    }
    lodDistances[0] = 2000.0f;
    lodDistances[1] = 10000.0f;
    lodDistances[2] = 10000.0f;

    // Guns, to the first gap.
    JFlakItem& flakItem = requireEquipmentItem<JFlakItem>("flak1");
    // With Gun1, Gun2 and Gun4 in the model, two guns are made. A node of that name that is no
    // group is passed over without ending the search, so an index in guns can lag behind the
    // number in the name.
    for (int i = 1;; ++i) {
        JNode* named = findNamed(*scene, "Gun" + std::to_string(i));
        if (!named)
            break;
        auto* mount = dynamic_cast<JGroup*>(named);
        if (!mount)
            continue;
        CRefPtr<JFlak> flak(new JFlak(this, &flakItem));
        guns.push_back(flak.get());
        flak->setUp();
        Brak::addAndAttach(*mount, flak.get());
    }

    // The engine, silent until birth.
    CRefPtr<JSceneGraphObject> soundCopy;
    // Cloned so that volume and visibility belong to this ship's engine alone.
    cloneTemplate(createGameSound("ship_engine", nullptr), soundCopy, nullptr);
    engineSound = static_cast<JGameSound3D*>(soundCopy.get());
    engineSound->setVisible(false);
    engineSound->setVolume(1.0f);
    Brak::addAndAttach(*this, engineSound.get());

    // The wake.
    if (findNamed(*scene, "water1")) {
        // water1 decides whether there is a wake. A model that has it must have water2 too, or
        // modelNode raises an error.
        const CRefPtr<JNode> water1 = modelNode("water1");
        const CRefPtr<JNode> water2 = modelNode("water2");
        const CMatrix lift = CMatrix::createTranslation(CVector3<float>(0.0f, 1.5f, 0.0f));
        // Scaling and lift stand before the node's own matrix, so they act in the node's frame and
        // its place on the ship is kept.
        water1->setTransform(CMatrix::createScaling(CVector3<float>(0.9f, 1.0f, 1.0f)) * lift *
                             water1->getTransformSlot().getValueOr(CMatrix::identity()));
        water2->setTransform(CMatrix::createScaling(CVector3<float>(0.4f, 1.0f, 1.0f)) * lift *
                             water2->getTransformSlot().getValueOr(CMatrix::identity()));
        CRefPtr<JGroup> swirls;
        makeShipSwirls(swirls, water1.get(), water2.get());
        wake = swirls.get();
        // The swirls hang under the world's group rather than the ship, so turning the ship's
        // visibility or transform does not directly carry them along.
        if (IGameWorld* world = getGameWorld(); world && world->group())
            Brak::addAndAttach(*world->group(), swirls.get());
    }
}

bool JShip::tryBorn()
{
    if (!JGameObject::tryBorn())
        return true;
    if (lowNode)
        lowNode->setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren | FlagAncestors);
    if (engineSound)
        engineSound->setVisible(true);
    // onClock prevents a second entry on the clock and tells the destructor that there is one to
    // remove.
    if (!onClock)
        if (IGameWorld* world = getGameWorld()) {
            world->addClockClient(this, 0);
            onClock = true;
        }
    return true;
}

void JShip::setLodLevel(int level)
{
    if (level == lodLevel)
        return;
    JGameObject::setLodLevel(level);
    // Levels 0 and 1 share the detailed model and level 2 shows the simple one. At other levels
    // both are hidden.
    if (highNode)
        highNode->setVisible(level == 0 || level == 1);
    if (lowNode)
        lowNode->setVisible(level == 2);
}

void JShip::setTarget(JGameObject* obj)
{
    JGameObject::setTarget(obj);
    // Clearing the target clears it for the guns too. A new target is not passed on, since
    // controlGuns chooses one for each gun.
    if (!obj)
        for (JFlak* gun : guns)
            gun->setTarget(nullptr);
}

void JShip::disable()
{
    // The guns are shut down before the list is emptied; afterwards the loops over guns find
    // nothing to do.
    for (JFlak* gun : guns)
        gun->shutDown();
    guns.clear();
    // The ship stays on the clock: a sinking wreck keeps rolling over, and
    // a ship disabled afloat does nothing in its steps.
    JGameObject::disable();
}

// A negative index addresses the whole battery, and an index past the end is ignored.
void JShip::setFlakFiring(bool trigger, int index, int shellMode)
{
    const auto set = [&](JFlak* gun) {
        gun->trigger = trigger;
        gun->shellMode = shellMode != 0;
    };
    if (index < 0)
        std::for_each(guns.begin(), guns.end(), set);
    else if (std::size_t(index) < guns.size())
        set(guns[std::size_t(index)]);
}

void JShip::update()
{
    const int now = gameTime();
    // Further calls at the same game time do nothing, so the guns roll for fire once per moment.
    if (now == lastUpdateMs)
        return;
    lastUpdateMs = now;
    // Triggers are released first and controlGuns pulls them again, so a gun that has lost its
    // target stops firing without further handling.
    setFlakFiring(false, -1, 1);
    if (lifeState == LifeState::Disabled) {
        setFlakFiring(false, -1, 0);
        // A disabled ship that is still sinking goes on, so that its fires, wake and base update
        // are kept up.
        if (!sinking)
            return;
    } else {
        controlGuns();
    }
    // Forgets fires that have left the scene, so their places no longer block new ones in
    // addBurnPoint.
    for (auto& burn : burns)
        if (burn.first && !burn.first->getParent())
            burn.first = nullptr;
    if (wake)
        wake->setVisible(length(velocity) > kWakeSpeed);
    JGameObject::update();
}

// Goes through the active destroy tasks for each gun and fires at aircraft inside its cone and
// reach. The search does not end at the first match, so a later matching task takes over the gun's
// target.
void JShip::controlGuns()
{
    ITerrainView& terrain = getTerrainView();
    // The share of life left serves as the chance to fire: at 400 of 1000, about 40 percent of the
    // rolls succeed.
    const float share = maxLife != 0.0f ? life / maxLife : 0.0f;
    for (std::size_t i = 0; i < guns.size(); ++i) {
        JFlak* gun = guns[i];
        const int index = int(i);
        setFlakFiring(false, index, 1);
        JGroup* mount = gun->getParent();
        if (!mount)
            continue;
        JFlakItem& item = *gun->getItem();
        for (const CRefPtr<IUnitTask>& task : tasks) {
            if (!task->active || task->type != IUnitTask::Destroy)
                continue;
            JGameObject* target = task->getTarget();
            if (!target || target->lifeState != LifeState::Active || target->kind != ObjectKind::Aircraft)
                continue;
            // The lead from the ship, the angle and reach from the gun.
            const std::optional<float> t =
                solveInterceptTime(position, target->position, target->velocity, item.bulletSpeed);
            if (!t)
                continue;
            // Aims where the target will be: at 50 units a second and an intercept time of 2
            // seconds, the aim lies 100 units ahead of it.
            const CVector3<float> aim = target->position + target->velocity * *t;
            const CVector3<float> p = translationOf(gun->getWorldMatrix());
            const CVector3<float> toAim = aim - p;
            const float distance = length(toAim);
            const CVector3<float> forward = unit(rowZ(mount->getWorldMatrix()));
            // Rounding can push the product of two unit vectors just past 1, for which acos has no
            // result; hence the clamp.
            const float angle = std::acos(std::clamp(dot(forward, toAim * (1.0f / distance)), -1.0f, 1.0f));
            // The negated tests also turn away values that are not numbers, as arise when the aim
            // falls exactly on the gun and the distance is 0.
            if (!(angle < kGunCone) || !(distance < item.maxDistance))
                continue;

            gun->setTarget(target);
            const float h = target->position.y - terrain.getHeight(target->position.x, target->position.z);
            // With a maxDistance of 1800 the limit is about 300 above the terrain. Below it the
            // gun turns to the aim and fires directly; above it, it fires shells with a set aim
            // error.
            if (h < kShellHeight * item.maxDistance) {
                // The mount's frame on the ship, turned only.
                const CMatrix m = mount->getTransformSlot().getValueOr(CMatrix::identity()) *
                                  getTransformSlot().getValueOr(CMatrix::identity());
                // The gun hangs under the mount, so its turn has to be given in the mount's frame.
                // The inverse without its translation takes both the forward axis and the aim
                // direction there.
                CMatrix n = m.getInverse();
                n._41 = n._42 = n._43 = 0.0f;
                const CVector3<float> f = unit(transformNormal(rowZ(m), n));
                const CVector3<float> a = unit(transformNormal(aim - translationOf(m), n));
                // One bad component makes the whole sum non-finite, so a single test covers six
                // values. The gun then keeps its last transform.
                if (std::isfinite(f.x + f.y + f.z + a.x + a.y + a.z))
                    gun->setTransform(rotationBetween(f, a));
                if (randomFloat(1.0f) < share)
                    setFlakFiring(true, index, 0);
            } else {
                gun->aimError = kShellAimError;
                if (randomFloat(1.0f) < share)
                    setFlakFiring(true, index, 1);
            }
        }
    }
}

// Advances the ship by one clock step of stepMs milliseconds. Sailing and sinking are handled
// apart, and the transform is written at the end from whichever applies.
void JShip::tick(int stepMs)
{
    const float dt = float(stepMs) * 0.001f;
    setFlakFiring(false, -1, 1);
    if (lifeState == LifeState::Disabled) {
        setFlakFiring(false, -1, 0);
        if (!sinking)
            return;
    }

    // A ship at rest is not started again here. Since onHit sets the velocity to zero, a single
    // hit ends the voyage.
    if (lifeState != LifeState::Disabled && route && !route->points.empty() && length(velocity) > 0.0f) {
        const CRoadPoint& first = route->points.front();
        const CVector3<float> w(first.x, first.y, first.z);
        if (length(position - w) < kArriveDistance) {
            velocity = CVector3<float>(0.0f, 0.0f, 0.0f);
        } else {
            // The step uses the old velocity and the turn follows, so a new course takes effect on
            // the next step. The height is then taken from the terrain.
            position += velocity * dt;
            position.y = getTerrainView().getHeight(position.x, position.z);
            // The cross product gives the axis that turns the course toward the route point, and
            // its length is the sine of the angle between them. Near zero it has no usable
            // direction, which the test below catches.
            const CVector3<float> axis = unit(velocity).cross(unit(w - position));
            // Heading straight at the point (or away): no turn.
            if (length(axis) >= 1e-6f) {
                const CMatrix turn = makeRotationAxisMatrix(unit(axis), turnRate * dt);
                velocity = transformNormal(velocity, turn);
                // Removes the vertical part, which the turn adds when the route point lies higher
                // or lower than the ship.
                velocity.y = 0.0f;
            }
        }
        setVelocity(velocity);
    }

    if (sinking) {
        setFlakFiring(false, -1, 0);
        const float e = float(gameTime() - sinkStartMs);
        const float duration = float(sinkDurationMs);
        // The roll is worked out from the saved transform each time, so step errors do not add up.
        // Standing first in the product, it turns the ship about its own z axis.
        CMatrix t = rotationZ(e * sinkRollAngle / duration) * sinkSavedTransform;
        if (e / duration > 0.5f) {
            // The ship goes down in the second half only. With a duration of 20000 ms, k is 0 at
            // 10000, so there is no jump, and 0.25 at 15000, where an offset of -50 gives -12.5.
            const float k = (e - 0.5f * duration) / duration;
            t = t * CMatrix::createTranslation(sinkStartOffset + (sinkEndOffset - sinkStartOffset) * k);
            for (auto& burn : burns) {
                if (burn.first && !burn.first->getParent()) {
                    burn.first = nullptr;
                } else if (burn.second && burn.second->getParent()) {
                    // Once the ship goes under, the anchors of fires still alive are taken off it,
                    // and the cleared reference keeps this from being done twice.
                    detach(burn.second.get());
                    burn.second = nullptr;
                }
            }
        }
        setTransform(t);
        // The last transform is already set, so the wreck stays as it lies. The guns are removed
        // and later steps skip the sinking.
        if (e > duration) {
            for (JFlak* gun : guns)
                detach(gun);
            guns.clear();
            sinking = false;
        }
    } else if (length(velocity) > 0.1f && life > 0.5f * maxLife) {
        // Turns the model from +z to its course. At half life or less this is skipped, and the
        // ship keeps the transform it had.
        setTransform(rotationBetween(CVector3<float>(0.0f, 0.0f, 1.0f), unit(velocity)) *
                     CMatrix::createTranslation(position));
    }
}

void JShip::playMessage(int id)
{
    playSoundOnce(getGameWorld(), id);
}

// Reads life as it stands on entry and takes nothing off it. The fire is lit while the ship still
// has its present transform, before the sinking state is stored.
void JShip::onHit(CHitRecord& hit)
{
    velocity = CVector3<float>(0.0f, 0.0f, 0.0f);
    setVelocity(velocity);
    addBurnPoint(hit.point ? *hit.point : translationOf(getWorldMatrix()));

    IGameWorld* world = getGameWorld();
    JGameObject* player = world ? world->playerAircraft() : nullptr;
    // No message for the player's own side.
    const bool enemyOfPlayer = !(player && player->country == country);
    if (life <= 0.0f) {
        // The message needs an attacker of another country and a ship that is not on the player's
        // side. Its id is drawn from 410 to 423 until it differs from the last one.
        if (percentRoll() > kMessageRoll && hit.attacker && hit.attacker->country != country && enemyOfPlayer) {
            int id = 0;
            do
                id = 410 + Brak::rand() % 14;
            while (id == runMemory().lastShipDestructionMessage);
            runMemory().lastShipDestructionMessage = id;
            playMessage(id);
        }
        sinking = true;
        lifeState = LifeState::Destroyed;
        // Start time and transform are saved together, because tick derives the whole sinking from
        // the two.
        sinkStartMs = gameTime();
        sinkStartOffset = CVector3<float>(0.0f, 0.0f, 0.0f);
        sinkSavedTransform = getTransformSlot().getValueOr(CMatrix::identity());
        sinkEndOffset = CVector3<float>(0.0f, -50.0f, 0.0f);
        if (engineSound)
            engineSound->setVisible(false);
        setFlakFiring(false, -1, 0);
    } else if (!damageMessagePlayed && life <= kDamageMessageLife * maxLife && percentRoll() > kMessageRoll) {
        // Set before the side is checked, so a ship of the player's side uses up its one message
        // silently. With a maxLife of 1000 it becomes due at 700.
        damageMessagePlayed = true;
        if (enemyOfPlayer) {
            int id = 0;
            do
                id = 61 + Brak::rand() % 7;
            while (id == runMemory().lastShipDamageMessage);
            runMemory().lastShipDamageMessage = id;
            playMessage(id);
        }
    }
}

// Lights a fire on the ship unless a live one is near. Points are compared in the ship's frame, so
// neither sailing nor turning changes the spacing.
void JShip::addBurnPoint(const CVector3<float>& worldPoint)
{
    const CVector3<float> q = worldPoint.transformCoord(getInverseWorldMatrix());
    for (const auto& [fire, anchor] : burns) {
        // Burnt-out fires (taken out by the game) no longer count.
        if (!fire || !fire->getParent() || !anchor)
            continue;
        // A fire at z 40 and a hit at z 90 on the same line are 50 apart, so no second fire is
        // lit.
        if (length(translationOf(anchor->getTransformSlot().getValueOr(CMatrix::identity())) - q) < kBurnSpacing)
            return;
    }
    CRefPtr<JNode> anchor(new JNode(CMatrix::createTranslation(q)));
    Brak::addAndAttach(*this, anchor.get());
    CRefPtr<JParticleSystem2> source;
    loadParticleSystem(source, particlefiles::oilBurn, "particles");
    CRefPtr<JParticleSystem2> fire;
    cloneObject(source.get(), fire, nullptr);
    // The system hangs under the world's group, but its particles belong to the anchor on the
    // ship, so the fire moves with the hull.
    fire->setParticleGroup(anchor.get());
    fire->stop = kBurnMs;
    if (IGameWorld* world = getGameWorld(); world && world->group())
        Brak::addAndAttach(*world->group(), fire.get());
    fadeBurnColour(*fire);
    // Fire and anchor are kept as a pair: the first shows whether the fire still burns, the second
    // gives its place and is what tick takes off the sinking ship.
    burns.emplace_back(fire, anchor);
}
