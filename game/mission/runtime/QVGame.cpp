#include "game/mission/runtime/QVGame.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Path.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/FlightLink.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/control/TrainingManager.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/formula/Event.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/scenes/Preanimated.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/scores/WeaponLimits.h"
#include "game/mission/tasks/Task.h"
#include "game/mission/world/Road.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/effects/GameEffects.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/ground/Building.h"
#include "game/objects/ground/Ship.h"
#include "game/objects/ground/Vehicle.h"
#include "game/objects/pilots/Maneuvers.h"
#include "game/objects/pilots/Pilot.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentItems.h"
#include "game/objects/weapons/Gun.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Brak;

namespace {

constexpr float kDegrees = 0.017453292f;

CRefPtr<JGameSound3D>& musicGlobal()
{
    static CRefPtr<JGameSound3D> music;
    return music;
}

PreanimatedStartHook preanimatedStart = nullptr;
RegionSceneLoader regionSceneLoader = nullptr;
PreanimatedStopHook preanimatedStop = nullptr;

// The flight's terrain while the flight sets up (it becomes current only
// after the game instance), else the current one.
class CGameTerrain final : public IRoadTerrain {
public:
    void tileToWorld(float& x, float& z, float tileColumn, float tileRow, float fractionColumn,
                     float fractionRow) override
    {
        if (JTerra* terra = getWorldTerrain())
            terra->tileToWorld(x, z, tileColumn, tileRow, fractionColumn, fractionRow);
        else
            currentRoadTerrain().tileToWorld(x, z, tileColumn, tileRow, fractionColumn, fractionRow);
    }
    float getHeight(float x, float z) override
    {
        if (JTerra* terra = getWorldTerrain())
            return terra->getHeight(x, z);
        return currentRoadTerrain().getHeight(x, z);
    }
};

CGameTerrain flightTerrain;
IRoadTerrain* terrainOverride = nullptr;

IRoadTerrain& terrain() { return terrainOverride ? *terrainOverride : flightTerrain; }

CRefPtr<JMappedMemory> openFile(const std::string& name)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, nullptr);
    return file;
}

// Refuses at the reader's position a region of its own (not the common
// map) whose files are missing.
void checkRegionFiles(const CStructuredDataText& mission, const std::string& region)
{
    checkMapFiles(mission, "Region", region,
                  {"terra/Objects/obj_%s.txt", "terra/Roads/roads_%s.txt", "scenario/Roads/roadsdesc_%s.txt"});
}

void loadRoadsFile(const std::string& name, CRoadMap& roads, const CSettlementGroups& groups)
{
    CRefPtr<JMappedMemory> file = openFile(name);
    CStructuredDataText reader(file.get());
    loadRoads(reader, roads, groups, terrain());
}

// A fade value: an endless one-second alpha through the keys.
CRefPtr<JAbstractValue<float>> makeFade(const CPathKey<float>* keys, std::size_t count)
{
    CRefPtr<JAlpha> alpha(new JAlpha(0, 1000, 0));
    CRefPtr<JPath<float>> path(new JPath<float>(keys, count));
    return CRefPtr<JAbstractValue<float>>(new JPathInterpolator<float>(alpha.get(), path.get()));
}

void addAndAttach(JGroup& parent, JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

bool clearTaskTarget(IUnitTask* task, JGameObject& obj, JGameObject* owner)
{
    if (!task || task->getTarget() != &obj)
        return false;
    if (JTask* own = dynamic_cast<JTask*>(task)) {
        own->releaseTarget(owner);
    } else {
        task->active = false;
        if (owner)
            owner->setTarget(nullptr);
    }
    return true;
}

} // namespace

JQVGame::JQVGame(FlightSettings flight) : settings(std::move(flight))
{
    JSimManager* manager = getSimManager();
    named = manager ? manager->getNamedValues() : std::make_shared<CNamedValues>();
}

