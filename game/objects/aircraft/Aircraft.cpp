// The aircraft's life: made and cloned, its parts, bonus hooks, disabling,
// targets and blasts. The other Aircraft files hold its model, frame,
// weapons, switches, damage and what others read of it.
#include "game/objects/aircraft/Aircraft.h"

#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/render/particles/SmokeTrail.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/weapons/EquipmentTable.h"

#include <cmath>
#include <stdexcept>

using namespace Brak;

namespace {

CRefPtr<JScene> loadFromSceneCache(const std::string& name) { return loadScene(name, nullptr); }

// Never null, because setAircraftSceneLoader swaps null for the default; callers can use it
// without a test.
AircraftSceneLoader sceneLoader = &loadFromSceneCache;

// The node registered under name (any case), or null.
JNode* findPart(const JScene& model, const std::string& name)
{
    const auto it = model.namedNodes.find(name);
    return it == model.namedNodes.end() ? nullptr : it->second.get();
}

// base1, base2, ... up to the first gap.
std::vector<JNode*> numbered(const JScene& model, const char* base, int first = 1, int last = 1 << 30)
{
    // Gun1, Gun2 and Gun4 give two nodes, since the search ends at the missing Gun3. Starting from
    // 1, entry i is the node numbered i + 1, which the propeller code relies on.
    std::vector<JNode*> found;
    for (int i = first; i <= last; ++i) {
        JNode* node = findPart(model, base + std::to_string(i));
        if (!node)
            break;
        found.push_back(node);
    }
    return found;
}

// A node whose transform slot holds no value counts as untransformed.
CMatrix transformOf(const JNode& node) { return node.getTransformSlot().getValueOr(CMatrix::identity()); }

// A private copy of a table sound, hidden under parent.
CRefPtr<JGameSound3D> makeSound(JGroup& parent, const std::string& name, const char* file, float volume,
                                bool looping)
{
    CRefPtr<JSceneGraphObject> copy;
    createGameSound(name, file)->clone(copy, nullptr);
    // The cast is unchecked and rests on a clone having the type of its source.
    CRefPtr<JGameSound3D> sound(static_cast<JGameSound3D*>(copy.get()));
    sound->setVolume(volume);
    if (looping)
        sound->setLooping(true);
    sound->setVisible(false);
    Brak::addAndAttach(parent, sound.get());
    return sound;
}

} // namespace

// One set for the whole game, written by setUpParts for a player's aircraft; the last one set up
// decides the flags.
CAircraftHudFlags& getAircraftHudFlags()
{
    static CAircraftHudFlags flags;
    return flags;
}

void setAircraftSceneLoader(AircraftSceneLoader loader) { sceneLoader = loader ? loader : &loadFromSceneCache; }

CRefPtr<JScene> loadAircraftScene(const std::string& name) { return sceneLoader(name); }

// Both constructors call this, so a clone starts from these values and not from its source's. A
// currentTower of -1 means no tower, and setUpParts changes it to 0 once it has made one.
void JAircraft::initFields()
{
    currentTower = -1;
    gearAtRest = true;
    lodDistances[0] = 1000.0f;
    lodDistances[1] = 4000.0f;
    lodDistances[2] = 4000.0f;
    repairProgress = 1.0f;
}

