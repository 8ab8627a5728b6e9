// The game instance's loading and life: made, reading the mission and the
// region's files, the object registry and the aircraft it spawns. The
// frame, objects leaving and the world's forwarders are in the other
// QVGame files.
#include "game/mission/runtime/QVGame.h"
#include "game/mission/runtime/QVGameShared.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/particles/ParticleSystem.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/control/TrainingManager.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/formula/Event.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/scenes/Preanimated.h"
#include "game/mission/tasks/Task.h"
#include "game/mission/world/Road.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/base/UnitTask.h"
#include "game/objects/ground/Building.h"
#include "game/objects/ground/Ship.h"
#include "game/objects/ground/Vehicle.h"
#include "game/objects/pilots/Pilot.h"
#include "game/objects/sound/GameSound3D.h"

#include <stdexcept>
#include <vector>

using namespace Brak;
using namespace qvgame;

namespace qvgame {

// Returns a reference to the held pointer itself, so a caller can replace or clear the music, and
// getCurrentMusic then sees the change.
CRefPtr<JGameSound3D>& missionMusic()
{
    static CRefPtr<JGameSound3D>& held = Brak::makeExitHeld<CRefPtr<JGameSound3D>>();
    return held;
}

} // namespace qvgame

namespace {

// When set, loadRegionObjects takes its scenes from here; null means loadScene.
RegionSceneLoader regionSceneLoader = nullptr;

// Degrees to radians: a heading of 90 becomes a yaw of about 1.5708.
constexpr float kDegrees = 0.017453292f;

// The flight's terrain while the flight sets up (it becomes current only
// after the game instance), else the current one.
class CGameTerrain final : public IRoadTerrain {
public:
    // The terrain is asked for on each call and not kept, so this one object serves both while the
    // flight sets up and afterwards.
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
// Not owned. While it is set, terrain() gives it in place of flightTerrain, so it must outlive its
// use here.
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
    // These patterns repeat the names that load builds for a region's objects, roads and road
    // descriptions; a change to one set must be made in the other.
    checkMapFiles(mission, "Region", region,
                  {"terra/Objects/obj_%s.txt", "terra/Roads/roads_%s.txt", "scenario/Roads/roadsdesc_%s.txt"});
}

// The names noted in the mission loading now: checked once the whole
// mission is read, as what they name may come after them.
std::vector<CMissionName>* namedThings = nullptr;

// The last name the check was given: a task's target reads its type from
// the argument before it, a part its object from the first one.
struct CLastName {
    FormulaOp opcode = FormulaOp::Literal;
    std::size_t argument = 0;
    std::string name;
} lastName;

// The effects and cut-scenes that mission formulas name are read now; the
// other names are noted, to be checked once the mission is read.
void checkMissionName(FormulaOp opcode, std::size_t argument, const std::string& name, const CStructuredDataText& at)
{
    // Noted before any return, so the next call sees this name even when it needs no check itself.
    // A name from a nested formula of another opcode takes the place of the previous one, and then
    // follows is false.
    const CLastName previous = std::exchange(lastName, CLastName{opcode, argument, name});
    const bool follows = previous.opcode == opcode && previous.argument + 1 == argument;
    FormulaName kind = formulaArgumentName(opcode, argument);
    std::string object;
    switch (kind) {
    case FormulaName::None:
        return;
    case FormulaName::Text:
        // A message's spoken file is read at set-up; a title has none.
        if (opcode != FormulaOp::SendMessage)
            return;
        break;
    // The local reference is dropped at once. The call is made for the read itself, so that
    // trouble with an effect shows while the mission loads.
    case FormulaName::Particles: {
        CRefPtr<JParticleSystem2> source;
        loadParticleSystem(source, name, "particles");
        return;
    }
    case FormulaName::Animation:
        if (preanimatedHooks().check)
            preanimatedHooks().check(name);
        return;
    // With the literal "destroy" as argument 1 and "bridge" as argument 2, follows is true and
    // "bridge" is noted as an object. If the type was computed by a nested formula, it counts as
    // None and the target goes unchecked.
    case FormulaName::TaskTarget: {
        // Of a literal type only; "destroy" and "guard" name an object.
        const int type = follows ? JTask::typeOf(previous.name) : JTask::None;
        if (type != JTask::Destroy && type != JTask::Guard)
            return;
        kind = FormulaName::Object;
        break;
    }
    // Here the object must be argument 0 and the part argument 1, with no other name between them;
    // the object's name is noted along with the part's.
    case FormulaName::Part:
        // Of a literal object only.
        if (!(previous.opcode == opcode && previous.argument == 0 && argument == 1))
            return;
        object = previous.name;
        break;
    default:
        break;
    }
    // Null outside a CNameCheckScope, and then the name is dropped; effects and animations were
    // dealt with above either way.
    if (namedThings)
        namedThings->push_back({name, at.getPlace(), kind, object});
}

TaskReader missionTaskReader = nullptr;

// The objects' tasks, their targets to attack or to guard noted.
CRefPtr<IUnitTask> readMissionTask(CStructuredDataText& reader)
{
    // The place and the keyword are taken before the task reader moves on, so a later refusal can
    // point at the keyword. getToken only looks at the token and leaves it for the reader.
    CStructuredDataText keywordAt;
    keywordAt.initEmptyAt(reader);
    const std::string keyword = reader.atDataElement() ? reader.getToken() : std::string();
    if (!missionTaskReader)
        throw std::logic_error("No task reader is registered");
    CRefPtr<IUnitTask> task = missionTaskReader(reader);
    if (!namedThings || !task)
        return task;
    // A type of None does not yet refuse the mission: the keyword is noted, and checkMissionName
    // decides by looking it up again.
    if (task->type == JTask::None)
        namedThings->push_back({keyword, keywordAt.getPlace(), FormulaName::TaskType, {}});
    else if (task->type == IUnitTask::Destroy || task->type == IUnitTask::Guard)
        namedThings->push_back({task->targetName, task->targetPlace.empty() ? keywordAt.getPlace() : task->targetPlace,
                                FormulaName::Object, {}});
    return task;
}

// Installs the name check and the wrapped task reader for one mission read and puts the previous
// ones back at the end, also when the read throws. Only one may live at a time: the shared
// pointers are set to null at the end, not back to those of an outer scope.
class CNameCheckScope {
public:
    CNameCheckScope()
        : previous(setFormulaNameCheck(&checkMissionName)), previousTasks(setTaskReader(&readMissionTask))
    {
        // readMissionTask passes each task on to the reader that was registered before, so this
        // must be set before any task is read.
        missionTaskReader = previousTasks;
        namedThings = &things;
        // Cleared so that the last name of an earlier mission is not taken for the argument before
        // the first one here.
        lastName = {};
    }
    ~CNameCheckScope()
    {
        setFormulaNameCheck(previous);
        setTaskReader(previousTasks);
        missionTaskReader = nullptr;
        namedThings = nullptr;
    }
    // namedThings points into this object, and a copy would restore the previous handlers a second
    // time.
    CNameCheckScope(const CNameCheckScope&) = delete;
    CNameCheckScope& operator=(const CNameCheckScope&) = delete;