void JQVGame::load(CStructuredDataText& mission)
{
    // The game clock counts from now.
    if (JSubClock* clock = dynamic_cast<JSubClock*>(getGameClock()))
        clock->rebase();

    // The mission strings.
    {
        CRefPtr<JMappedMemory> file = openFile("Locale/MisStrings.txt");
        CStructuredDataText reader(file.get());
        strings.load(reader);
    }

    // The mission's own counters and flags.
    named->counters["FallAircrafts"] = 0;
    named->flags["PlayerLanded"] = 0;
    named->flags["AtEnemyLanded"] = 0;

    // The optional keys, in this order only.
    if (mission.getState() == 1 && mission.isToken("tracks")) {
        mission.nextToken();
        mission.enterSection();
        while (mission.getState() != 0) {
            int track = 0;
            mission.readInt(track);
            tracks.push_back(track);
        }
        mission.leaveSection();
    } else {
        tracks.push_back(32);
    }
    if (mission.getState() == 1 && mission.isToken("region")) {
        mission.nextToken();
        if (!settings.commonMap && mission.getState() == 1)
            checkRegionFiles(mission, mission.getToken());
        mission.readStringInto(region);
    } else if (!settings.commonMap) {
        checkRegionFiles(mission, region);
    }
    mission.readOptionalString("home", home);
    if (mission.getState() == 1 && mission.isToken("SecretBases")) {
        mission.nextToken();
        mission.enterSection();
        loadSecretBases(mission);
        mission.leaveSection();
    }

    // The region's buildings and roads.
    if (settings.commonMap) {
        loadRegionObjects("terra/objects.txt", "britain");
        loadRoadsFile("terra/roads.txt", roadMap, settlementGroups);
        loadRoadsFile("scenario/roadsdesc.txt", roadMap, settlementGroups);
    } else {
        loadRegionObjects(formatString("terra/Objects/obj_%s.txt", region.c_str()), region);
        loadRoadsFile(formatString("terra/Roads/roads_%s.txt", region.c_str()), roadMap, settlementGroups);
        loadRoadsFile(formatString("scenario/Roads/roadsdesc_%s.txt", region.c_str()), roadMap, settlementGroups);
    }

    // The mission file, then the training checks.
    loadMission(mission);
    training = new JTrainingManager();
}

JQVGame::~JQVGame()
{
    reposHook.unhook();
    bonusHook.unhook();
    // Whoever installed it has taken it out; one still installed goes out
    // before its objects do.
    if (getMissionState() == this)
        installMissionState(nullptr);
    for (const CRefPtr<JPilot>& pilot : pilots.all())
        pilot->aircraft = nullptr;
    // The pilots go before the objects they flew.
    pilots = CPilotList();
}

void JQVGame::loadRegionObjects(const std::string& objectsFile, const std::string& sideName)
{
    CRefPtr<JMappedMemory> file = openFile(objectsFile);
    CStructuredDataText reader(file.get());
    CSettlementGroups& groups = settlementGroups;
    while (reader.getState() != 0) {
        if (reader.getState() == 2) {
            // A base without a group: the terrain's alone.
            reader.enterSection();
            reader.skipToSectionEnd();
            reader.leaveSection();
            continue;
        }
        const std::string groupName = reader.readString();
        CSettlementPoints& points = groups[groupName];
        reader.enterSection();
        const std::string sceneName = reader.readString();
        float tile[2], fraction[2], heading = 0.0f;
        reader.readFloat(tile[0]);
        reader.readFloat(tile[1]);
        reader.readFloat(fraction[0]);
        reader.readFloat(fraction[1]);
        reader.readFloat(heading);

        CRefPtr<JBuilding> building(new JBuilding(groupName));
        building->setName(groupName);
        building->setCountry(sideName);
        addObject(building.get());
        building->modelName = sceneName;
        building->yaw = heading * kDegrees;
        float x = 0.0f, z = 0.0f;
        terrain().tileToWorld(x, z, tile[0], tile[1], fraction[0], fraction[1]);
        building->position = CVector3<float>(x, 0.0f, z);

        CRefPtr<JScene> scene = regionSceneLoader ? regionSceneLoader(sceneName) : loadScene(sceneName, nullptr);
        const CMatrix placement =
            CMatrix::createRotationY(building->yaw) * CMatrix::createTranslation(building->position);
        points["__self"] = building->position;
        for (const auto& [name, node] : scene->namedNodes) {
            if (!node)
                continue;
            CMatrix local;
            JNode::getRelativeMatrix(local, node.get(), scene.get());
            const CMatrix world = local * placement;
            CVector3<float> p(world._41, world._42, world._43);
            p.y += terrain().getHeight(p.x, p.z);
            points[name] = p;
        }
        reader.leaveSection();
    }
}

