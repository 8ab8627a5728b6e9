// JShip: a warship or transport of the mission ("vessel" entries). It sits
// on the water at a map position or at a named node of a port building,
// sails toward the first point of its route turning one degree a second,
// and stops for good within 140 units of it or at the first hit. Its flak
// guns (Gun1, Gun2, ... of its model, to the first gap) engage the aircraft
// of its "destroy" tasks. Hits start oil fires and may give a radio
// message; once destroyed it rolls over and sinks over 100 s and the wreck
// keeps its last pose.
#pragma once

#include "engine/core/math/Matrix.h"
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
class JGameSound3D;

class JShip : public JGameObject, public IClockClient {
public:
    // Reads the mission entry (the reader inside its braces):
    //   <type> [strength <f>] [maintarget <b>] [visible <b>]
    //   ( portpos <object> <node> | <column> <row> <x> <z> [orient <deg>] )
    //   <life> <minDamage> [route <name> <speed>]
    //   then values up to the section end: "task" takes a section, others
    // are skipped. The route is the road of that name in the game world's
    // road table (none when unknown). The reader's errors pass through; the
    // reader's error "Orientation is not a number", "Position out of range"
    // or "Speed out of range" (beyond 1000 a second) for values a ship
    // cannot take.
    JShip(const std::string& country, CStructuredDataText& reader);
    ~JShip() override;

    // Per frame, once per game-time millisecond: aims and fires the guns,
    // drops spent fires, shows the wake while sailing.
    void update() override;
    // The ship's model "Models/Ships/<type>.scn", the port placement, the
    // levels of detail, guns, engine sound and wake.
    void loadModel() override;
    // Always born: the simple model takes part in scene queries, the engine
    // sounds and the ship joins the game clock.
    bool tryBorn() override;
    // What keeps the ship from its "portpos" port, empty when nothing does
    // or it has none: the port must be a building of the game whose model
    // holds the port node.
    std::string portError();
    // Shuts the guns down.
    void disable() override;
    // 0 and 1 show "high", 2 shows "low", 3 hides both.
    void setLodLevel(int level) override;
    // A null target also clears every gun's target.
    void setTarget(JGameObject* obj) override;
    // Stops the ship, starts an oil fire, gives the radio messages and, at
    // the end of its life, starts the sinking.
    void onHit(CHitRecord& hit) override;
    // IClockClient: sails, and rolls over while sinking.
    void tick(int stepMs) override;

    // The trigger and shell mode of the gun at index, or of every gun (-1).
    void setFlakFiring(bool trigger, int index, int shellMode);
    // An oil fire at a world point, unless a burning one lies within 60 of
    // it in the ship's frame.
    void addBurnPoint(const Brak::CVector3<float>& worldPoint);

    bool sinking = false;
    std::int32_t sinkStartMs = 0;
    Brak::CMatrix sinkSavedTransform = Brak::CMatrix::identity();
    Brak::CVector3<float> sinkStartOffset{0.0f, 0.0f, 0.0f};
    Brak::CVector3<float> sinkEndOffset{0.0f, -50.0f, 0.0f};
    std::int32_t sinkDurationMs = 100000;
    float sinkRollAngle = 1.5707964f;
    std::int32_t lastUpdateMs = 0;
    float heading = 0.0f;
    float speed = 0.0f;
    CRoad* route = nullptr;
    std::string portObject;
    std::string portNode;
    // "File \"<name>\", line <n>" of "portpos", for portError.
    std::string portPlace;
    bool damageMessagePlayed = false;
    std::string typeName;
    // "File \"<name>\", line <n>" of the word that gave typeName, for the
    // error of a model that does not load.
    std::string typePlace;
    Brak::JNode* highNode = nullptr;
    Brak::JNode* lowNode = nullptr;
    // Owned by their mount nodes.
    std::vector<JFlak*> guns;
    Brak::CRefPtr<JGameSound3D> engineSound;
    std::vector<std::pair<Brak::CRefPtr<Brak::JParticleSystem2>, Brak::CRefPtr<Brak::JNode>>> burns;
    float turnRate = 0.017453292f;
    Brak::CRefPtr<Brak::JNode> wake;

private:
    // Places the ship at the port node; false when it cannot.
    bool placeAtPort();
    void controlGuns();
    // A copy of the table sound id, played once under the game's group.
    static void playMessage(int id);

    bool onClock = false;
};