// Takes over the pilot record and makes the type's parameters and the pilot, but touches no model;
// that is left to setUpParts. An unknown aircraft type throws before a pilot is made.
JAircraft::JAircraft(const CAircraftPilotRecord& record, bool player) : JGameObject(record.country)
{
    // The game-object part and the empty state.
    setName(record.objectName);
    initFields();

    // The pilot record.
    typeName = record.aircraftType;
    typePlace = record.aircraftTypePlace;
    JGameObject::visible = record.visible;
    maintarget = record.maintarget;
    life = record.life;
    maxLife = record.life;
    damageFactor = record.strength;
    // The aircraft takes copies of the conditions, so it does not share them with the record.
    if (record.born)
        bornFormula = record.born->copyCondition();
    if (record.die)
        dieFormula = record.die->copyCondition();

    // Player or not, and the aircraft kind.
    isPlayer = player;
    isUser = player;
    kind = ObjectKind::Aircraft;

    // The type's record, a copy of our own.
    JAircraftParameters* type = findAircraftParameters(typeName);
    if (!type)
        throw std::runtime_error("Unknown aircraft type \"" + quotedToken(typeName) + "\"");
    // The copy matters because the limits below lower its counts; written into the shared record,
    // they would change every later aircraft of the type.
    params = new JAircraftParameters(*type);

    // The mission's weapon limits.
    if (IGameWorld* world = getGameWorld()) {
        const std::array<int, 4> limits = world->weaponLimits();
        // A limit can only lower a count, and a negative one means no limit. With a count of 4, a
        // limit of 2 gives 2, a limit of 6 or -1 leaves 4, and 0 takes the weapon away.
        for (int i = 0; i < 4; ++i)
            if (limits[std::size_t(i)] >= 0 && limits[std::size_t(i)] < params->counts[i])
                params->counts[i] = limits[std::size_t(i)];
    }

    // Score object type; a bomber only when the category exists.
    scoreOType = record.scoreOType != 0 ? record.scoreOType : params->scoreOType;
    scoreId = scoreOType;
    const int bomberType = getScoreOType("bomber");
    // The test against 0 is needed because 0 stands for a missing category: an aircraft whose own
    // type is also 0 would otherwise match it and count as a bomber.
    notBomber = !(bomberType != 0 && scoreOType == bomberType);

    // The pilot.
    pilot = player ? new JUserPilot(*this) : new JAutoPilot(*this);

    // Hidden and at rest.
    setVisible(false);
    setVelocity(CVector3<float>(0.0f, 0.0f, 0.0f));
    matrixCache = CMatrix::identity();
    previousVelocity = CVector3<float>(0.0f, 0.0f, 0.0f);

    // Comes after isPlayer is set, as the hook is made for a player's aircraft alone.
    hookBonusChanges();
}

// The parameters are copied with the mission's limits already applied, and changes on either side
// stay apart from then on.
JAircraft::JAircraft(const JAircraft& source, CloneMap* cloneMap)
    : JGameObject(source, cloneMap), IAircraftInfoNose(source), IClientFT(source), IClockClient(source),
      IAircraftPilotView(source), IBulletHitReceiver(source), IAircraftWeaponMotion(source), typeName(source.typeName),
      scoreOType(source.scoreOType), notBomber(source.notBomber),
      params(new JAircraftParameters(*source.params))
{
    initFields();
    if (source.dieFormula)
        dieFormula = source.dieFormula->copyCondition();
    // The source's callback refers to the source, so the clone needs a hook that refers to itself.
    hookBonusChanges();
}

JAircraft::~JAircraft()
{
    // The chase camera hangs in the world's group, not under the aircraft, so it would stay there
    // if it were not removed. disable may have done so already, hence the test for a parent.
    if (chaseCamera && chaseCamera->getParent())
        chaseCamera->getParent()->removeChild(chaseCamera.get());
}

void JAircraft::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JAircraft::hookBonusChanges()
{
    IGameWorld* world = getGameWorld();
    if (!isPlayer || !world)
        return;
    // The callback ignores which bonus changed and refreshes the ordnance models each time. It
    // captures a bare this, so the hook, kept in bonusHook, must not outlive the aircraft.
    bonusHook = world->results().onBonusChanged().hook([this](BonusKind, int, int) { updateOrdnanceModels(); });
}

