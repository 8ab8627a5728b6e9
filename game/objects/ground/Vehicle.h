// JVehicle: a truck, a column of trucks or a train that drives along a
// road of the mission. Its type (VehicleItems.h) names the units its model
// "Models/Machinery/<type>.scn" is made of: each direct sub-scene of the
// model whose node name is a unit of the type becomes a JVehicleUnit with
// the wheels "wheel1" (front) and "wheel2" (rear). The unit nearest the
// model origin drives in front; the others follow in order of distance,
// chained front to back by prevNode / nextNode.
//
// On the game clock (group 0) the vehicle moves the wheels along the road
// at its speed; each frame every unit of the coupled chain is posed on its
// two wheels, swaying sideways. A vehicle stops over 3 s when its front
// wheel comes within 10 units of the road's end, when a train straddles a
// blocked road position or loses a unit, or when a column's front unit
// does; a column unit that straddles a blocked position (or is destroyed)
// uncouples, so it and the units behind stand while the front part drives
// on. A stopped vehicle never starts again.
//
// Units may carry flak guns ("g", or g01 .. g09, g10 ..) that engage the
// aircraft of the vehicle's "destroy" tasks, a chimney ("smoke"), brake
// steam nodes ("par1", "par2") and dust ("dust"). A destroyed unit shows
// its wreck "#1" instead of "!", explodes, burns and blocks the road.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/particles/ParticleSystem.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/RoadNetwork.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CStructuredDataText;
class JFlak;
class JVehicleItem;
class JVehicleUnitItem;

class JVehicleUnit : public JGameObject::JSubObject {
public:
    class JWheel : public JClass {
    public:
        ~JWheel() override = default;
        void finalRelease() override {}

        // World distance to the wheel before it in the chain (0 for the
        // front unit's front wheel).
        float distance = 0.0f;
        Brak::JNode* node = nullptr;
        Brak::CVector3<float> position{0.0f, 0.0f, 0.0f};
        // Share of the road's length.
        float roadPos = 0.0f;
        // The road segment it was last placed on (a search hint).
        std::size_t segment = 0;
    };

    // The unit's numbers from its entry; a random phase of its noise.
    explicit JVehicleUnit(const JVehicleUnitItem& item);
    ~JVehicleUnit() override;
    void finalRelease() override {}
    bool isTargetable() override { return targetable; }

    // Stops the dust (nothing without one).
    void stopDust();

    float phase = 0.0f;
    Brak::CRefPtr<JWheel> wheel1;
    Brak::CRefPtr<JWheel> wheel2;
    // The last gun made on the unit; owned by its mount node.
    JFlak* flak = nullptr;
    Brak::JNode* smokeNode = nullptr;
    Brak::JNode* steamNode1 = nullptr;
    Brak::JNode* steamNode2 = nullptr;
    Brak::JNode* dustNode = nullptr;
    Brak::JNode* prevNode = nullptr;
    Brak::JNode* nextNode = nullptr;
    // The unit's model (the node it is attached to).
    Brak::JScene* scene = nullptr;
    Brak::CRefPtr<Brak::JParticleSystem2> dust;
    // The sub-scene's own transform without its translation.
    Brak::CMatrix restMatrix = Brak::CMatrix::identity();
    // T(-w) x restMatrix, w the place of the front wheel's node.
    Brak::CMatrix wheelRest = Brak::CMatrix::identity();
    // Burning points: the fire and the node it leaves from.
    std::vector<std::pair<Brak::CRefPtr<Brak::JParticleSystem2>, Brak::CRefPtr<Brak::JNode>>> fires;
    float detonationDamage = 0.0f;
    float detonationFalloff = 1.0f;
    float detonationRadius = 0.0f;
    bool targetable = false;
    bool destroyed = false;
    // Place in the vehicle's units.
    std::size_t index = 0;
};

class JVehicle : public JGameObject, public IClockClient {
public:
    // Reads the mission entry (the reader inside its braces):
    //   <type> [strength <f>] [maintarget <b>] [visible <b>] [velocity <f>]
    //   road <name> [displace <f>] [stratpos <f>] [location <x> <z>]
    //   then named sections: "task" sections are tasks, others must be empty.
    // "location" (a map position projected on the road) counts only
    // without "stratpos".
    // The road comes from the game world's road table. std::runtime_error
    // "No such road - "<name>"" without it, "Road "<name>" is too short"
    // for a road of fewer than two points, no length or no segment of
    // non-zero length. The reader's errors pass through.
    JVehicle(CStructuredDataText& reader, const std::string& country);
    ~JVehicle() override;