void JQVGame::loadMission(CStructuredDataText& reader)
{
    while (reader.getState() != 0) {
        if (reader.getState() != 1)
            reader.fail("Section is expected");
        const std::string kind = reader.readString();
        std::string second;
        if (reader.getState() == 1)
            second = reader.readString();
        if (reader.getState() != 2)
            reader.fail("Section is expected");
        reader.enterSection();
        if (kind == "country") {
            readCountry(reader, second);
        } else if (kind == "objectives") {
            objectives = readConditionFormula(reader);
        } else if (kind == "failure") {
            failure = readConditionFormula(reader);
        } else if (kind == "events") {
            while (reader.getState() != 0) {
                const std::string name = reader.readString();
                reader.enterSection();
                CRefPtr<JEvent> event(new JEvent(reader));
                reader.leaveSection();
                events.push_back(event);
                eventMap[name] = event;
            }
        }
        reader.leaveSection();
    }
    if (!pilots.findFirst("user"))
        throw std::runtime_error(formatString("No user pilot in mission \"%s\"", settings.missionName.c_str()));
}

void JQVGame::readCountry(CStructuredDataText& reader, const std::string& country)
{
    int scoreType = 0;
    while (reader.getState() != 0) {
        scoreType = readScoreOType(reader, scoreType);
        if (reader.getState() == 0)
            break;
        const std::string kind = reader.readString();
        // Formulas find objects by name: a second one of a name would hide the first.
        if ((kind == "vessel" || kind == "vehicle") && reader.getState() == 1 && !reader.getToken().empty() &&
            objectMap.count(reader.getToken()))
            reader.fail(formatString("Name \"%s\" is taken by another object", reader.getToken().c_str()));
        const std::string name = reader.getState() == 1 ? reader.readString() : std::string();
        if (kind == "pilot") {
            reader.enterSection();
            CRefPtr<JPilot> pilot(new JPilot(reader, pilots));
            reader.leaveSection();
            pilot->name = name;
            pilot->country = country;
            if (scoreType != 0)
                pilot->scoreOType = scoreType;
            if (name == "user" && !settings.aircraftName.empty())
                pilot->aircraftType = settings.aircraftName;
            pilots.add(pilot.get());
        } else if (kind == "vessel" || kind == "vehicle") {
            reader.enterSection();
            CRefPtr<JGameObject> obj;
            if (kind == "vessel")
                obj = new JShip(country, reader);
            else
                obj = new JVehicle(reader, country);
            reader.leaveSection();
            if (scoreType != 0)
                obj->scoreId = scoreType;
            obj->setName(name);
            addObject(obj.get());
        } else if (kind == "settlementgroup") {
            auto it = objectMap.find(name);
            JBuilding* building = it != objectMap.end() ? dynamic_cast<JBuilding*>(it->second) : nullptr;
            if (!building)
                reader.fail(formatString("No building with name %s!", name.c_str()));
            if (scoreType != 0)
                building->scoreId = scoreType;
            building->visible = true;
            reader.enterSection();
            building->readMissionSection(reader);
            reader.leaveSection();
            building->setCountry(country);
            if (building->country == Country::Germany)
                sideOne.insert(building);
            else
                sideOne.erase(building);
        }
        // Another kind: skipped with its name; a block behind it is refused
        // by the next read.
    }
}

std::string JQVGame::getMissionString(const std::string& key) const
{
    const auto& table = strings.getStrings();
    auto it = table.find(key);
    return it != table.end() ? it->second : key;
}

JEvent* JQVGame::findEvent(const std::string& name) const
{
    auto it = eventMap.find(name);
    return it != eventMap.end() ? it->second.get() : nullptr;
}

void JQVGame::addObject(JGameObject* obj)
{
    if (!obj)
        return;
    objectList.emplace_back(obj);
    objectMap[obj->getName()] = obj;
    addAndAttach(*this, obj);
    if (obj->country == Country::Germany)
        sideOne.insert(obj);
}

JGameObject* JQVGame::findObject(const std::string& name)
{
    if (auto it = objectMap.find(name); it != objectMap.end())
        return it->second;
    if (auto it = destroyedObjects.find(name); it != destroyedObjects.end())
        return it->second.get();
    return nullptr;
}