    const std::vector<CMissionName>& getNames() const { return things; }

private:
    FormulaNameCheck previous;
    TaskReader previousTasks;
    std::vector<CMissionName> things;
};

// anchorFiles: the objects files that gave groups, quoted.
void loadRoadsFile(const std::string& name, CRoadMap& roads, const CSettlementGroups& groups,
                   const std::string& anchorFiles)
{
    CRefPtr<JMappedMemory> file = openFile(name);
    CStructuredDataText reader(file.get());
    // The groups are looked up while the roads are read, so loadRegionObjects must have filled
    // them by now. Successive files add to the same road map.
    loadRoads(reader, roads, groups, terrain(), anchorFiles);
}

} // namespace
// Named values that come with the flight are shared with it and carry on from there; without them
// a new set is made, so named does not start out null.
JQVGame::JQVGame(FlightSettings flightSettings, CFlightValues flight)
    : settings(std::move(flightSettings)),
      named(flight.namedValues ? std::move(flight.namedValues) : std::make_shared<CNamedValues>()),
      reposUser(flight.reposUser)
{
}

// The order of the steps matters. The region's buildings come first, as the roads use their points
// and the mission's settlementgroup entries look them up by name; the noted names come last, when
// all pilots, objects and events are known. It is meant to run once per instance: a second run
// would find the region's building names taken.
void JQVGame::load(CStructuredDataText& mission)
{
    // The game clock counts from now.
    if (JSubClock* clock = dynamic_cast<JSubClock*>(getGameClock()))
        clock->rebase();

    // The mission strings.
    std::string stringsFile;
    {
        CRefPtr<JMappedMemory> file = openFile("Locale/MisStrings.txt");
        CStructuredDataText reader(file.get());
        stringsFile = reader.getFileName();
        strings.load(reader);
    }

    // The mission's own counters and flags.
    named->counters["FallAircrafts"] = 0;
    // Set to 0 and not left alone, since named may have come with the flight and hold values from
    // before.
    named->flags["PlayerLanded"] = 0;
    named->flags["AtEnemyLanded"] = 0;

    // The optional keys, in this order only.
    if (mission.atDataElement() && mission.isToken("tracks")) {
        mission.nextToken();
        mission.enterSection();
        while (!mission.atSectionEnd()) {
            int track = 0;
            mission.readInt(track);
            tracks.push_back(track);
        }
        mission.leaveSection();
    } else {
        // Only a missing "tracks" key gives this default; an empty section adds no track at all.
        tracks.push_back(32);
    }
    if (mission.atDataElement() && mission.isToken("region")) {
        mission.nextToken();
        // The name is only looked at here and read below, so that a refusal points at it in the
        // mission file.
        if (!settings.commonMap && mission.atDataElement())
            checkRegionFiles(mission, mission.getToken());
        mission.readStringInto(region);
    } else if (!settings.commonMap) {
        // Without a "region" key the region keeps the value it already had, and the files of that
        // one must exist.
        checkRegionFiles(mission, region);
    }
    CStructuredDataText homeAt;
    if (mission.atDataElement() && mission.isToken("home")) {
        mission.nextToken();
        // Keeps the place of the name, because home can be checked only after the whole mission is
        // read.
        homeAt.initEmptyAt(mission);
        mission.readStringInto(home);
    }
    if (mission.atDataElement() && mission.isToken("SecretBases")) {
        mission.nextToken();
        mission.enterSection();
        loadSecretBases(mission);
        mission.leaveSection();
    }

    // The region's buildings and roads.
    if (settings.commonMap) {
        // The buildings go first: they fill settlementGroups and objectsFiles, which both road
        // files are then read with.
        loadRegionObjects("terra/objects.txt", "britain");
        loadRoadsFile("terra/roads.txt", roadMap, settlementGroups, objectsFiles);
        loadRoadsFile("scenario/roadsdesc.txt", roadMap, settlementGroups, objectsFiles);
    } else {
        // The region's name also serves as the country name of its buildings, until a
        // settlementgroup entry of the mission gives them another.
        loadRegionObjects(formatString("terra/Objects/obj_%s.txt", region.c_str()), region);
        loadRoadsFile(formatString("terra/Roads/roads_%s.txt", region.c_str()), roadMap, settlementGroups,
                      objectsFiles);
        loadRoadsFile(formatString("scenario/Roads/roadsdesc_%s.txt", region.c_str()), roadMap, settlementGroups,
                      objectsFiles);
    }

    // The mission file, then the training checks. What its formulas name
    // is read now, not when they run.
    {
        // The scope must last until its names are checked, as it owns their list. If a check
        // throws, the previous handlers are still put back.
        CNameCheckScope checks;
        loadMission(mission);
        // A mission without a home leaves nothing to check here. With one, it is held to the same
        // rule as an object named by a formula.
        if (!home.empty())
            checkMissionName({home, homeAt.getPlace(), FormulaName::Object, {}});
        for (const CMissionName& named : checks.getNames())
            checkMissionName(named);
    }
    training = new JTrainingManager();
}

