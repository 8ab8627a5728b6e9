// JQVGame: the game instance, one mission while it is flown. Made by the
// flight manager, installed as its mission state, then given the mission
// reader standing behind the header, it reads the rest of the mission file,
// the region's buildings, settlement groups and roads and the mission
// strings, and makes every ship, vehicle, settlement and pilot.
// Its first update sets the mission up (sounds, effects, the pilots'
// aircraft, camera, music); each frame it runs the events, births, levels
// of detail and life states of its objects, the pilots, the mission's end
// by its objectives and failure, and the time cost.
//
// Mission file after the header:
//
//   [tracks { 201 202 }] [region <name>] [home <object>] [SecretBases {...}]
//   country <name> { [setScoreOType <type>] pilot <name> { ... } vessel ... }
//   objectives { <formula> }   failure { <formula> }
//   events { <name> { [repeat n] [chain s] [interval s] formula {...} } ... }
//
// Region objects file ("terra/Objects/obj_<region>.txt"):
//
//   <group> { "<scene file>" <tile column> <tile row> <fraction x> <fraction z> <heading degrees> }
//
// The flight installs it as the program's game world and mission state
// while it reads and flies the mission (installMissionState); one run
// outside a flight installs itself the same way.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/values/AlphaController.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/NamedValues.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/runtime/OneShotSounds.h"
#include "game/mission/world/Road.h"
#include "game/objects/base/NativeEvent.h"
#include "game/objects/pilots/Pilot.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CStructuredDataText;
class JAircraft;
class JEvent;
class JFormula;
class JGameSound3D;
class JTrainingManager;

// A name the mission gives, of its kind, with the place that gives it
// ("File ..., line ..."); a part's object is the name of its object.
struct CMissionName {
    std::string name;
    std::string place;
    FormulaName kind = FormulaName::Object;
    std::string object;
};

class JQVGame : public Brak::JGroup, public IMissionState, public IClockClient {
public:
    // An empty game, with the values of the flight that makes it (values
    // of its own when none are given).
    explicit JQVGame(FlightSettings settings, CFlightValues flight = {});
    ~JQVGame() override;

    // Reads the mission (the reader behind its header) and the region's
    // files: strings, keys, region files, sections. The game is to be
    // installed as the mission state first (the objects reach it); the
    // reader's and the objects' errors pass through. An object a task or a
    // formula names, or a message key, that the mission, its region or its
    // strings lack is refused at the line of the name.
    void load(CStructuredDataText& mission);

    // The frame (the set-up first, when invalid).
    void update() override;

    // Reading.
    // A region objects file: buildings with sideName's side, and the
    // settlement groups' points.
    void loadRegionObjects(const std::string& objectsFile, const std::string& sideName);
    // Refuses at the reader's token a name that a pilot or an object has.
    void checkNameFree(const CStructuredDataText& reader) const;
    // The mission file's sections.
    void loadMission(CStructuredDataText& reader);
    // "Locale/MisStrings.txt": the text of key, or the key itself.
    std::string getMissionString(const std::string& key) const;

    // Objects.
    // A new aircraft for pilot (one revive used), placed and made the
    // player's aircraft for the user.
    Brak::CRefPtr<JAircraft> spawnAircraft(JPilot& pilot, bool asUser);
    bool isDestroyed(const std::string& name) const { return destroyedObjects.count(name) != 0; }
    bool isFinished(const std::string& name) const { return finishedNames.count(name) != 0; }
    const std::vector<Brak::CRefPtr<JEvent>>& getEvents() const { return events; }
    JEvent* findEvent(const std::string& name) const;
    const std::vector<int>& getTracks() const { return tracks; }
    // The mission's pilots in file order; "clone" looks names up here.
    const CPilotList& getPilots() const { return pilots; }
    // The named counters, flags and vectors: the flight's, shared by its
    // missions; a game instance outside a flight keeps its own.
    CNamedValues& getNamedValues() { return *named; }
    // The region's settlement groups and the mission's roads.
    const CSettlementGroups& getSettlementGroups() const { return settlementGroups; }
    CRoadMap& getRoadMap() { return roadMap; }
    const std::string& getRegion() const { return region; }
    const std::string& getHome() const { return home; }
    JFormula* getObjectives() const { return objectives.get(); }
    JFormula* getFailure() const { return failure.get(); }
    const FlightSettings& getSettings() const { return settings; }
    JGameSound3D* getMusic() const { return music.get(); }
    JGameSound3D* battleSound() override { return battle.get(); }
    JGameSound3D* getBattle1Sound() const { return battle1.get(); }
    JTrainingManager* getTrainingManager() const { return training.get(); }
    int getFrameCounter() const { return frameCounter; }
    const std::set<JGameObject*>& getSideOneSet() const { return sideOne; }
    float getProgress() const { return missionProgress; }
    void setProgress(float value) { missionProgress = value; }