CRefPtr<JAircraft> JQVGame::spawnAircraft(JPilot& pilot, bool asUser)
{
    --pilot.revive;
    CAircraftPilotRecord record;
    record.objectName = pilot.name;
    record.country = pilot.country;
    record.aircraftType = pilot.aircraftType;
    record.visible = pilot.visible;
    record.maintarget = pilot.mainTarget;
    record.life = pilot.life;
    record.strength = pilot.strength;
    record.scoreOType = pilot.scoreOType;
    record.born = pilot.bornFormula;
    record.die = pilot.dieFormula;
    CRefPtr<JAircraft> aircraft(new JAircraft(record, asUser));
    if (asUser)
        player = aircraft;

    if (pilot.hasAirdrome && pilot.airdromePlaced) {
        const CVector3<float> dir(pilot.startDirection[0], pilot.startDirection[1], pilot.startDirection[2]);
        aircraft->reposition(true, pilot.startPosition, dir);
    } else {
        float x = 0.0f, z = 0.0f;
        terrain().tileToWorld(x, z, pilot.startTile[0], pilot.startTile[1], pilot.startOffset[0],
                                pilot.startOffset[2]);
        pilot.startPosition = CVector3<float>(x, pilot.startOffset[1], z);
        const CVector3<float> dir(pilot.startDirection[0], pilot.startDirection[1], pilot.startDirection[2]);
        aircraft->reposition(false, pilot.startPosition, dir * aircraft->getParameters().cruisVel);
    }
    pilot.aircraft = aircraft.get();
    aircraft->missionPilot = &pilot;

    if (asUser) {
        if (!aircraft->selectWeapon(ordnanceKindFrom(int(settings.userWeapon))))
            aircraft->switchWeapon();
    } else if (pilot.secWeapon != OrdnanceKind::None) {
        aircraft->selectWeapon(pilot.secWeapon);
    }
    return aircraft;
}

void JQVGame::validate()
{
    // Clock, sounds, effects, maneuvers.
    JGroup::validate();
    IGameClock* clock = getGameClock();
    if (clock)
        clock->setRunning(true);
    loadSoundTable();
    advanceProgress(0.2f);
    initGameEffects(0);
    if (JTerra* terra = getWorldTerrain())
        if (JGameEffects* effects = getGameEffects())
            effects->attachTo(terra);
    advanceProgress(0.2f);
    loadManeuvers();

    // The pilots' aircraft, in file order.
    JGameControl* control = JGameControl::getCurrent();
    if (control)
        control->ensureValid();
    for (const CRefPtr<JPilot>& pilot : pilots.all()) {
        const bool isUser = pilot->name == "user";
        pilot->airdromePlaced = false;
        if (pilot->hasAirdrome) {
            JGameObject* base = findObject(pilot->airdrome);
            CRefPtr<JNode> node;
            if (JScene* scene = base ? dynamic_cast<JScene*>(base->model.get()) : nullptr) {
                if (scene->namedNodes.count(pilot->airdromeNode))
                    scene->findNode(pilot->airdromeNode.c_str(), node);
            } else if (base && !base->model) {
                if (JBuilding* building = dynamic_cast<JBuilding*>(base)) {
                    building->ensureValid();
                    if (JScene* own = dynamic_cast<JScene*>(building->model.get()))
                        if (own->namedNodes.count(pilot->airdromeNode))
                            own->findNode(pilot->airdromeNode.c_str(), node);
                }
            }
            if (node) {
                const CMatrix& m = node->getWorldMatrix();
                pilot->startPosition = CVector3<float>(m._41, m._42, m._43);
                pilot->startDirection[0] = m._31;
                pilot->startDirection[1] = m._32;
                pilot->startDirection[2] = m._33;
                pilot->airdromePlaced = true;
            }
        }
        CRefPtr<JAircraft> aircraft = spawnAircraft(*pilot, isUser);
        addObject(aircraft.get());
        aircraft->ensureValid();
        aircraft->tryBorn();
    }

    // The home base: shown, never scoring.
    if (JGameObject* base = findObject(home)) {
        base->kind = ObjectKind::Base;
        base->visible = true;
        base->flagA = false;
        base->scoreId = 0;
    }

    // Camera, training, HUD.
    if (control) {
        control->setUserAircraft(player.get());
        if (player)
            control->buildCameraRig(player.get());
        control->setCameraMode(CameraMode::Chase);
        control->addEventListener(training.get());
    }
    if (IPlayerHud* hud = getPlayerHud())
        hud->onGameStart();

    // Sounds, music, the player's first task.
    setUpSounds();
    if (player && player->missionPilot)
        player->missionPilot->addTask(makeUnitTask("fly_straight", "", 1.0f).get());

    // The clock, the repositioning, the frame counter.
    if (clock)
        clock->addClient(this, 0);
    if (JSimManager* manager = getSimManager())
        reposHook = manager->onReposUser.hook([this] { onReposUser(); });
    frameCounter = 0;
    setNamedFlag("ActionCounter", false);

    // The buildings' models, behind the loading screen.
    beginProgressSection(0.6f);
    const float share = objectMap.empty() ? 0.0f : 1.0f / float(objectMap.size());
    std::vector<JGameObject*> named;
    for (const auto& [name, obj] : objectMap)
        named.push_back(obj);
    for (JGameObject* obj : named) {
        if (obj->kind == ObjectKind::Building)
            obj->setInvalid(false);
        advanceProgress(share);
    }
    finishLoading();

    // Bonuses generated from now on reach the game.
    bonusHook = Scores::getMissionResults().OnBonusGenerated.hook([this](BonusKind kind) { onBonusGenerated(kind); });
    setUp = true;
}