JQVGame::~JQVGame()
{
    // The hooks go first, so they cannot call into a game that is half taken down.
    reposHook.unhook();
    bonusHook.unhook();
    // Whoever installed it has taken it out; one still installed goes out
    // before its objects do.
    if (getMissionState() == this)
        installMissionState(nullptr);
    // The link is cut on each pilot, so one that is still held elsewhere no longer leads to an
    // aircraft of this game.
    for (const CRefPtr<JPilot>& pilot : pilots.all())
        pilot->aircraft = nullptr;
    // The pilots go before the objects they flew.
    pilots = CPilotList();
}

// Throws at the first name that leads nowhere, with the place where the mission gave it in front
// of the message, and so ends the load. Names that cannot be judged yet are put in setUpNames or
// messageKeys.
void JQVGame::checkMissionName(const CMissionName& named)
{
    const std::string& name = named.name;
    const auto refuse = [&named](const std::string& what) { throw std::runtime_error(named.place + " - " + what); };
    switch (named.kind) {
    case FormulaName::Text:
        // A key of the mission strings or the text itself; its sound, when
        // there is one, is read when the flight sets up.
        messageKeys.insert(name);
        return;
    // A pilot's name counts as an object, because spawnAircraft gives the aircraft that name and
    // no aircraft has been spawned at this point.
    case FormulaName::Object:
        // An object no mission or region entry gives is never destroyed,
        // attacked, guarded or watched.
        if (!objectMap.count(name) && !pilots.findFirst(name))
            refuse("No object with name \"" + name + "\"");
        return;
    case FormulaName::Event:
        if (!eventMap.count(name))
            refuse("No event with name \"" + name + "\"");
        return;
    case FormulaName::Mission: {
        // The name "m2" gives "Scenario/Missions/m2.txt". Only the file's presence is tested; its
        // contents are not read.
        const std::string file = formatString("Scenario/Missions/%s.txt", name.c_str());
        if (!resourceFileExists(file, nullptr))
            refuse("No mission \"" + name + "\": no file \"" + file + "\"");
        return;
    }
    case FormulaName::ControlAction:
        if (!isActionName(name))
            refuse("No control action with name \"" + name + "\"");
        return;
    case FormulaName::TaskType:
        if (JTask::typeOf(name) == JTask::None)
            refuse("No task type \"" + name + "\"");
        return;
    default:
        // The sound and maneuver tables and the models: when the flight
        // sets up.
        setUpNames.push_back(named);
        return;
    }
}