    // Puts the player's aircraft at the named vector "user_dest" with the
    // velocity "user_velocity".
    void onReposUser();
    void onBonusGenerated(BonusKind kind);

    // Raised for each object that leaves the mission; newest handler first.
    CNativeEvent<JGameObject*> OnGODisabled;
    CNativeEvent<JGameObject*>* objectDisabledEvent() override { return &OnGODisabled; }

    // IClockClient: advances the mission time.
    void tick(int stepMs) override;

    // IGameWorld.
    JGameObject* playerAircraft() override;
    JGameObject* findObject(const std::string& name) override;
    bool cheatOn(int row) override;
    IMissionResults& results() override;
    void addClockClient(IClockClient* client, int group) override;
    void removeClockClient(IClockClient* client, int group) override;
    Brak::JGroup* group() override { return this; }
    void addObject(JGameObject* obj) override;
    const std::vector<Brak::CRefPtr<JGameObject>>& objects() override { return objectList; }
    int difficulty() override { return settings.difficulty; }
    int gameTimeMs() override { return timeMs; }
    void broadcastExplosion(const Brak::CVector3<float>& point, float damage, float falloff, float radius,
                            JGameObject* attacker) override;
    IRoadNetwork* roads() override;
    Brak::JCamera* camera() override;
    void scheduleRemoval(Brak::JNode* node) override { oneShots.scheduleRemoval(node); }
    int counter(const std::string& name) override;
    void addToCounter(const std::string& name, int n) override;
    std::string missionName() override { return settings.missionName; }
    std::array<int, 4> weaponLimits() override;
    void setActiveSight(OrdnanceKind kind) override;
    // The pilot's "AutoaimRadius" setting.
    float autoaimRadius() override;
    float& namedFloat(const std::string& name) override { return namedFloats[name]; }
    int landingSide() override { return landing; }
    void setLandingSide(int side) override { landing = side; }
    int frameTimeMs() override;
    bool namedFlag(const std::string& name) override { return flag(name) != 0; }
    void setNamedFlag(const std::string& name, bool on) override { setFlag(name, on ? 1 : 0); }
    bool letterboxShown() override;
    bool viewerEnabled() override;

    // IMissionState.
    int flag(const std::string& name) override;
    CMissionCircle missionCircle() override;
    MissionState missionState() override { return state; }
    bool eventResult(const std::string& name) override;
    bool isRemovedName(const std::string& name) override { return isDestroyed(name) || isFinished(name); }
    float gameTime() override { return timeSeconds; }
    bool hasMissionTimer() override;
    bool stopPreanimation() override;
    void setFlag(const std::string& name, int value) override;
    Brak::CVector3<float>& namedVector(const std::string& name) override;
    const CLocaleStrings* missionStrings() override { return &strings; }
    float& progress() override { return missionProgress; }
    void setProgressObject(JGameObject* obj) override { trackedObject = obj; }
    void removeObject(JGameObject* obj) override;
    void removeMissionSounds() override { oneShots.removeAllSounds(); }
    bool trainingActionUsed(const std::string& action, bool consume) override;
    bool startPreanimated(const std::string& name, const Brak::CMatrix& placement) override;
    bool isPreanimationPlaying() override;
    Brak::JGroup* rootGroup() override { return this; }
    JAircraft* userAircraft() override { return player.get(); }

protected:
    void validate() override;
    void invalidate() override;

private:
    enum class Leave { Destroyed, Finished };

