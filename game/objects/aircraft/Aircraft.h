// JAircraft: every aeroplane of a mission, the player's and the computer's.
// A game object flown by a pilot controller (JUserPilot for the player,
// JAutoPilot otherwise), with its own copy of its type's record, the parts
// of its model, guns, gun towers, one selected kind of ordnance with a
// sight per loaded hardpoint, cameras, sounds and smoke trails.
//
// Life of an aircraft: the constructor takes the pilot record; setUpParts
// binds the named nodes of its loaded model (once); the game instance
// updates, disables or finishes it. A copy (clone) holds a fresh record
// copy and no parts until its own model is set up.
//
// Parts are found by name without regard to case; a numbered name is the
// base name with 1, 2, 3, ... and its search stops at the first gap. The
// blade, disc ("Propeller_") and spinner ("kolpak") lists are aligned by
// number, with null slots. Cameras: "Camera0" to "Camera4" (the third gets
// 80 degrees, the fourth 120, the fifth is folded into its parent), then the
// chase camera, which lives under the game instance. The sound group sits
// at the fifth camera, or at the origin with fewer cameras.
//
// Ordnance kinds are OrdnanceKind; the player's bonus stock of power
// weapons serves bombs, that of self-guided missiles rockets and torpedoes.
#pragma once

#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/particles/SmokeTrail.h"
#include "game/objects/aircraft/AircraftInfo.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/aircraft/AircraftPilotRecord.h"
#include "game/objects/aircraft/AnimationSetController.h"
#include "game/objects/base/AircraftPilotView.h"
#include "game/objects/base/AircraftWeaponView.h"
#include "game/objects/base/BulletHitReceiver.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/NativeEvent.h"
#include "game/objects/pilots/AutoPilot.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/weapons/Gun.h"
#include "game/objects/weapons/Tower.h"
#include "game/objects/weapons/WeaponSights.h"

#include <array>
#include <string>
#include <vector>

class JPilot;
class JWeapon2Item;
namespace Brak {
class JModelGroup;
} // namespace Brak

// The information interface and the weapon view both ask getVelocity, the
// first for the nose direction, the second for the velocity. These two
// give each answer a name of its own.
class IAircraftInfoNose : public IAircraftInfo {
public:
    Brak::CVector3<float> getVelocity() final { return getNoseDirection(); }
    virtual Brak::CVector3<float> getNoseDirection() = 0;
};

class IAircraftWeaponMotion : public IAircraftWeaponView {
public:
    Brak::CVector3<float> getVelocity() final { return getFlightVelocity(); }
    virtual Brak::CVector3<float> getFlightVelocity() = 0;
};

