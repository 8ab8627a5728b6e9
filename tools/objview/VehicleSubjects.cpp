#include "tools/objview/VehicleSubjects.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/objects/ground/Vehicle.h"
#include "game/objects/ground/VehicleItems.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "tools/objview/ClockWorld.h"

#include <map>
#include <stdexcept>

namespace objview {

namespace {

using namespace Brak;

constexpr float kRoadLength = 2000.0f;
constexpr float kRoadStart = -1000.0f;
constexpr float kBlockedAt = 1500.0f;
// The rear wheel starts here: the train passes the origin at about 10 s.
constexpr float kStartX = -50.0f;
constexpr int kDestroyAtMs = 2000;

// The viewer's one road.
class CViewerRoads final : public IRoadNetwork {
public:
    CViewerRoads()
    {
        road.length = kRoadLength;
        road.points = {{kRoadStart, 0.0f, 0.0f, 0.0f, false}, {kRoadStart + kRoadLength, 0.0f, 0.0f, 1.0f, false}};
        road.blocked = {kBlockedAt / kRoadLength};
    }
    CRoad* findRoad(const std::string& name) override { return name == "road" ? &road : nullptr; }
    void blockRoadsAround(const CVector3<float>& point, float radius) override
    {
        if (point.z * point.z > radius * radius)
            return;
        const float at = (point.x - kRoadStart) / kRoadLength;
        road.blocked.push_back(at - radius / kRoadLength);
        road.blocked.push_back(at + radius / kRoadLength);
    }

    CRoad road;
};

// Holds the vehicle: shows it at full detail once set up and destroys its
// middle unit when the time comes.
class CVehicleHolder final : public JGroup {
public:
    CVehicleHolder(JVehicle* vehicle, bool destroy) : vehicle(vehicle), destroy(destroy)
    {
        addChild(vehicle);
        attachChild(*vehicle);
    }
    void update() override
    {
        JGroup::update();
        vehicle->setLodLevel(0);
        IGameWorld* world = getGameWorld();
        if (!destroy || !world || world->gameTimeMs() < kDestroyAtMs)
            return;
        destroy = false;
        const std::vector<JVehicleUnit*>& units = vehicle->getUnits();
        if (units.empty())
            return;
        JVehicleUnit* middle = units[units.size() / 2];
        CHitRecord hit;
        hit.damage = middle->strength;
        hit.victim = vehicle.get();
        hit.part = middle->node;
        vehicle->applyHit(hit);
    }

private:
    CRefPtr<JVehicle> vehicle;
    bool destroy;
};

CViewerRoads& viewerRoads()
{
    static CViewerRoads roads;
    return roads;
}

} // namespace

bool isVehicleSubject(const std::string& subject) { return subject.rfind("vehicle:", 0) == 0; }

CRefPtr<JNode> makeVehicleSubject(const std::string& subject, CSubjectView& view)
{
    std::string type = subject.substr(8);
    bool destroy = false;
    if (const std::size_t colon = type.find(':'); colon != std::string::npos) {
        if (type.substr(colon) != ":destroy")
            throw std::invalid_argument("\"" + subject + "\": the only option is \":destroy\"");
        destroy = true;
        type.resize(colon);
    }
    if (type.empty())
        throw std::invalid_argument("\"" + subject + "\" names no vehicle type");
    auto* world = dynamic_cast<CClockWorld*>(getGameWorld());
    if (!world)
        throw std::logic_error("the vehicle subjects need the viewer's game world");
    viewerRoads() = CViewerRoads();
    world->roadNetwork = &viewerRoads();
    loadEquipment();
    clearVehicleTable();
    loadVehicleItems();

    const std::string entry = "\"" + type + "\" velocity 10 road road stratpos " +
                              std::to_string((kStartX - kRoadStart) / kRoadLength);
    CStructuredDataText reader;
    reader.initFromText(entry.c_str());
    CRefPtr<JVehicle> vehicle(new JVehicle(reader, "germany"));
    vehicle->tryBorn();
    // Running: where it is at 10 s; destroyed: the wreck and the front part.
    const float x = destroy ? -15.0f : 60.0f;
    view.from = CVector3<float>(x, 25.0f, -85.0f);
    view.at = CVector3<float>(x, 0.0f, 0.0f);
    view.farPlane = 1000.0f;
    return CRefPtr<JNode>(new CVehicleHolder(vehicle.get(), destroy));
}

} // namespace objview