// Looks at the reader's current token without taking it, so it must be called before the name is
// read; the failure then points at the name. Pilots and objects share one set of names.
void JQVGame::checkNameFree(const CStructuredDataText& reader) const
{
    const std::string& name = reader.getToken();
    if (pilots.findFirst(name))
        reader.fail(formatString("Name \"%s\" is taken by another pilot", name.c_str()));
    if (objectMap.count(name))
        reader.fail(formatString("Name \"%s\" is taken by another object", name.c_str()));
}

// Each named entry makes one building and, under the same name, a group of points: the world
// positions of the named nodes in its scene. The group is what the road files are read with, the
// building what the mission's settlementgroup entries refer to.
void JQVGame::loadRegionObjects(const std::string& objectsFile, const std::string& sideName)
{
    CRefPtr<JMappedMemory> file = openFile(objectsFile);
    CStructuredDataText reader(file.get());
    // Kept for the message in readCountry when a mission names a building that this file lacks.
    objectsFileName = reader.getFileName();
    if (!objectsFileName.empty())
        objectsFiles += (objectsFiles.empty() ? "\"" : " and \"") + objectsFileName + "\"";
    CSettlementGroups& groups = settlementGroups;
    while (!reader.atSectionEnd()) {
        if (reader.atSectionStart()) {
            // A base without a group: the terrain's alone.
            reader.enterSection();
            reader.skipToSectionEnd();
            reader.leaveSection();
            continue;
        }
        checkNameFree(reader);
        const std::string groupName = reader.readString();
        CSettlementPoints& points = groups[groupName];
        reader.enterSection();
        CStructuredDataText sceneAt;
        // The place of the scene name, taken before it is read, for the failure raised below if
        // the scene cannot be loaded.
        sceneAt.initEmptyAt(reader);
        const std::string sceneName = reader.readString();
        // In the order of the file and of tileToWorld: column, row, column fraction, row fraction.
        // The heading follows, in degrees.
        float tile[2], fraction[2], heading = 0.0f;
        reader.readFloat(tile[0]);
        reader.readFloat(tile[1]);
        reader.readFloat(fraction[0]);
        reader.readFloat(fraction[1]);
        reader.readFloat(heading);

        CRefPtr<JBuilding> building(new JBuilding(groupName));
        // Name and country must be set before addObject, which files the building by both.
        building->setName(groupName);
        building->setCountry(sideName);
        addObject(building.get());
        building->modelName = sceneName;
        building->yaw = heading * kDegrees;
        float x = 0.0f, z = 0.0f;
        terrain().tileToWorld(x, z, tile[0], tile[1], fraction[0], fraction[1]);
        building->position = CVector3<float>(x, 0.0f, z);

        CRefPtr<JScene> scene;
        try {
            scene = regionSceneLoader ? regionSceneLoader(sceneName) : loadScene(sceneName, nullptr);
        } catch (const CStructuredDataText::exception&) {
            // Already a structured-text error, so it passes unchanged; other errors are reported
            // at the entry's scene name.
            throw;
        } catch (const std::exception& e) {
            // A scene that is not there or does not read: at the base that names it.
            sceneAt.fail(e.what());
        }
        // Turned about its own origin first, then moved; the other order would swing the building
        // around the world's origin. With yaw 0 and position (100, 0, 200), a node at (5, 2, 0)
        // comes out at (105, 2, 200).
        const CMatrix placement =
            CMatrix::createRotationY(building->yaw) * CMatrix::createTranslation(building->position);
        // Stays at y 0, unlike the node points below. A scene node called "__self" would replace
        // it.
        points["__self"] = building->position;
        for (const auto& [name, node] : scene->namedNodes) {
            if (!node)
                continue;
            CMatrix local;
            JNode::getRelativeMatrix(local, node.get(), scene.get());
            const CMatrix world = local * placement;
            // The fourth row holds the translation. The building stands at y 0, so p.y is the
            // node's height within the scene, and the ground under the node itself is added: 2
            // above ground at 50 gives 52.
            CVector3<float> p(world._41, world._42, world._43);
            p.y += terrain().getHeight(p.x, p.z);
            points[name] = p;
        }
        reader.leaveSection();
    }
}

