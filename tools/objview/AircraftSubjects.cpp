/*
 * Turns a subject string into an aircraft standing on the ground, inside a group that animates it.
 * makeAircraftSubject takes the type from the string, loads the tables if they are not there yet,
 * and builds and places the aircraft. The CAircraftSubject it returns holds a reference to the
 * aircraft and moves blades and gear on each update.
 */
#include "tools/objview/AircraftSubjects.h"

#include "engine/core/scenefile/SceneCache.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/weapons/EquipmentTable.h"

#include <cmath>
#include <stdexcept>

namespace objview {

namespace {

using namespace Brak;

constexpr const char* kPrefix = "aircraft:";
// Propeller turns per second, slow enough to see.
constexpr float kTurnsPerSecond = 0.5f;
constexpr int kRetractMs = 500;

// The aircraft on its wheels, nose to the camera's left, its frames run by
// the viewer's steps.
class CAircraftSubject : public JGroup {
public:
    CAircraftSubject(JAircraft* aircraft, bool retract, int stepMs)
        : JGroup(CMatrix::identity()), aircraft(aircraft), retract(retract), stepMs(stepMs)
    {
        insertChildAt(aircraft, getChildCount());
    }
    void update() override
    {
        // Time is counted in updates, not read from a clock: with a stepMs of 10 the 50th update
        // reaches kRetractMs, and the blades have then made a quarter turn.
        elapsedMs += stepMs;
        const float angle = 6.2831853f * kTurnsPerSecond * float(elapsedMs) * 0.001f;
        // A rotation about z that replaces the blade's whole transform, so it is worked out from
        // the total time, not added to the last one.
        const CMatrix spin{std::cos(angle), std::sin(angle), 0, 0, -std::sin(angle), std::cos(angle), 0, 0, 0, 0, 1, 0,
                           0, 0, 0, 1};
        for (const auto& blade : aircraft->blades)
            blade->setTransform(spin);
        if (retract && elapsedMs >= kRetractMs)
            for (const auto& gear : aircraft->gearControllers)
                if (gear)
                    gear->setState(false, true);
        JGroup::update();
    }

private:
    CRefPtr<JAircraft> aircraft;
    bool retract;
    int stepMs;
    int elapsedMs = 0;
};

} // namespace

bool isAircraftSubject(const std::string& subject) { return subject.rfind(kPrefix, 0) == 0; }

CRefPtr<JNode> makeAircraftSubject(const std::string& subject, int stepMs)
{
    std::string type = subject.substr(std::string(kPrefix).size());
    bool retract = false;
    // "X:gear" becomes "X"; a bare ":gear" is too short to split and goes to the lookup below as
    // the type.
    if (type.size() > 5 && type.compare(type.size() - 5, 5, ":gear") == 0) {
        type.resize(type.size() - 5);
        retract = true;
    }
    if (!findEquipmentItem("M4"))
        loadEquipment();
    if (aircraftParameterCount() == 0)
        loadAircraftParameters();
    if (!findAircraftParameters(type))
        throw std::invalid_argument("unknown aircraft type \"" + type + "\" in \"Scenario/aircrafts.txt\"");

    CAircraftPilotRecord record;
    record.objectName = type;
    record.aircraftType = type;
    CRefPtr<JAircraft> aircraft(new JAircraft(record, false));
    // Its own model, flames and gear included.
    aircraft->ensureValid();
    aircraft->setVisible(true);
    aircraft->setLodLevel(0);
    aircraft->setPropellerSpinning(false);
    for (const auto& gear : aircraft->gearControllers)
        if (gear)
            gear->setState(true, false);

    // On the ground: the wheels' lowest point at y = 0.
    float lowest = 0.0f;
    // Measured relative to the aircraft, with the gear set down. The minimum starts at 0, so the
    // aircraft is never lowered: a wheel origin at y = -1.2 gives -1.68 and a lift of 1.68.
    for (const auto& wheel : aircraft->wheels)
        if (wheel) {
            CMatrix m;
            JNode::getRelativeMatrix(m, wheel.get(), aircraft.get());
            lowest = std::min(lowest, m._42 - 0.48f);
        }
    const float yaw = 2.3f;
    aircraft->setTransform(CMatrix{std::cos(yaw), 0, -std::sin(yaw), 0, 0, 1, 0, 0, std::sin(yaw), 0, std::cos(yaw), 0,
                                   0, -lowest, 0, 1});
    return CRefPtr<JNode>(new CAircraftSubject(aircraft.get(), retract, stepMs));
}

} // namespace objview
