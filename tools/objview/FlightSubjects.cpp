/*
 * Builds one aircraft of the named type over flat ground with a strip and lets a scripted pilot
 * take it off or land it. Setup loads the tables if needed, checks the type, dresses the aircraft
 * in a copy of its model and puts it at its start. From then on each update ticks it by a fixed
 * step, and the camera callback reads its position and velocity.
 */
#include "tools/objview/FlightSubjects.h"

#include "tests/game/support/FakeGround.h"

#include "engine/core/math/Random.h"
#include "engine/core/scenefile/SceneCache.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/aircraft/ScriptedPilot.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/weapons/EquipmentTable.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace objview {

namespace {

using namespace Brak;

// The strip: 60 wide, 600 long along z, centred on the origin.
constexpr float kStripHalfWidth = 30.0f;
constexpr float kStripHalfLength = 300.0f;
constexpr float kBehind = 30.0f;
constexpr float kAbove = 8.0f;

// The aircraft flown one tick per frame over flat ground with the strip;
// the ground is the terrain view while the subject lives.
class CFlightSubject : public JGroup {
public:
    CFlightSubject(JAircraft* aircraft, std::unique_ptr<gametest::FakeGround> ground, int stepMs)
        : JGroup(CMatrix::identity()), aircraft(aircraft), ground(std::move(ground)), stepMs(stepMs)
    {
        insertChildAt(aircraft, getChildCount());
    }
    ~CFlightSubject() override
    {
        // The aircraft went in as the first child. It is taken out here, while the ground member
        // still exists.
        if (getChildCount() > 0)
            removeChildAt(0);
    }
    void update() override
    {
        // The step is the one given at construction, not the measured frame time, so the flight
        // does not depend on how fast frames are drawn.
        aircraft->tick(stepMs);
        JGroup::update();
    }
    // 30 behind along the horizontal velocity (the nose's when standing), a
    // little above, looking at the aircraft.
    void follow(CVector3<float>& from, CVector3<float>& at) const
    {
        // Despite its name this points forward, and the camera subtracts it. An aircraft at (0,
        // 30, -900) flying along +z is seen from (0, 38, -930).
        CVector3<float> back(aircraft->velocity.x, 0.0f, aircraft->velocity.z);
        if (back.getLength() < 1.0f) {
            // The nose: the orientation's turned z axis.
            const CQuaternion<float>& q = aircraft->flight.orientation;
            back = CVector3<float>(2.0f * (q.x * q.z + q.w * q.y), 0.0f, 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
        }
        const float length = back.getLength();
        // A nose pointing straight up or down has no horizontal part to normalise, so +z stands
        // in.
        back = length > 1e-6f ? back * (1.0f / length) : CVector3<float>(0.0f, 0.0f, 1.0f);
        at = aircraft->position;
        from = at - back * kBehind + CVector3<float>(0.0f, kAbove, 0.0f);
    }

private:
    CRefPtr<JAircraft> aircraft;
    std::unique_ptr<gametest::FakeGround> ground;
    int stepMs;
};

} // namespace

bool isFlightSubject(const std::string& subject)
{
    return subject.rfind("flight:", 0) == 0 || subject.rfind("landing:", 0) == 0;
}

CRefPtr<JNode> makeFlightSubject(const std::string& subject, int stepMs, CSubjectView& view)
{
    const bool landing = subject.rfind("landing:", 0) == 0;
    const std::string type = subject.substr(subject.find(':') + 1);
    // This record serves as the sign that the equipment table is already loaded.
    if (!findEquipmentItem("M4"))
        loadEquipment();
    if (aircraftParameterCount() == 0)
        loadAircraftParameters();
    if (!findAircraftParameters(type))
        throw std::invalid_argument("unknown aircraft type \"" + type + "\" in \"Scenario/aircrafts.txt\"");
    if (IGameWorld* world = getGameWorld())
        world->namedFloat("bankYaw") = 1.0f;
    // A fixed seed makes the random numbers start the same way for each subject.
    Brak::srand(1);

    auto ground = std::make_unique<gametest::FakeGround>();
    ground->addStrip("britain", -kStripHalfWidth, -kStripHalfLength, kStripHalfWidth, kStripHalfLength);

    CAircraftPilotRecord record;
    record.objectName = type;
    record.country = "britain";
    record.aircraftType = type;
    CRefPtr<JAircraft> aircraft(new JAircraft(record, true));
    CRefPtr<JSceneGraphObject> copy;
    // The aircraft gets a copy, so changes to its parts do not reach the cached scene.
    cloneTemplate(loadScene("Models/Aircrafts/" + type + ".scn", nullptr).get(), copy, nullptr);
    aircraft->setUpParts(static_cast<JScene*>(copy.get()));
    aircraft->setVisible(true);
    aircraft->setLodLevel(0);
    aircraft->setPilot(new JScriptedPilot(*aircraft, landing ? landingTimeline() : takeOffTimeline()));
    aircraft->tryBorn();
    // The landing starts at z = -900, 600 short of the strip. Sinking 2 and advancing 40 a second,
    // a straight path from height 30 meets the ground after 15 s, right at the strip's near end.
    // The take-off starts at z = -280, 20 inside that end.
    if (landing)
        aircraft->reposition(false, CVector3<float>(0.0f, 30.0f, -kStripHalfLength - 600.0f),
                             CVector3<float>(0.0f, -2.0f, 40.0f));
    else
        aircraft->reposition(true, CVector3<float>(0.0f, 0.0f, 20.0f - kStripHalfLength),
                             CVector3<float>(0.0f, 0.0f, 1.0f));

    CRefPtr<CFlightSubject> flown(new CFlightSubject(aircraft.get(), std::move(ground), stepMs));
    view.farPlane = 3000.0f;
    flown->follow(view.from, view.at);
    CFlightSubject* followed = flown.get();
    // Holds a plain pointer, valid only as long as the returned node.
    view.follow = [followed](CVector3<float>& from, CVector3<float>& at) { followed->follow(from, at); };
    return CRefPtr<JNode>(flown.get());
}

} // namespace objview