void JQVGame::setUpSounds()
{
    static const CPathKey<float> firstKeys[] = {{0.0f, 0.0f},  {0.01f, 0.9f}, {0.24f, 0.9f},
                                                {0.25f, 0.0f}, {0.3f, 0.0f},  {0.31f, 0.9f},
                                                {0.49f, 0.9f}, {0.5f, 0.0f},  {1.0f, 0.0f}};
    static const CPathKey<float> secondKeys[] = {{0.0f, 0.0f},  {0.5f, 0.9f},  {0.51f, 0.9f},
                                                 {0.74f, 1.0f}, {0.75f, 0.0f}, {0.8f, 0.0f},
                                                 {0.81f, 0.9f}, {0.99f, 0.9f}, {1.0f, 0.0f}};
    fadeA = makeFade(firstKeys, std::size(firstKeys));
    auto cloneSound = [](JGameSound3D* source) {
        CRefPtr<JSceneGraphObject> copy;
        source->clone(copy, nullptr);
        return CRefPtr<JGameSound3D>(static_cast<JGameSound3D*>(copy.get()));
    };
    battle = cloneSound(createGameSound("battle", nullptr));
    battle->setVisible(false);
    battle->setVolume(1.0f);

    const int track = tracks[std::size_t(std::uint32_t(Brak::rand()) % tracks.size())];
    music = cloneSound(getGameSoundById(track));
    music->setVisible(true);
    music->setVolume(getAudioVolumes().Music);
    addAndAttach(*this, music.get());
    musicGlobal() = music;

    fadeB = makeFade(secondKeys, std::size(secondKeys));
    battle1 = cloneSound(createGameSound("battle1", nullptr));
    battle1->connectVolumeSource(fadeB.get());
    battle1->setVisible(false);
    if (player) {
        addAndAttach(*player, battle.get());
        addAndAttach(*player, battle1.get());
    }
}

void JQVGame::invalidate()
{
    if (preanimatedStop)
        preanimatedStop();
    JGameControl* control = JGameControl::getCurrent();
    if (control) {
        control->resetCameraLook();
        control->removeEventListener(training.get());
    }
    for (const CRefPtr<JGameObject>& obj : std::vector<CRefPtr<JGameObject>>(objectList))
        obj->disable();
    unloadManeuvers();
    if (JTerra* terra = getWorldTerrain())
        if (JGameEffects* effects = getGameEffects())
            effects->detachFrom(terra);
    releaseSharedEffects();
    unloadGameSounds();
    if (IGameClock* clock = getGameClock()) {
        clock->setRunning(false);
        clock->removeClient(this, 0);
    }
    if (musicGlobal() == music)
        musicGlobal() = nullptr;
    reposHook.unhook();
    bonusHook.unhook();
    setUp = false;
    JGroup::invalidate();
}