    void readCountry(CStructuredDataText& reader, const std::string& country);
    // Refuses, at its place, a name the mission and the game lack, once
    // the mission is read; keeps the sounds, maneuvers and parts for the
    // set-up, which reads their tables and models.
    void checkMissionName(const CMissionName& named);
    void checkSetUpNames();
    void setUpSounds();
    void preloadEventFiles();
    void runObjects();
    void endMissionTest();
    // The object leaves: listeners, references, respawn, disable.
    void leave(JGameObject& obj, Leave how);
    void removeReferences(JGameObject& obj, Leave how);
    void respawn(JGameObject& obj);
    void aimAt(JGameObject& obj);
    // Out of the object list; the player's aircraft is hidden, any other
    // object leaves the group.
    void takeOut(JGameObject& obj);

    FlightSettings settings;
    CPilotList pilots;
    std::shared_ptr<CNamedValues> named;
    CNativeEvent<>* reposUser = nullptr;
    CSettlementGroups settlementGroups;
    // The region objects file read ("" for none or memory): the buildings'.
    std::string objectsFileName;
    // Every objects file read, quoted: the settlement groups' files.
    std::string objectsFiles;
    CRoadMap roadMap;
    std::vector<Brak::CRefPtr<JEvent>> events;
    std::map<std::string, Brak::CRefPtr<JEvent>> eventMap;
    Brak::CRefPtr<JTrainingManager> training;
    CLocaleStrings strings;
    std::set<JGameObject*> sideOne;
    std::vector<Brak::CRefPtr<JGameObject>> objectList;
    std::map<std::string, JGameObject*> objectMap;
    std::set<std::string> finishedNames;
    std::map<std::string, Brak::CRefPtr<JGameObject>> destroyedObjects;
    std::vector<int> tracks;
    // The keys of the mission's messages, read at set-up (their sounds).
    std::set<std::string> messageKeys;
    // The names the set-up checks.
    std::vector<CMissionName> setUpNames;
    Brak::CRefPtr<JFormula> objectives;
    Brak::CRefPtr<JFormula> failure;
    std::string region = "britain";
    std::string home;
    float missionProgress = 1.0f;
    int timeMs = 0;
    float timeSeconds = 0.0f;
    MissionState state = MissionState::Running;
    int frameCounter = 0;
    int landing = 0;
    bool setUp = false;
    Brak::CRefPtr<JAircraft> player;
    JGameObject* trackedObject = nullptr;
    COneShotSounds oneShots;
    std::map<std::string, float> namedFloats;
    Brak::CRefPtr<Brak::JAbstractValue<float>> fadeA;
    Brak::CRefPtr<Brak::JAbstractValue<float>> fadeB;
    Brak::CRefPtr<JGameSound3D> battle;
    Brak::CRefPtr<JGameSound3D> battle1;
    Brak::CRefPtr<JGameSound3D> music;
    // The frame's walks, kept so that a frame allocates nothing.
    bool walking = false;
    std::vector<JGameObject*> finishedWalk;
    std::vector<Brak::CRefPtr<JPilot>> pilotWalk;
    CHookToken reposHook;
    CHookToken bonusHook;
};

// The music playing now, or null.
JGameSound3D* getCurrentMusic();

// What the game instance reads map positions and heights through; null
// (the default): the flight's terrain, else the current one.
class IRoadTerrain;
void setGameTerrain(IRoadTerrain* terrain);

// Loads the scene of a region objects entry; null (the default): the scene
// cache. Tools and fuzz targets put a stub in.
namespace Brak {
class JScene;
}
using RegionSceneLoader = Brak::CRefPtr<Brak::JScene> (*)(const std::string& name);
void setRegionSceneLoader(RegionSceneLoader loader);

// Registers JQVGame as the flight manager's game instance.
void registerGameInstance();