class JAircraft : public JGameObject,
                  public IAircraftInfoNose,
                  public IClientFT,
                  public IClockClient,
                  public IAircraftPilotView,
                  public IBulletHitReceiver,
                  public IAircraftWeaponMotion {
public:
    using NodeRef = Brak::CRefPtr<Brak::JNode>;

    // The flight state the flight model keeps (position and velocity are
    // the game object's). Angles in radians; "body" values are in the
    // aircraft's frame.
    struct CFlightState {
        Brak::CQuaternion<float> orientation = Brak::CQuaternion<float>::identity();
        Brak::CVector3<float> angularVelocity{0.0f, 0.0f, 0.0f};
        // The nose direction, unit length.
        Brak::CVector3<float> nose{0.0f, 0.0f, 1.0f};
        // Orientation only: rows right, up, nose; and its inverse.
        Brak::CMatrix rotation = Brak::CMatrix::identity();
        Brak::CMatrix inverseRotation = Brak::CMatrix::identity();
        Brak::CVector3<float> right{1.0f, 0.0f, 0.0f};
        Brak::CVector3<float> up{0.0f, 1.0f, 0.0f};
        Brak::CVector3<float> noseAxis{0.0f, 0.0f, 1.0f};
        Brak::CVector3<float> bodyVelocity{0.0f, 0.0f, 0.0f};
        Brak::CVector3<float> bodyAngularVelocity{0.0f, 0.0f, 0.0f};
        // Unit direction of motion (Z below speed 1), lift and side.
        Brak::CVector3<float> bodyDirection{0.0f, 0.0f, 1.0f};
        Brak::CVector3<float> bodyLift{0.0f, 0.0f, 0.0f};
        Brak::CVector3<float> bodySide{0.0f, 0.0f, 0.0f};
        float bank = 0.0f;
        float pitch = 0.0f;
        float heading = 0.0f;
        float angleOfAttack = 0.0f;
        float sideslip = 0.0f;
        // The bank in the frame of the aileron roll under way, and the
        // roll's angle so far.
        float relativeBank = 0.0f;
        float rollAngle = 0.0f;
        // -1, 0 (none) or +1: the aileron roll under way.
        int rollDirection = 0;
        // Higher than the parts radius since the last touch-down.
        bool gearArmed = false;
        float timeScale = 1.0f;
        // Contact points below the ground in the last ground pass, and how
        // many of them are wheels.
        int contacts = 0;
        int wheelContacts = 0;
    };

    // Builds from the record: its type, copied and capped by the mission's
    // weapon limits, the pilot, hidden at rest. Throws
    // std::runtime_error "Unknown aircraft type \"<type>\"".
    JAircraft(const CAircraftPilotRecord& record, bool player);
    JAircraft(const JAircraft& source, Brak::CloneMap* cloneMap);
    ~JAircraft() override;
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override;

    // Binds the named nodes of model (attached under the aircraft when it
    // is not already). Throws std::runtime_error "No such equipment -
    // \"M4\"" for guns without the record, and the scene loader's error for
    // a missing muzzle flash.
    void setUpParts(Brak::JScene* model);
    bool isSetUp() const { return setUp; }
    JAircraftParameters& getParameters() { return *params; }
    JAutoPilot* getPilot() const { return pilot.get(); }
    // Hands the aircraft to another controller (a scripted one).
    void setPilot(JAutoPilot* controller) { pilot = controller; }

    // Game-object slots.
    void disable() override;
    void finish() override;
    void setLodLevel(int level) override;
    void setTarget(JGameObject* obj) override;
    void setTargetPart(JGameObject* obj, JSubObject* part) override;
    // The player feels a blast within 10 x its radius.
    void applyBlast(JGameObject* attacker, const Brak::CVector3<float>& point, float damage, float falloff,
                    float radius) override;
    bool isCrashing() const override { return damaged; }
    float getArmo() const override { return params->armo; }
    // The task list is the mission pilot's (nothing without one).
    void clearTasks() override;
    void addTask(IUnitTask* task) override;

    // Weapons.
    // Stores kind and builds its sights; the ordnance models follow.
    bool selectWeapon(OrdnanceKind kind);
    // The next kind with a sight (at most three tries, then back to the
    // starting kind).
    void switchWeapon();
    // Removes the current sights and builds one per hardpoint loaded with
    // the selected kind, while units are available; the last one is
    // current. True when any stands.
    bool setCurrentSight(JWeapon2Item* item);
    // The stock of kind (the type's while unlimited ordnance is on); the
    // player's bonus stock added when the type carries the kind, unless
    // keyGated and the bonus key is up.
    int getWeaponAvailable(OrdnanceKind kind, bool keyGated);
    // Uses one unit: a bonus unit for the player with the bonus key or mode
    // on (true: a powered release), else one of the stock (false).
    bool consumeWeapon(OrdnanceKind kind) override;
    // The next tower (cyclic); runs onTowerSwitch. Nothing without towers.
    void switchTower();
    JTower* getCurrentTower() const;
    int getCurrentTowerIndex() const { return currentTower; }
    // The four tracked objects; null entries, inactive objects or a null
    // array clear the slots.
    void setTrackedObjects(JGameObject* const* objects);
    // The ordnance the current sight keeps in flight, or null.
    JGameObject* getTrackedWeapon() const;
    // Once per frame: compacts the tracked objects, hands each to the first
    // free tower that can reach it, and sets the towers' triggers.
    void updateTowerTargets();
    // halfSpan and boundRadius from the model as it stands.
    void measureBounds();
    // Fills segmentCandidates for the collision test from "from" to "to".
    void gatherSegmentCandidates(const Brak::CVector3<float>& from, const Brak::CVector3<float>& to,
                                 IGameWorld* world);
    float getPartsRadius() const { return partsRadius; }

    // Model switches and ordnance release.
    void setPropellerSpinning(bool spinning);
    // Each gun fires with probability 0.7 per call; the flash shows.
    void setGunsFiring(bool on);
    // Shows the ordnance models of the first min(sights, count) sights.
    void updateOrdnanceModels();
    // Timed release through the sights, one interval apart, and the reload
    // pause after the last.
    void updateOrdnanceRelease(bool trigger, float dt);

    // IAircraftInfo.
    float getAltitude() override;
    float getSpeedKmh() override;
    float getThrottle() override;
    float getRollAngle() override { return flight.bank; }
    float getAttitudeAngle() override { return flight.pitch; }
    int getLifePercent() override;
    int getGunAmmo() override;
    float getGunMaxDistance() override;
    int getWeaponCount() override;
    Brak::CVector3<float> getPosition() override { return position; }
    Brak::CVector3<float> getNoseDirection() override { return flight.nose; }
    Brak::CMatrix getMatrix() override;
    Country getCountry() override { return country; }
    JGameObject* getTarget() override { return target; }

    // IClientFT.
    Brak::CQuaternion<float> getOrientation() override { return flight.orientation; }
    Brak::CQuaternion<float> getSway() override;

    // IClockClient: the flight model's step of stepMs x the time scale.
    void tick(int stepMs) override;
    // The forces and torques of this step (accelerations).
    void computeForces(Brak::CVector3<float>& linear, Brak::CVector3<float>& angular);
    // One Euler step of h seconds, the ground pass included.
    void integrate(const Brak::CVector3<float>& linear, float h, const Brak::CVector3<float>& angular);
    // Matrices, axes and angles from the orientation.
    void updateAttitude();
    // Places the aircraft: in the air along velocity, or (the player with
    // groundStart) standing on its wheels at (x, z) heading along velocity.
    void reposition(bool groundStart, const Brak::CVector3<float>& at, const Brak::CVector3<float>& v);
    // The speed the engine pulls toward at throttle.
    float getTargetSpeed(float throttle);
    // Settles the aircraft on the ground, lands or crashes it.
    void processGroundContact(float h);
    // Where node (of the aircraft's model) sits in the aircraft's frame.
    Brak::CVector3<float> bodyPointOf(Brak::JNode& node) const;

    // IAircraftPilotView.
    JGameObject& pilotedObject() override { return *this; }
    Brak::CVector3<float> getForward() override { return flight.nose; }
    Brak::CVector3<float> getUp() override;
    float getMass() override { return mass; }
    bool isRollInProgress() override { return flight.rollDirection != 0; }
    float getThrottleForSpeed(float speed) override;
    bool allowsAutopilot() override { return !onGround; }
    Brak::CVector3<float> getAimingPoint() override { return aimPoint; }

    // IAircraftWeaponView: what the sights read.
    JGameObject& weaponCarrier() override { return *this; }
    int getWeaponCount(OrdnanceKind kind, bool keyGated) override { return getWeaponAvailable(kind, keyGated); }
    float getPitch() override { return flight.pitch; }
    Brak::CVector3<float> getFlightVelocity() override { return velocity; }
    float getSpeed() override { return velocity.getLength(); }
    Brak::CMatrix getWorldMatrix() override { return JGameObject::getWorldMatrix(); }

    // IBulletHitReceiver.
    JGameSound3D* getBulletHitSound() override { return sounds[BulletImpact].get(); }
    void onBulletHit(const Brak::CVector3<float>&) override {}

    // Whether the aircraft scores as a bomber.
    bool isBomber() const { return !notBomber; }

    // The frame: animation, sounds, auto-aim, collision, landing, repair
    // and rearming, trails and flash. Only while active.
    void update() override;
    // A computer aircraft is born out of the camera's sight, then by its
    // formula; born, it joins the game clock and starts its guns.
    bool tryBorn() override;
    // The reaction to a hit after the life is lowered: smoke, the damage
    // manoeuvre, radio messages, death.
    void onHit(CHitRecord& hit) override;
    // Stores life; the damage smoke burns at or below half of the maximum.
    void updateDamageSmoke(float newLife);
    // The player's bonus stocks: ordnance models, the life bonus.
    void onBonusChanged(BonusKind bonusKind, int oldCount, int newCount);
    // Places the hit mark at a point of the aircraft's frame for 200 ms.
    void showHitMark(const Brak::CVector3<float>& point);
    // Plays radio message id (redrawn while it repeats its group's last).
    static void playRadio(int id);
    // The last message played in the group of id; 0 before any.
    static int getLastRadio(int id);

    // Per frame, damage and the mission pilot.
    // Where others aim at this aircraft; its position after each tick
    // unless the game instance leads it.
    Brak::CVector3<float> aimPoint{0.0f, 0.0f, 0.0f};
    // Whether the impact point below holds for selected ordnance.
    bool hasImpactPoint = false;
    Brak::CRefPtr<Brak::JSmokeTrail> damageSmoke;
    int hitMarkMs = 0;
    bool tauntSent = false;
    // Half the model's width, the wing-tip offset of the collision test;
    // measured at the first frame.
    float halfSpan = -1.0f;
    // The distance from the aircraft's origin to the farthest corner of its
    // bounds; measured at the first frame (-1 until then, and without a
    // box). Others' collision tests pass it by that far without testing it.
    float boundRadius = -1.0f;
    // The objects within reach of this frame's collision test (kept to
    // spare an allocation per frame).
    std::vector<JGameObject*> segmentCandidates;
    // The mission pilot that flies the aircraft (not counted), or null.
    JPilot* missionPilot = nullptr;

    // Run (newest first) when the current tower changes.
    CNativeEvent<> onTowerSwitch;

    // Identity.
    std::string typeName;
    // Where the mission gave it (see CAircraftPilotRecord).
    std::string typePlace;
    int scoreOType = 0;
    Brak::CRefPtr<JCondition> dieFormula;

    // Flight.
    CFlightState flight;
    Brak::CMatrix matrixCache = Brak::CMatrix::identity();
    Brak::CVector3<float> previousVelocity{0.0f, 0.0f, 0.0f};
    float mass = 0.0f;
    bool onGround = false;
    // The game clock's fixed step, which the aileron roll grows by.
    int clockStepMs = 10;
    int lastUpdateMs = 0;

    // Parts.
    std::vector<NodeRef> hitParts;
    std::vector<NodeRef> ailerons, elevators, rudders;
    // Aligned by number; discs and spinners may hold null.
    std::vector<NodeRef> blades, discs, spinners;
    std::array<NodeRef, 3> gearNodes;
    std::array<Brak::CRefPtr<JAnimationSetController>, 3> gearControllers;
    std::array<NodeRef, 2> wheels;
    // The wheels the ground pass settles on: wh1, wh2 and the tail wheel
    // Shassi3; null where absent. The first goes with the undercarriage.
    std::array<NodeRef, 3> gearContacts;
    bool gearLost = false;
    // The ground pass's points and flags, sized at set-up.
    std::vector<Brak::CVector3<float>> contactPoints;
    std::vector<int> contactFlags;
    std::vector<NodeRef> collisionPoints;
    NodeRef detailHigh, detailLow;
    float partsRadius = 0.0f;

    // Weapons.
    std::vector<Brak::CRefPtr<JGun>> guns;
    // Seconds the guns have fired.
    float gunFiringTime = 0.0f;
    std::vector<Brak::CRefPtr<JTower>> towers;
    int currentTower = -1;
    // By kind: 0 spare, then the ordnance kinds by number.
    int counts[4] = {0, 0, 0, 0};
    OrdnanceKind selectedKind = OrdnanceKind::None;
    std::vector<Brak::CRefPtr<JWeapon2Sight>> sights;
    int currentSight = -1;
    // Hardpoint nodes "Sight1".."SightN"; null where absent.
    std::vector<NodeRef> hardpointNodes;
    // Where the selected ordnance would come down from here: the torpedo's
    // entry, else a bomb's impact; kept each update for the pilot and the
    // bomb view's camera.
    Brak::CVector3<float> impactPoint{0.0f, 0.0f, 0.0f};
    std::array<Brak::CRefPtr<JGameObject>, 4> tracked;
    NodeRef muzzleFlash;
    float releaseCountdown = 0.0f;
    float releaseInterval = 1.0f;
    float reloadCountdown = 0.0f;

    // Effects.
    std::array<Brak::CRefPtr<Brak::JSmokeTrail>, 2> smokeTrails;
    std::array<NodeRef, 2> smokeNodes;
    std::vector<NodeRef> contrailNodes;
    std::array<Brak::CRefPtr<Brak::JSmokeTrail>, 3> contrails;

    // Sounds, in this order under the sound group.
    enum : int { Engine, Gun, Diving, BulletImpact, Wind, GearOn, GearOff, SoundCount };
    std::array<Brak::CRefPtr<JGameSound3D>, SoundCount> sounds;
    Brak::CRefPtr<Brak::JGroup> soundGroup;

    // Cameras: those of the model, then the chase camera.
    std::vector<Brak::CRefPtr<Brak::JCamera>> cameras;
    Brak::CRefPtr<Brak::JCamera> chaseCamera;
    Brak::CRefPtr<Brak::JCamera> cockpitCamera;
    // How much the chase camera pulls back with speed above cruise (0 none).
    float speedShake = 1.0f;

    // State flags.
    bool engineRunning = false;
    bool gearDown = false;
    bool gearAtRest = true;
    bool repairing = false;
    float repairProgress = 1.0f;
    int rearmTimerMs = 0;
    int flashTimerMs = 0;
    bool notBomber = true;
    bool damaged = false;

    // Model loading: the type's scene "Models/Aircrafts/<type>.scn" (through
    // the aircraft scene loader), jet flames, gear, the fixed box, the part
    // set-up and the player's ground shadow; nothing when the parts are
    // bound already. Throws the loader's error for a missing scene.
    void loadModel() override;
    // The engine flames of a jet: one entry per "Fire" node, null for a
    // node that is no model group (users skip those).
    std::vector<Brak::JModelGroup*> fireGroups;

private:
    // The parts of the build that precede the pilot record.
    void initFields();
    // The stock of kind, with bonus rounds as asked.
    int stockOf(OrdnanceKind kind, bool withBonus);
    void hookBonusChanges();

    Brak::CRefPtr<JAircraftParameters> params;
    Brak::CRefPtr<JAutoPilot> pilot;
    CHookToken bonusHook;
    CHookToken lifeBonusHook;
    bool setUp = false;
};

// Loads a scene the aircraft needs by its file name ("models/fx/
// bulletflash.scn"). The default is the scene cache; tests serve their own
// (null: the default).
using AircraftSceneLoader = Brak::CRefPtr<Brak::JScene> (*)(const std::string& name);
void setAircraftSceneLoader(AircraftSceneLoader loader);
// A scene through the installed loader.
Brak::CRefPtr<Brak::JScene> loadAircraftScene(const std::string& name);

// The player's auto-aim cone: the largest angle off the nose (radians) at
// which a target is taken, for the pilot's "AutoaimRadius" (0..1). The
// cone narrows as the setting rises.
float autoaimConeAngle(float autoaimRadius);
