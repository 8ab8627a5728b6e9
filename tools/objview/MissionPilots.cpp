/*
 * Puts chosen pilots of the demo mission into their aircraft in the viewer's clock world,
 * optionally with a depot as target. The mission is parsed first with simplified task and
 * condition readers; each start is then matched to a pilot by name, given an aircraft of that
 * pilot's type and linked to it both ways. Per frame the group passes the elapsed time to the
 * world, lets the pilots decide, updates their aircraft and then its own children. The camera
 * follows the first start's aircraft.
 */
#include "tools/objview/MissionPilots.h"

#include "tests/game/support/SolidBox.h"
#include "tools/objview/ClockWorld.h"
#include "tools/objview/CountryPilots.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/render/core/Frame.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/Condition.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/pilots/Pilot.h"
#include "game/objects/weapons/EquipmentTable.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace objview {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

const char* const kMission = "scenario/missions/demo1.txt";
const char* const kDepotModel = "Models/Buildings/depot.scn";
// The depot view: the camera behind and above the first aircraft, looking
// at this share of the way from the aircraft to the depot.
constexpr float kDepotViewBehind = 150.0f;
constexpr float kDepotViewAbove = 120.0f;
constexpr float kDepotViewShare = 0.45f;

// "<type word> <target> <value>"; the target is looked up in the viewer's
// world by name.
class CTask : public IUnitTask {
public:
    // Takes three values from the reader. The word's place in the list becomes the type number, so
    // the order matters: "detect" gives 0 and "fly_straight" 7. An unknown word leaves the type as
    // the new task had it.
    static CRefPtr<IUnitTask> read(CStructuredDataText& reader)
    {
        CRefPtr<CTask> task(new CTask());
        const std::string word = reader.readString();
        const char* const words[] = {"detect", "destroy", "achieve", "land", "takeoff", "patrol", "guard", "fly_straight"};
        for (int i = 0; i < 8; ++i)
            if (word == words[i])
                task->type = i;
        task->targetName = reader.readString();
        reader.readFloat(task->value);
        return CRefPtr<IUnitTask>(task.get());
    }
};

// Stands in for each condition in the mission, so whatever waits on one finds it met at once.
class CAlways : public JCondition {
public:
    bool evaluateCondition() override { return true; }
    CRefPtr<JCondition> copyCondition() const override { return CRefPtr<JCondition>(new CAlways()); }
    static CRefPtr<JCondition> read(CStructuredDataText& reader)
    {
        // The condition's own contents are passed over, so that parsing goes on behind them.
        reader.skipToSectionEnd();
        return CRefPtr<JCondition>(new CAlways());
    }
};

class CDepotPart : public JGameObject::JSubObject {
public:
    bool isTargetable() override { return true; }
};

// The pilots decide and their aircraft update each frame; the world's
// clock ticks the aircraft.
class CMissionSubject : public JGroup {
public:
    CMissionSubject() : JGroup(CMatrix::identity()) {}
    void update() override
    {
        // The world gets this frame's time before the pilots run; a negative value becomes 0.
        if (auto* world = dynamic_cast<CClockWorld*>(getGameWorld()))
            world->frameMs = std::max(getFrameElapsed(), 0);
        // Two separate loops: the pilots all decide before the first aircraft updates, so no
        // decision depends on a pilot's place in the list.
        for (const CRefPtr<JPilot>& p : pilots)
            p->update();
        for (const CRefPtr<JPilot>& p : pilots)
            if (p->aircraft)
                p->aircraft->update();
        JGroup::update();
    }
    // Behind the first pilot's aircraft along its horizontal course and
    // above it, looking at it.
    void follow(V3& from, V3& at) const
    {
        // Needs at least one start, since the first pilot's aircraft leads the camera.
        const JAircraft& a = *pilots.front()->aircraft;
        V3 back(a.velocity.x, 0.0f, a.velocity.z);
        const float length = back.getLength();
        back = length > 1e-3f ? back * (1.0f / length) : V3(0.0f, 0.0f, 1.0f);
        if (depot) {
            // Behind and above the aircraft, looking between it and the
            // depot: both in the picture on the run and over the target.
            from = a.position - back * kDepotViewBehind + V3(0.0f, kDepotViewAbove, 0.0f);
            // With the aircraft at z = 0 and the depot at z = 1000, the camera looks at z = 450.
            at = a.position + (depot->position - a.position) * kDepotViewShare;
            return;
        }
        // In the dogfight the first aircraft is at (-60, 820, 900) heading for -z, so with 150
        // behind and 40 above the camera starts at (-60, 860, 1050).
        at = a.position;
        from = at - back * behind + V3(0.0f, above, 0.0f);
    }

    float behind = 60.0f;
    float above = 15.0f;
    // The target the camera frames with the first aircraft, or null.
    CRefPtr<JGameObject> depot;

    // The list read holds the mission's pilots as parsed; pilots holds just those given a start,
    // in the order of the starts, and only these are updated.
    CPilotList read;
    std::vector<CRefPtr<JPilot>> pilots;
};

