// What the mission's conditions read of the running mission, beyond what
// game objects use of the game instance. The game instance implements it;
// the program-wide pointer is null outside a flight, and then every
// condition sees no object and reads 0 or false.
#pragma once

#include "engine/core/math/Matrix.h"
#include "game/objects/base/GameWorld.h"

#include <cstdint>
#include <string>

// Where the mission stands, numbered as the game instance keeps it.
enum class MissionState : std::int32_t {
    Fulfilled = 0,
    Running = 3,
    Failed = 5,
};

class CLocaleStrings;
class JAircraft;
class JGameSound3D;

// The circle the mission's header sets: the play area.
struct CMissionCircle {
    float x = 0.0f;
    float z = 0.0f;
    float radius = 0.0f;
};

class IMissionState : public IGameWorld {
public:
    // The named flag ("PlayerLanded", "AtEnemyLanded", ...); 0 when unset.
    virtual int flag(const std::string& name) = 0;
    virtual CMissionCircle missionCircle() = 0;
    virtual MissionState missionState() = 0;
    // Whether the event exists and its formula held at its last evaluation.
    virtual bool eventResult(const std::string& name) = 0;
    // Whether an object of that name was recorded as removed (either set).
    virtual bool isRemovedName(const std::string& name) = 0;
    // Elapsed mission time in seconds.
    virtual float gameTime() = 0;
    // Whether the HUD runs a mission countdown.
    virtual bool hasMissionTimer() = 0;

    // Player control: ends a running pre-animation; whether one ran. The
    // flag "noskip" (flag()) forbids skipping cut-scenes.
    virtual bool stopPreanimation() { return false; }

    // Mission scripts.
    // Sets the named flag.
    virtual void setFlag(const std::string& name, int value) = 0;
    // The named vector ("user_dest", "user_velocity"); an absent name is
    // inserted as zero.
    virtual Brak::CVector3<float>& namedVector(const std::string& name) = 0;
    // The mission's string table ("Locale/MisStrings.txt"), or null.
    virtual const CLocaleStrings* missionStrings() = 0;
    // The mission's progress and the object the HUD follows it on.
    virtual float& progress() = 0;
    virtual void setProgressObject(JGameObject* obj) = 0;
    // Takes the object out of the game and records its name as removed.
    virtual void removeObject(JGameObject* obj) = 0;
    // Removes the sounds the mission has started.
    virtual void removeMissionSounds() = 0;
    // Whether the player used the named control action since the training
    // list was last emptied; consume empties the list when it was.
    virtual bool trainingActionUsed(const std::string& action, bool consume) = 0;
    // Starts the pre-animated scene of that name placed by placement; false
    // when there is none.
    virtual bool startPreanimated(const std::string& name, const Brak::CMatrix& placement) = 0;
    // Whether a pre-animated sequence is playing.
    virtual bool isPreanimationPlaying() = 0;
    // The game instance's root group, where loose cameras go.
    virtual Brak::JGroup* rootGroup() = 0;
    // The aircraft the player flies now (a new one after a respawn), or null.
    virtual JAircraft* userAircraft() = 0;

    // HUD.
    // Raised with each object as it is disabled (the radar drops its
    // blip), or null.
    virtual CNativeEvent<JGameObject*>* objectDisabledEvent() { return nullptr; }
    // The mission's battle sound, or null.
    virtual JGameSound3D* battleSound() { return nullptr; }
};

IMissionState* getMissionState();
void setMissionState(IMissionState* state);
// Installs state as both the mission state and the objects' game world
// (null clears both): what a flight does for its game instance while it
// reads and flies its mission, and what a game instance run outside a
// flight (tools, tests) calls for itself.
void installMissionState(IMissionState* state);

// The cut-scenes as the game instance reaches them, set at start-up: start
// one by name at a placement (true when one started), stop the playing one
// (true when one was stopped), check a scene a mission names as it loads
// (throws to refuse it). Null hooks start, stop and check nothing.
struct CPreanimatedHooks {
    bool (*start)(const std::string& name, const Brak::CMatrix& placement) = nullptr;
    bool (*stop)() = nullptr;
    void (*check)(const std::string& name) = nullptr;
};
CPreanimatedHooks& preanimatedHooks();