// Binds the aircraft to a loaded model by looking up nodes under fixed names and building guns,
// cameras, sounds, trails and towers on them. The scene must not be null, and params must be there
// already. Meant to run once per aircraft: the part lists are appended to without being cleared,
// so a second run would double them.
void JAircraft::setUpParts(JScene* scene)
{
    // A model handed over counts as loaded: validation loads no other.
    modelLoaded = true;
    JScene& model = *scene;
    if (model.getParent() != this)
        Brak::addAndAttach(*this, scene);
    JGameObject::model = scene;
    IGameWorld* world = getGameWorld();

    // Control surfaces and the parts that take hits.
    for (JNode* node : numbered(model, "Aileron")) {
        // Surfaces go into a list of their own and into hitParts, whose order is therefore
        // ailerons, wings, fuselages, elevators, rudders, propellers, pilot.
        ailerons.emplace_back(node);
        hitParts.emplace_back(node);
    }
    for (const char* base : {"Wing", "Fuselage"})
        for (JNode* node : numbered(model, base))
            hitParts.emplace_back(node);
    for (JNode* node : numbered(model, "Elevator")) {
        elevators.emplace_back(node);
        hitParts.emplace_back(node);
    }
    for (JNode* node : numbered(model, "Rudder")) {
        rudders.emplace_back(node);
        hitParts.emplace_back(node);
    }

    // Propellers, with the disc and spinner of the same number.
    const std::vector<JNode*> propellers = numbered(model, "Propeller");
    for (std::size_t i = 0; i < propellers.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        propellers[i]->setTransform(CMatrix::identity());
        blades.emplace_back(propellers[i]);
        hitParts.emplace_back(propellers[i]);
        JNode* disc = findPart(model, "Propeller_" + number);
        if (disc)
            disc->setTransform(CMatrix::identity());
        // Pushed even when null, as is the spinner, so that blades, discs and spinners keep the
        // same index for the same propeller.
        discs.emplace_back(disc);
        spinners.emplace_back(findPart(model, "kolpak" + number));
    }

    // The pilot.
    if (JNode* pilotNode = findPart(model, "Pilot"))
        hitParts.emplace_back(pilotNode);

    // Guns.
    const std::vector<JNode*> gunNodes = numbered(model, "Gun");
    if (!gunNodes.empty()) {
        // Looked up only when the model has guns, so a model without any does not need the
        // equipment entry.
        JGunItem* item = findEquipmentItemAs<JGunItem>("M4");
        if (!item)
            throw std::runtime_error(equipmentErrorPrefix() + "No such equipment - \"M4\"");
        for (JNode* node : gunNodes) {
            CRefPtr<JGun> gun(new JGun(this, item));
            guns.push_back(gun);
            // Only a group can take children. A gun whose node is something else hangs under the
            // aircraft itself and does not get that node's place.
            if (auto* group = dynamic_cast<JGroup*>(node))
                Brak::addAndAttach(*group, gun.get());
            else
                Brak::addAndAttach(*this, gun.get());
        }
    }

    // Hardpoints.
    for (std::size_t i = 0; i < params->hardpoints.size(); ++i)
        hardpointNodes.emplace_back(findPart(model, "Sight" + std::to_string(i + 1)));

    // The HUD's flags.
    if (isPlayer) {
        CAircraftHudFlags& flags = getAircraftHudFlags();
        // These counts already carry the mission's limits, so a limit of 0 also clears the flag.
        flags.rocketsOrTorpedoes = params->counts[2] > 0 || params->counts[3] > 0;
        flags.bombs = params->counts[1] > 0;
        flags.notBomber = notBomber;
    }

    // The undercarriage, always three slots.
    for (int i = 0; i < 3; ++i) {
        JNode* node = findPart(model, "Shassi" + std::to_string(i + 1));
        // A missing node leaves its slot null and without a controller, but the other gear parts
        // keep their numbers; the contact points below use slot 2 by index.
        gearNodes[std::size_t(i)] = node;
        if (node)
            gearControllers[std::size_t(i)] = new JAnimationSetController(node, 1, false);
    }

    // Cameras.
    cockpitCamera = new JCamera(0.7853982f, 0.5f, 40000.0f);
    // Camera names count from 0, unlike the other parts, so the index in cameras equals the number
    // in the name. The search stops at the first name that is missing or is not a camera.
    for (int i = 0; i < 5; ++i) {
        auto* camera = dynamic_cast<JCamera*>(findPart(model, "Camera" + std::to_string(i)));
        if (!camera)
            break;
        camera->setNearPlane(0.5f);
        camera->setFarPlane(40000.0f);
        // The fields of view are in radians: 80 degrees for camera 2, 120 for camera 3, 45 for the
        // cockpit camera above and 90 for the chase camera below.
        if (i == 2)
            camera->setFOV(1.3962634f);
        else if (i == 3)
            camera->setFOV(2.0943952f);
        else if (i == 4) {
            if (JGroup* parent = camera->getParent()) {
                // The camera's own transform is folded into its parent's. With row vectors the
                // product stays the same, so the camera does not move, but the parent now stands
                // where the camera is and its other children shift with it.
                parent->setTransform(transformOf(*camera) * transformOf(*parent));
                camera->setTransform(CMatrix::identity());
            }
        }
        cameras.emplace_back(camera);
    }

    // The sound group at the fifth camera, then the chase camera.
    CMatrix soundFrame = CMatrix::identity();
    // Must be tested before the chase camera is appended, which would otherwise pass for the fifth
    // camera of a model that has four. With fewer than five, the sounds sit at the aircraft's
    // origin.
    if (cameras.size() >= 5)
        JNode::getFrameMatrix(soundFrame, cameras[4].get(), this);
    soundGroup = new JGroup(soundFrame);
    Brak::addAndAttach(*this, soundGroup.get());
    chaseCamera = new JCamera(1.5707964f, 5.0f, 40000.0f);
    // The chase camera follows the model's own cameras in the list, at index 5 when all of them
    // were found.
    cameras.push_back(chaseCamera);
    if (world)
        Brak::addAndAttach(*world->group(), chaseCamera.get());

    // The levels of detail.
    detailHigh = findPart(model, "high");
    detailLow = findPart(model, "low");
    if (detailLow)
        detailLow->setVisible(detailLow->isVisible());

    // Sounds.
    const CAudioVolumes& volumes = getAudioVolumes();
    const float effects = volumes.Effects;
    // The player's engine has its own sound name and its own volume setting; other aircraft use
    // the general effects volume. Passing false as the last argument leaves the copied sound's
    // looping setting alone, it does not switch it off.
    sounds[Engine] = makeSound(*soundGroup, isPlayer ? "userThrottle" : "throttle",
                               params->engSound.empty() ? nullptr : params->engSound.c_str(),
                               isPlayer ? volumes.Engine : effects, false);
    sounds[Engine]->setTransform(CMatrix::createTranslation(CVector3<float>(0.0f, 0.0f, 1.0f)));
    sounds[Gun] = makeSound(*soundGroup, "gun", nullptr, effects, false);
    sounds[Diving] = makeSound(*soundGroup, "diving", nullptr, effects, false);
    sounds[BulletImpact] = makeSound(*soundGroup, "bulletImpact", nullptr, effects, true);
    sounds[Wind] = makeSound(*soundGroup, "wind", nullptr, effects, false);
    sounds[GearOn] = makeSound(*soundGroup, "gearOn", nullptr, effects, true);
    sounds[GearOff] = makeSound(*soundGroup, "gearOff", nullptr, effects, true);

    // Gear and engine as the pilot has them.
    if (pilot) {
        // Without a pilot both values stay as they were, and the propellers are set from that.
        gearDown = pilot->gearDown;
        engineRunning = pilot->throttle > 0.0f;
    }
    setPropellerSpinning(engineRunning);

    flagA = true;
    flagB = true;

    // Collision points, radius, trails.
    partsRadius = 0.0f;
    for (JNode* node : numbered(model, "c")) {
        collisionPoints.emplace_back(node);
        CMatrix m;
        JNode::getRelativeMatrix(m, node, scene);
        // Keeps the largest distance of a collision point from the model's origin, read from the
        // translation row: points at (3, 0, 4) and (0, 0, 2) give 5, and a model without points
        // gives 0.
        partsRadius = std::max(partsRadius, CVector3<float>(m._41, m._42, m._43).getLength());
    }
    const std::vector<JNode*> smoke = numbered(model, "smoke", 1, 2);
    for (std::size_t i = 0; i < smoke.size(); ++i) {
        // At most two nodes are asked for, and smoke2 is not found without smoke1. The trails hang
        // in the world's group; without a world they are made but have no parent.
        smokeNodes[i] = smoke[i];
        makeSmokeTrail(smokeTrails[i], smoke[i]);
        smokeTrails[i]->setColor(0.8f, 0.8f, 0.8f, 0.5f);
        smokeTrails[i]->setLifetime(3000);
        smokeTrails[i]->setWidthGrowth(0.3f);
        if (world)
            Brak::addAndAttach(*world->group(), smokeTrails[i].get());
    }
    for (JNode* node : numbered(model, "invsmoke", 1, 3))
        contrailNodes.emplace_back(node);

    // Wheels and the gear's contact points, mass and ordnance stock.
    const std::vector<JNode*> wheelNodes = numbered(model, "wh", 1, 2);
    for (std::size_t i = 0; i < wheelNodes.size(); ++i)
        wheels[i] = wheelNodes[i];
    // Two wheels and the third undercarriage node, taken after both have been looked up. Any of
    // the three may be null.
    gearContacts = {wheels[0], wheels[1], gearNodes[2]};
    // Room for all points at once: 8 collision points and 3 gear contacts make 11, so filling the
    // lists up to that number moves no memory.
    contactPoints.reserve(collisionPoints.size() + gearContacts.size());
    contactFlags.reserve(collisionPoints.size() + gearContacts.size());
    mass = params->mass;
    // The aircraft's stock starts at the limited load; params keeps the full figure beside it.
    for (int i = 0; i < 4; ++i)
        counts[i] = params->counts[i];

    // Gun towers, one per arc whose "tow_p" node the model holds.
    for (std::size_t i = 0; i < params->towers.size(); ++i) {
        JNode* node = findPart(model, "tow_p" + std::to_string(i + 1));
        // A gap is skipped here and does not end the search as it does in numbered. With nodes for
        // arcs 1 and 3, towers holds two entries, so its index is not the index in params->towers.
        if (!node)
            continue;
        CRefPtr<JTower> tower(new JTower(this, params->towers[i]));
        tower->setTransform(transformOf(*node));
        Brak::addAndAttach(model, tower.get());
        towers.push_back(tower);
    }
    if (!towers.empty())
        currentTower = 0;

    // The muzzle flash, hidden by its size.
    CRefPtr<JScene> flash = sceneLoader("models/fx/bulletflash.scn");
    CRefPtr<JSceneGraphObject> copy;
    // Each aircraft gets its own copy, because the scale set below would otherwise show on every
    // user of the loaded scene.
    cloneTemplate(flash.get(), copy, nullptr);
    muzzleFlash = static_cast<JNode*>(copy.get());
    muzzleFlash->setTransform(CMatrix::createScaling(CVector3<float>(0.001f, 0.001f, 0.001f)));
    Brak::addAndAttach(*this, muzzleFlash.get());

    // Set last: if anything above throws, disable sees the aircraft as not set up and leaves its
    // parts alone.
    setUp = true;
}