void JQVGame::tick(int stepMs)
{
    timeMs += stepMs;
    timeSeconds = float(timeMs) * 0.001f;
}

void JQVGame::update()
{
    CRefPtr<JQVGame> self(this);
    // Validation, one-shot sounds and effects; nothing more while the debug
    // viewer runs.
    if (isInvalid())
        ensureValid();
    oneShots.sweep();
    updateGameEffects();
    if (viewerEnabled())
        return;

    // Events from the second frame on.
    if (frameCounter != 0)
        runEvents(events, timeSeconds);

    // The children, then the player's camera (a mode asked for during
    // the frame takes effect before the objects measure their distance).
    JGroup::update();
    if (JGameControl* control = JGameControl::getCurrent())
        control->applyCameraMode();
    runObjects();

    // Pilots, formulas, the end.
    pilotWalk.assign(pilots.all().begin(), pilots.all().end());
    for (const CRefPtr<JPilot>& pilot : pilotWalk)
        pilot->update();
    pilotWalk.clear();
    endMissionTest();

    // Time costs score only while no prompt is up; the frame count gates
    // computer aircraft appearing.
    JGameControl* control = JGameControl::getCurrent();
    if (!control || control->getPromptState() == 0)
        Scores::getMissionResults().applyTimeCost(std::max(getFrameElapsed(), 0));
    ++frameCounter;
    setNamedFlag("ActionCounter", frameCounter > 3);
}

void JQVGame::runObjects()
{
    CVector3<float> eye(0.0f, 0.0f, 0.0f);
    if (JCamera* cam = camera()) {
        const CMatrix& m = cam->getWorldMatrix();
        eye = CVector3<float>(m._41, m._42, m._43);
    }
    // Objects added meanwhile are appended and wait for the next frame;
    // those taken out meanwhile stay listed (and held) until the walk ends.
    const std::size_t count = objectList.size();
    finishedWalk.clear();
    walking = true;
    for (std::size_t i = 0; i < count; ++i) {
        JGameObject& obj = *objectList[i];
        if (obj.lifeState == LifeState::NotBorn && !obj.tryBorn())
            continue;
        if (&obj == trackedObject)
            missionProgress = obj.maxLife != 0.0f ? obj.life / obj.maxLife : 0.0f;
        const CVector3<float> d = obj.position - eye;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The nearest band that holds it, without branches: the levels of
        // neighbouring objects vary too much to predict.
        const bool near0 = distance < obj.lodDistances[0];
        const bool near1 = distance < obj.lodDistances[1];
        const bool near2 = distance < obj.lodDistances[2];
        int lod = near2 ? 2 : 3;
        lod = near1 ? 1 : lod;
        lod = near0 ? 0 : lod;
        // An unchanged level is a no-op unless the kind asks for every frame.
        if (lod != obj.lodLevel || obj.lodEveryFrame)
            obj.setLodLevel(lod);
        if (obj.lifeState == LifeState::Destroyed) {
            leave(obj, Leave::Destroyed);
        } else if (obj.lifeState == LifeState::Finished) {
            leave(obj, Leave::Finished);
            finishedWalk.push_back(&obj);
        } else if (obj.country == Country::Germany && obj.kind == ObjectKind::Aircraft) {
            aimAt(obj);
        }
    }
    // Finished ones go after the walk.
    walking = false;
    for (std::size_t i = 0; i < finishedWalk.size(); ++i)
        takeOut(*finishedWalk[i]);
    finishedWalk.clear();
}

void JQVGame::takeOut(JGameObject& obj)
{
    CRefPtr<JGameObject> keep(&obj);
    std::erase_if(objectList, [&obj](const CRefPtr<JGameObject>& held) { return held.get() == &obj; });
    if (&obj == player.get())
        obj.setVisible(false);
    else if (obj.getParent() == this)
        removeChild(&obj);
}

void JQVGame::aimAt(JGameObject& obj)
{
    if (!player || player->lifeState != LifeState::Active || obj.kind != ObjectKind::Aircraft || &obj == player.get())
        return;
    JAircraft* target = dynamic_cast<JAircraft*>(&obj);
    if (!target)
        return;
    float speed = 0.0f;
    if (!player->guns.empty())
        if (JGunItem* item = player->guns.front()->getItem())
            speed = item->bulletSpeed;
    const std::optional<float> t = solveInterceptTime(player->position, target->position, target->velocity, speed);
    target->aimPoint = t ? target->position + target->velocity * *t : target->position;
}