// Reads blocks of a kind, an optional second word and a section. Several country blocks add up,
// while a later objectives or failure block replaces the earlier one.
void JQVGame::loadMission(CStructuredDataText& reader)
{
    while (!reader.atSectionEnd()) {
        if (!reader.atDataElement())
            reader.fail("Section is expected");
        const std::string kind = reader.readString();
        std::string second;
        // For a country block this is the country's name; it stays empty when the section follows
        // the kind directly.
        if (reader.atDataElement())
            second = reader.readString();
        if (!reader.atSectionStart())
            reader.fail("Section is expected");
        reader.enterSection();
        if (kind == "country") {
            readCountry(reader, second);
        } else if (kind == "objectives") {
            objectives = readConditionFormula(reader);
        } else if (kind == "failure") {
            failure = readConditionFormula(reader);
        } else if (kind == "events") {
            while (!reader.atSectionEnd()) {
                const std::string name = reader.readString();
                reader.enterSection();
                CRefPtr<JEvent> event(new JEvent(reader));
                reader.leaveSection();
                // The list keeps every event in file order. With a repeated name both stay in the
                // list, but findEvent gives only the last.
                events.push_back(event);
                eventMap[name] = event;
            }
        }
        reader.leaveSection();
    }
    // Tested after all the blocks, since any country may bring the pilot named "user".
    if (!pilots.findFirst("user"))
        throw std::runtime_error(formatString("File \"%s\" - No user pilot in mission \"%s\"",
                                              reader.getFileName().c_str(), settings.missionName.c_str()));
}