// Lets go of what setUpParts built, then runs the base class's part. The aircraft's own pieces go
// first, while the object is still enabled.
void JAircraft::disable()
{
    if (setUp) {
        for (CRefPtr<JAnimationSetController>& controller : gearControllers)
            controller = nullptr;
        // An aircraft that is still NotBorn skips the removal from the world's clock clients.
        if (lifeState != LifeState::NotBorn)
            if (IGameWorld* world = getGameWorld())
                world->removeClockClient(this, 0);
        if (chaseCamera && chaseCamera->getParent())
            chaseCamera->getParent()->removeChild(chaseCamera.get());
        guns.clear();
        for (CRefPtr<JGameObject>& slot : tracked)
            slot = nullptr;
        // Towers are shut down one by one while still listed; clearing the list only drops the
        // references.
        for (const CRefPtr<JTower>& tower : towers)
            tower->shutDown();
        towers.clear();
    }
    // The shadow test below asks isVisible after this call, so it goes by the visibility the base
    // class left behind.
    JGameObject::disable();
    // Hidden, it casts no shadow; a wreck keeps its own.
    if (isPlayer && !isVisible())
        getTerrainView().removeGroundShadow(this);
}

void JAircraft::finish()
{
    // Firing and release are stopped before the base class finishes the object, so neither goes on
    // past the aircraft's end.
    setGunsFiring(false);
    updateOrdnanceRelease(false, 0.0f);
    // The vibration belongs to the player's controls, so another aircraft that finishes must not
    // silence it.
    if (isPlayer)
        if (IPlayerControlView* control = getPlayerControlView())
            control->forceFeedbackVibration(0.0f, 0.0f);
    // Its shadow leaves the ground with it.
    if (isPlayer)
        getTerrainView().removeGroundShadow(this);
    JGameObject::finish();
}