void JQVGame::leave(JGameObject& obj, Leave how)
{
    CRefPtr<JGameObject> keep(&obj);
    OnGODisabled.raise(&obj);
    removeReferences(obj, how);
    respawn(obj);
    obj.disable();
    sideOne.erase(&obj);
}

void JQVGame::removeReferences(JGameObject& obj, Leave how)
{
    if (player && player->target == &obj)
        player->setTarget(nullptr);
    const std::string name = obj.getName();
    if (auto it = objectMap.find(name); it != objectMap.end() && it->second == &obj) {
        if (how == Leave::Destroyed)
            destroyedObjects[name] = &obj;
        else
            finishedNames.insert(name);
        objectMap.erase(it);
    }
    if (&obj == trackedObject)
        trackedObject = nullptr;
    for (const CRefPtr<JGameObject>& other : objectList)
        for (const CRefPtr<IUnitTask>& task : std::vector<CRefPtr<IUnitTask>>(other->tasks))
            clearTaskTarget(task.get(), obj, other.get());
    for (const CRefPtr<JPilot>& pilot : pilots.all()) {
        if (pilot->aircraft == &obj) {
            pilot->aircraft = nullptr;
            continue;
        }
        JGameObject* owner = pilot->aircraft;
        for (const CRefPtr<IUnitTask>& task : pilot->tasks)
            clearTaskTarget(task.get(), obj, owner);
        for (const CRefPtr<IUnitTask>& task : pilot->trackTasks)
            clearTaskTarget(task.get(), obj, owner);
        clearTaskTarget(pilot->guardTask.get(), obj, owner);
    }
}

void JQVGame::respawn(JGameObject& obj)
{
    JAircraft* aircraft = dynamic_cast<JAircraft*>(&obj);
    if (!aircraft || aircraft->country != Country::Germany || !aircraft->missionPilot || aircraft->missionPilot->revive <= 0)
        return;
    JPilot& pilot = *aircraft->missionPilot;
    CRefPtr<JAircraft> fresh = spawnAircraft(pilot, aircraft->isUser);
    addObject(fresh.get());
    fresh->ensureValid();
}

void JQVGame::endMissionTest()
{
    if (objectives)
        objectives->evaluate();
    if (failure)
        failure->evaluate();
    if (state != MissionState::Running)
        return;
    const LifeState playerState = player ? player->lifeState : LifeState::Active;
    IFlightLink* flight = getCurrentFlight();
    if ((failure && failure->boolValue) || JGameObject::isGone(playerState)) {
        state = MissionState::Failed;
        if (flight)
            flight->finishMission(false, 4.0f);
    } else if (objectives && objectives->boolValue) {
        state = MissionState::Fulfilled;
        if (flight)
            flight->finishMission(true, 4.0f);
    }
}

void JQVGame::broadcastExplosion(const CVector3<float>& point, float damage, float falloff, float radius,
                                 JGameObject* attacker)
{
    for (const CRefPtr<JGameObject>& obj : std::vector<CRefPtr<JGameObject>>(objectList))
        if (obj->country != Country::None)
            obj->applyBlast(attacker, point, damage, falloff, radius);
    float amplitude = 0.0f;
    if (JCamera* cam = camera()) {
        const CMatrix& m = cam->getWorldMatrix();
        const CVector3<float> d = point - CVector3<float>(m._41, m._42, m._43);
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (distance < 100.0f)
            amplitude = 1.0f - distance * 0.01f;
    }
    if (JGameControl* control = JGameControl::getCurrent())
        control->shakeCamera(amplitude);
}

void JQVGame::onReposUser()
{
    if (player)
        player->reposition(false, namedVector("user_dest"), namedVector("user_velocity"));
}

void JQVGame::onBonusGenerated(BonusKind kind) { Scores::getMissionResults().addBonus(kind); }