// The mission's pilots by name, with the country of each.
void readPilots(CMissionSubject& subject, std::map<std::string, std::string>& countries)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, kMission, nullptr);
    CStructuredDataText reader(file.get());
    // The readers are global settings, needed only while this mission is parsed and cleared again
    // afterwards.
    setTaskReader(&CTask::read);
    setConditionReader(&CAlways::read);
    readCountryPilots(reader, subject.read,
                      [&countries](const std::string& country, const CRefPtr<JPilot>& pilot) {
                          // Kept by pilot name, as the aircraft record made later needs the
                          // country.
                          countries[pilot->name] = country;
                      });
    setTaskReader(nullptr);
    setConditionReader(nullptr);
}

} // namespace

CRefPtr<JNode> makeMissionPilots(const std::vector<CMissionStart>& starts, bool depot, CSubjectView& view,
                                 float behind, float above)
{
    // The plain world interface is not enough: the subject adds to this world's object list and
    // sets its frame time.
    auto* world = dynamic_cast<CClockWorld*>(getGameWorld());
    if (!world)
        throw std::invalid_argument("the mission subjects need the viewer's game world");
    if (!findEquipmentItem("M4"))
        loadEquipment();
    if (aircraftParameterCount() == 0)
        loadAircraftParameters();
    world->namedFloat("bankYaw") = 1.0f;
    // Seeded before the mission is read and the aircraft are built, so both draw from the same
    // random sequence on each run.
    Brak::srand(1);

    CRefPtr<CMissionSubject> subject(new CMissionSubject());
    subject->behind = behind;
    subject->above = above;
    std::map<std::string, std::string> countries;
    readPilots(*subject, countries);

    if (depot) {
        CRefPtr<JGameObject> box(new JGameObject(std::string("germany")));
        box->setName("depot");
        box->kind = ObjectKind::Building;
        box->lifeState = LifeState::Active;
        // A solid box 30 wide, 10 high and 30 deep carries the depot's one part, which has a
        // strength of 5. The depot model added further down is bound to no part.
        CRefPtr<JModelGroup> model = gametest::solidBox(V3(-15, 0, -15), V3(15, 10, 15));
        box->addChild(model.get());
        box->attachChild(*model);
        CRefPtr<CDepotPart> part(new CDepotPart());
        part->maxStrength = part->strength = 5.0f;
        box->addSubObject(part.get(), model.get(), false);
        // The demo's depot over the box: what the mission's bombers aim at.
        CRefPtr<JSceneGraphObject> look;
        cloneTemplate(loadScene(kDepotModel, nullptr).get(), look, nullptr);
        if (auto* node = dynamic_cast<JNode*>(look.get())) {
            box->addChild(node);
            box->attachChild(*node);
        }
        subject->depot = box;
        // Being in the scene graph does not put the depot among the world's objects; that takes
        // this separate entry.
        world->list.push_back(box);
        subject->addChild(box.get());
        subject->attachChild(*box);
    }

    for (const CMissionStart& start : starts) {
        JPilot* pilot = subject->read.findFirst(start.pilot);
        if (!pilot)
            throw std::invalid_argument("no pilot \"" + start.pilot + "\" in \"" + kMission + "\"");
        const std::string type = pilot->getAircraftName();
        if (!findAircraftParameters(type))
            throw std::invalid_argument("unknown aircraft type \"" + type + "\" in \"Scenario/aircrafts.txt\"");
        CAircraftPilotRecord record;
        record.objectName = start.pilot;
        record.country = countries[start.pilot];
        record.aircraftType = type;
        CRefPtr<JAircraft> aircraft(new JAircraft(record, false));
        CRefPtr<JSceneGraphObject> copy;
        // Two starts may share a type, so each aircraft gets its own copy of the cached scene.
        cloneTemplate(loadScene("Models/Aircrafts/" + type + ".scn", nullptr).get(), copy, nullptr);
        aircraft->setUpParts(static_cast<JScene*>(copy.get()));
        aircraft->setLodLevel(0);
        // Aircraft and pilot must know each other: the group's update and the camera reach the
        // aircraft through the pilot.
        aircraft->missionPilot = pilot;
        pilot->aircraft = aircraft.get();
        pilot->startPosition = start.at;
        subject->addChild(aircraft.get());
        subject->attachChild(*aircraft);
        world->list.emplace_back(aircraft.get());
        // The heading's sign picks the direction along z: -1 flies towards -z at the type's
        // cruising speed, 1 towards +z.
        aircraft->reposition(false, start.at, V3(0.0f, 0.0f, start.heading * aircraft->getParameters().cruisVel));
        aircraft->tryBorn();
        // The game instance arms a bomber with its bombs.
        if (type == "demo_bomber")
            aircraft->selectWeapon(OrdnanceKind::Bomb);
        subject->pilots.emplace_back(pilot);
    }

    view.farPlane = 5000.0f;
    // Called after the loop, as it reads the first pilot's aircraft.
    subject->follow(view.from, view.at);
    CMissionSubject* followed = subject.get();
    // The callback does not own the subject and must not outlive the returned node.
    view.follow = [followed](V3& from, V3& at) { followed->follow(from, at); };
    return CRefPtr<JNode>(subject.get());
}

} // namespace objview