// Reads one country's entries. Pilots, vessels and vehicles are made here; a settlementgroup only
// changes a building that the region's objects file made.
void JQVGame::readCountry(CStructuredDataText& reader, const std::string& country)
{
    int scoreType = 0;
    while (!reader.atSectionEnd()) {
        // The value goes back in each round, so it can hold for more than one entry. A 0 leaves
        // the score type that the entry has by itself.
        scoreType = readScoreOType(reader, scoreType);
        // The score type may have been the last thing in the section, so the end is tested again
        // before a kind is read.
        if (reader.atSectionEnd())
            break;
        const std::string kind = reader.readString();
        // Formulas find objects by name (a pilot's aircraft by the pilot's):
        // a second one of a name would hide the first.
        if ((kind == "vessel" || kind == "vehicle" || kind == "pilot") && reader.atDataElement() &&
            !reader.getToken().empty())
            checkNameFree(reader);
        const std::string name = reader.atDataElement() ? reader.readString() : std::string();
        if (kind == "pilot") {
            reader.enterSection();
            CRefPtr<JPilot> pilot(new JPilot(reader, pilots));
            reader.leaveSection();
            pilot->name = name;
            pilot->country = country;
            if (scoreType != 0)
                pilot->scoreOType = scoreType;
            if (name == "user" && !settings.aircraftName.empty()) {
                // The aircraft chosen in the settings wins over the mission's. Its place is
                // replaced too, so that an unknown type reported by spawnAircraft points at the
                // setting.
                pilot->aircraftType = settings.aircraftName;
                pilot->aircraftTypePlace =
                    flySettingsPlace(settings.aircraftNameFile, settings.aircraftNameLine, "UserAircraft",
                                     settings.unreadReason);
            }
            // Added once its name is set, as findFirst searches the list by name.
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
            // The cast also turns down a vessel or vehicle of that name, which then fails like a
            // name that does not exist.
            auto it = objectMap.find(name);
            JBuilding* building = it != objectMap.end() ? dynamic_cast<JBuilding*>(it->second) : nullptr;
            if (!building)
                reader.fail(formatString("No building with name %s!", name.c_str()) +
                            (objectsFileName.empty() ? std::string()
                                                     : " (the buildings of \"" + objectsFileName + "\")"));
            if (scoreType != 0)
                building->scoreId = scoreType;
            building->visible = true;
            reader.enterSection();
            building->readMissionSection(reader);
            reader.leaveSection();
            // addObject filed the building under its earlier country, so its place in sideOne is
            // corrected both ways: put in when it is now German, taken out when it is not.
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
    // A text that is not a key comes back as it is, so missions may give either.
    return it != table.end() ? it->second : key;
}

// The pointer is borrowed from the event map; null for an unknown name.
JEvent* JQVGame::findEvent(const std::string& name) const
{
    auto it = eventMap.find(name);
    return it != eventMap.end() ? it->second.get() : nullptr;
}

// objectList holds the reference that keeps the object alive, while objectMap has only a plain
// pointer. Name and country must be final by now, or sideOne and the map must be corrected
// afterwards, as readCountry does. A second object of the same name would take over the map entry,
// which checkNameFree prevents while loading.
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

// A live object hides a destroyed one of the same name. The pointer is borrowed, and null means
// that neither table has the name.
JGameObject* JQVGame::findObject(const std::string& name)
{
    if (auto it = objectMap.find(name); it != objectMap.end())
        return it->second;
    if (auto it = destroyedObjects.find(name); it != destroyedObjects.end())
        return it->second.get();
    return nullptr;
}

// Builds the pilot's aircraft from the mission data, places it, links the two and picks the
// weapon. It does not itself call addObject: the caller gets the reference and files the aircraft.
CRefPtr<JAircraft> JQVGame::spawnAircraft(JPilot& pilot, bool asUser)
{
    // Every spawn uses one up, the first included, and it is spent even if the type turns out to
    // be unknown below.
    --pilot.revive;
    CAircraftPilotRecord record;
    record.objectName = pilot.name;
    record.country = pilot.country;
    record.aircraftType = pilot.aircraftType;
    record.aircraftTypePlace = pilot.aircraftTypePlace;
    record.visible = pilot.visible;
    record.maintarget = pilot.mainTarget;
    record.life = pilot.life;
    record.strength = pilot.strength;
    record.scoreOType = pilot.scoreOType;
    record.born = pilot.bornFormula;
    record.die = pilot.dieFormula;
    // A type the aircraft table lacks: the file that gave it, and the table.
    if (!findAircraftParameters(pilot.aircraftType) && !pilot.aircraftTypePlace.empty())
        throw std::runtime_error(pilot.aircraftTypePlace + " - Unknown aircraft type \"" + pilot.aircraftType + "\"" +
                                 (aircraftTableFileName().empty()
                                      ? std::string()
                                      : " (the types of \"" + aircraftTableFileName() + "\")"));
    // An unknown type for which no place was noted gets past the check above and is left to the
    // constructor.
    CRefPtr<JAircraft> aircraft(new JAircraft(record, asUser));
    if (asUser)
        player = aircraft;

    // A pilot already placed at an airdrome starts at the position worked out there, with a bare
    // direction. One whose airdrome has not been placed starts from its tile like the rest.
    if (pilot.hasAirdrome && pilot.airdromePlaced) {
        const CVector3<float> dir(pilot.startDirection[0], pilot.startDirection[1], pilot.startDirection[2]);
        aircraft->reposition(true, pilot.startPosition, dir);
    } else {
        float x = 0.0f, z = 0.0f;
        // Offsets 0 and 2 are the column and row fractions; offset 1 is used below as the height,
        // with no ground height added to it.
        terrain().tileToWorld(x, z, pilot.startTile[0], pilot.startTile[1], pilot.startOffset[0],
                                pilot.startOffset[2]);
        // Written back to the pilot, so its start position is known in world terms as it is for
        // one at an airdrome.
        pilot.startPosition = CVector3<float>(x, pilot.startOffset[1], z);
        const CVector3<float> dir(pilot.startDirection[0], pilot.startDirection[1], pilot.startDirection[2]);
        // Scaled into a velocity at cruising speed: direction (0, 0, 1) with a cruisVel of 100
        // gives (0, 0, 100).
        aircraft->reposition(false, pilot.startPosition, dir * aircraft->getParameters().cruisVel);
    }
    // The two now point at each other; the game's destructor cuts the pilot's side.
    pilot.aircraft = aircraft.get();
    aircraft->missionPilot = &pilot;

    if (asUser) {
        // If the aircraft cannot take the weapon chosen in the settings, it switches to one it
        // has. Other pilots try only the weapon the mission gave them, and a failure there changes
        // nothing.
        if (!aircraft->selectWeapon(ordnanceKindFrom(int(settings.userWeapon))))
            aircraft->switchWeapon();
    } else if (pilot.secWeapon != OrdnanceKind::None) {
        aircraft->selectWeapon(pilot.secWeapon);
    }
    return aircraft;
}

JGameSound3D* getCurrentMusic() { return missionMusic().get(); }

// Must be set before load, which reads the region's scenes; null goes back to loadScene.
void setRegionSceneLoader(RegionSceneLoader loader) { regionSceneLoader = loader; }

// Borrowed, not owned; null goes back to the flight's own terrain.
void setGameTerrain(IRoadTerrain* terrain) { terrainOverride = terrain; }

void registerGameInstance()
{
    // The game is made here but loaded later through the callback. That holds only a plain
    // pointer, so the group reference beside it must be kept until the load has run.
    setGameInstanceFactory([](const FlightSettings& settings, const CFlightValues& flight) {
        CRefPtr<JQVGame> game(new JQVGame(settings, flight));
        JQVGame* raw = game.get();
        return CGameInstance{CRefPtr<JGroup>(raw), raw, [raw](CStructuredDataText& mission) { raw->load(mission); }};
    });
}