// The guns keep targets of their own, so each change is passed on to keep them in step with the
// aircraft. Once disable has emptied the list, only the base class is told.
void JAircraft::setTarget(JGameObject* obj)
{
    JGameObject::setTarget(obj);
    for (const CRefPtr<JGun>& gun : guns)
        gun->setTarget(obj);
}

// The same hand-over with a part of the target, so that the guns aim at that part as well.
void JAircraft::setTargetPart(JGameObject* obj, JSubObject* part)
{
    JGameObject::setTargetPart(obj, part);
    for (const CRefPtr<JGun>& gun : guns)
        gun->setTarget(obj, part);
}

void JAircraft::applyBlast(JGameObject* attacker, const CVector3<float>& point, float damage, float falloff,
                           float radius)
{
    IPlayerControlView* control = getPlayerControlView();
    // A radius of 0 would divide by zero in the strength below, so such a blast is not felt in the
    // controls.
    if (isPlayer && control && radius > 0.0f) {
        const CVector3<float> d = point - position;
        const float distance = d.getLength();
        // The blast is felt out to ten times its radius, with a strength falling evenly from 1 to
        // 0. With radius 20 and distance 50 it is 1 - 50 / 200 = 0.75, and from 200 on there is
        // nothing.
        if (distance < 10.0f * radius) {
            const CMatrix& r = flight.rotation;
            // The direction from aircraft to blast is turned into the aircraft's own axes by
            // dotting it with rows 1 and 3 of the rotation. The height part is dropped, since the
            // effect takes only x and z.
            float x = d.x * r._11 + d.y * r._12 + d.z * r._13;
            float z = d.x * r._31 + d.y * r._32 + d.z * r._33;
            const float across = std::sqrt(x * x + z * z);
            // A blast straight above or below leaves no sideways part to divide by. The direction
            // then stays 0, 0, while the strength still counts the full distance, height included.
            if (across > 0.0f) {
                x /= across;
                z /= across;
            }
            control->forceFeedbackBlast(x, z, 1.0f - distance / (10.0f * radius));
        }
    }
    // Runs for every aircraft, whether or not the blast was felt in the controls, and with the
    // arguments unchanged.
    JGameObject::applyBlast(attacker, point, damage, falloff, radius);
}