void JQVGame::removeObject(JGameObject* obj)
{
    if (!obj)
        return;
    CRefPtr<JGameObject> keep(obj);
    OnGODisabled.raise(obj);
    removeReferences(*obj, Leave::Finished);
    obj->disable();
    sideOne.erase(obj);
    // During the frame's walk it leaves the list when the walk ends.
    if (walking) {
        if (std::find(finishedWalk.begin(), finishedWalk.end(), obj) == finishedWalk.end())
            finishedWalk.push_back(obj);
    } else {
        takeOut(*obj);
    }
}

JGameObject* JQVGame::playerAircraft() { return player.get(); }

bool JQVGame::cheatOn(int row) { return isCheatOn(row); }

IMissionResults& JQVGame::results() { return Scores::getMissionResults(); }

void JQVGame::addClockClient(IClockClient* client, int group)
{
    if (IGameClock* clock = getGameClock())
        clock->addClient(client, group);
}

void JQVGame::removeClockClient(IClockClient* client, int group)
{
    if (IGameClock* clock = getGameClock())
        clock->removeClient(client, group);
}

IRoadNetwork* JQVGame::roads() { return &roadMap; }

JCamera* JQVGame::camera()
{
    JViewport* viewport = getFlightViewport();
    return viewport ? viewport->getCamera() : nullptr;
}

int JQVGame::counter(const std::string& name)
{
    auto it = named->counters.find(name);
    return it != named->counters.end() ? it->second : 0;
}

void JQVGame::addToCounter(const std::string& name, int n) { named->counters[name] += n; }

std::array<int, 4> JQVGame::weaponLimits()
{
    return Scores::findWeaponLimits(settings.missionName).value_or(std::array<int, 4>{-1, -1, -1, -1});
}

void JQVGame::setActiveSight(OrdnanceKind kind)
{
    if (IPlayerHud* hud = getPlayerHud())
        hud->setActiveSight(kind);
}

int JQVGame::frameTimeMs() { return std::max(getFrameElapsed(), 0); }

bool JQVGame::letterboxShown()
{
    IPlayerHud* hud = getPlayerHud();
    return hud && hud->isWideScreenShown();
}

bool JQVGame::viewerEnabled() { return getProgramGlobals().viewerEnable; }

int JQVGame::flag(const std::string& name)
{
    auto it = named->flags.find(name);
    return it != named->flags.end() ? it->second : 0;
}

void JQVGame::setFlag(const std::string& name, int value) { named->flags[name] = value; }

CMissionCircle JQVGame::missionCircle()
{
    return {settings.missionCircle[0], settings.missionCircle[1], settings.missionCircle[2]};
}

bool JQVGame::eventResult(const std::string& name)
{
    const JEvent* event = findEvent(name);
    return event && event->lastResult;
}

bool JQVGame::hasMissionTimer()
{
    IPlayerHud* hud = getPlayerHud();
    return hud && hud->hasMissionTimer();
}

bool JQVGame::stopPreanimation() { return preanimatedStop && preanimatedStop(); }

Brak::CVector3<float>& JQVGame::namedVector(const std::string& name)
{
    return named->vectors.try_emplace(name, 0.0f, 0.0f, 0.0f).first->second;
}

bool JQVGame::trainingActionUsed(const std::string& action, bool consume)
{
    return training && training->wasActionUsed(consume, action);
}

bool JQVGame::startPreanimated(const std::string& name, const CMatrix& placement)
{
    return preanimatedStart && preanimatedStart(name, placement);
}

bool JQVGame::isPreanimationPlaying() { return JPreanimated::getPlaying() != nullptr; }

JQVGame* getCurrentGame() { return dynamic_cast<JQVGame*>(getMissionState()); }

JGameSound3D* getCurrentMusic() { return musicGlobal().get(); }

void setPreanimatedHooks(PreanimatedStartHook start, PreanimatedStopHook stop)
{
    preanimatedStart = start;
    preanimatedStop = stop;
}

void setRegionSceneLoader(RegionSceneLoader loader) { regionSceneLoader = loader; }

void setGameTerrain(IRoadTerrain* terrain) { terrainOverride = terrain; }

void registerGameInstance()
{
    setGameInstanceFactory([](const FlightSettings& settings) {
        CRefPtr<JQVGame> game(new JQVGame(settings));
        JQVGame* raw = game.get();
        return CGameInstance{CRefPtr<JGroup>(raw), raw, [raw](CStructuredDataText& mission) { raw->load(mission); }};
    });
}