    // Per frame, once per engine frame clock value: poses the units while
    // moving, aims the flak, drops burnt-out fires.
    void update() override;
    // The units of the type's model, placed on the road. std::runtime_error
    // "No vehicles with name <type>!" for an unknown type, and "Vehicle
    // "<type>": unit "<name>" has no wheel1, wheel2 or unit entry" for a
    // sub-scene that cannot be a unit.
    void loadModel() override;
    // Always born; joins the game clock.
    bool tryBorn() override;
    // Shuts the guns down and leaves the game clock.
    void disable() override;
    // 3 hides the units and the chimney smoke, 0 shows them.
    void setLodLevel(int level) override;
    void applyBlast(JGameObject* attacker, const Brak::CVector3<float>& point, float damage, float falloff,
                    float radius) override;
    void onHit(CHitRecord& hit) override;
    // Tests each unit in turn; stops at the first hit.
    void intersectSegment(const Brak::CSegment& segment, bool flag) override;
    // IClockClient: moves the wheels one step.
    void tick(int stepMs) override;

    // The world matrix of the first unit (front to back) named name; the
    // identity when none is.
    void getUnitMatrix(Brak::CMatrix& out, const std::string& name);
    // Hides the first unit named name.
    void hideUnit(const std::string& name);
    // Whether the type's model has a unit of that name (a sub-scene with a
    // unit entry), read from the shared model: the vehicle need not be
    // built. True for a type the table lacks, which loadModel reports.
    bool modelHasUnit(const std::string& name) const;
    // Stopping or standing after a stop.
    bool isStopping() const { return stopTimer >= 0.0f; }
    // Starts the 3 s stop (once) and puffs steam from the front unit.
    void startStopping();
    // Places wheel at road position s, moved on by ahead within its segment.
    void placeWheelOnRoad(JVehicleUnit::JWheel& wheel, float s, float ahead);
    // Poses every coupled unit on its wheels.
    void applyWheelsToUnits();
    // The unit explosion at the unit, scaled.
    void explodeUnit(JVehicleUnit& unit, float scale);
    // A fire at a world point of the unit, unless one burns within 4 of it;
    // it burns 30 s and fades.
    void startUnitFire(JVehicleUnit& unit, const Brak::CVector3<float>& point);

    JVehicleUnit* unitOf(Brak::JNode* node) const;
    // The unit coupled behind unit, or null.
    JVehicleUnit* nextOf(const JVehicleUnit& unit) const;
    JVehicleUnit* frontUnit() const { return unitOf(firstUnitNode); }
    // Every unit in chain order as set up, front to back (also those
    // uncoupled since).
    const std::vector<JVehicleUnit*>& getUnits() const { return units; }
    const std::vector<JFlak*>& getGuns() const { return guns; }
    const CRoad* getRoad() const { return road; }
    float getStopTimer() const { return stopTimer; }
    Brak::JParticleSystem2* getTrainSmoke() const { return trainSmoke.get(); }

    std::uint32_t lastFrame = 0;
    Brak::CRefPtr<Brak::JParticleSystem2> trainSmoke;
    CRoad* road = nullptr;
    float stopTimer = -1.0f;
    float speed = 0.0f;
    Brak::JNode* firstUnitNode = nullptr;
    float displace = 0.0f;
    float stratpos = 0.0f;
    std::string typeName;
    // "File \"<name>\", line <n>" of the word that gave typeName, for the
    // error of a model that does not load.
    std::string typePlace;
    std::vector<JFlak*> guns;
    bool tight = false;

private:
    JVehicleUnit* createUnit(Brak::JNode& child, const JVehicleItem& type);
    void controlFlak();
    // Uncouples unit from the unit in front.
    void uncouple(JVehicleUnit& unit);
    void destroyUnit(JVehicleUnit& unit);
    void blockRoad(const Brak::CVector3<float>& at, float radius);
    // Places wheel at s, moved on by ahead, on the road's segment i (from
    // point i - 1 to i).
    void setWheelOnSegment(JVehicleUnit::JWheel& wheel, float s, float ahead, std::size_t i);
    // placeWheelOnRoad on the wheel's last segment when it holds s; false
    // (nothing done) otherwise.
    bool stepWheelOnSegment(JVehicleUnit::JWheel& wheel, float s, float ahead);
    // placeWheelOnRoad when s left the wheel's last segment.
    void searchWheelOnRoad(JVehicleUnit::JWheel& wheel, float s, float ahead);
    float gameTime() const;
    // The road position of world (x, z) projected on the road; 0 beside
    // every segment.
    float projectOnRoad(float x, float z) const;
    // A copy of description emitting from node (a group; null otherwise),
    // its particles left in the world.
    Brak::CRefPtr<Brak::JParticleSystem2> emitFrom(const char* description, Brak::JNode* node);

    std::string roadName;
    std::vector<JVehicleUnit*> units;
    bool onClock = false;
    // The road's positions never fall: the wheel search may skip ahead.
    bool roadSorted = false;
    Brak::CRefPtr<Brak::JNode> particleFrame;
};
