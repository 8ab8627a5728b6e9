#include "tools/objview/ShipSubjects.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/objects/ground/Ship.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "tools/objview/ClockWorld.h"

#include <stdexcept>

namespace objview {

namespace {

using namespace Brak;

constexpr int kSinkAtMs = 1000;
// The target: from 700 ahead and 300 to the ship's right, crossing at
// 80 units/s, 300 up.
const CVector3<float> kTargetStart(700.0f, 300.0f, -300.0f);
const CVector3<float> kTargetVelocity(0.0f, 0.0f, 80.0f);

// The route's one point, far ahead along +x.
class CShipRoute final : public IRoadNetwork {
public:
    CShipRoute() { sea.points = {{100000.0f, 0.0f, 0.0f, 0.0f, false}}; }
    CRoad* findRoad(const std::string& name) override { return name == "sea" ? &sea : nullptr; }
    void blockRoadsAround(const CVector3<float>&, float) override {}
    CRoad sea;
};

// The aircraft the guns engage: flies straight on the game clock.
class CTargetAircraft final : public JGameObject {
public:
    CTargetAircraft() : JGameObject("britain")
    {
        kind = ObjectKind::Aircraft;
        lifeState = LifeState::Active;
        position = kTargetStart;
        velocity = kTargetVelocity;
    }
    void update() override
    {
        IGameWorld* world = getGameWorld();
        const float t = world ? float(world->gameTimeMs()) * 0.001f : 0.0f;
        position = kTargetStart + kTargetVelocity * t;
        setVelocity(velocity);
    }
};

// Holds the ship and its target: the ship at full detail, destroyed when
// the time comes.
class CShipHolder final : public JGroup {
public:
    CShipHolder(JShip* ship, JGameObject* aircraft, bool sink) : ship(ship), aircraft(aircraft), sink(sink)
    {
        addChild(aircraft);
        attachChild(*aircraft);
        addChild(ship);
        attachChild(*ship);
    }
    void update() override
    {
        ship->setLodLevel(0);
        JGroup::update();
        IGameWorld* world = getGameWorld();
        if (!sink || !world || world->gameTimeMs() < kSinkAtMs)
            return;
        sink = false;
        CHitRecord hit;
        hit.damage = ship->life;
        hit.victim = ship.get();
        hit.attacker = aircraft.get();
        ship->applyHit(hit);
    }

private:
    CRefPtr<JShip> ship;
    CRefPtr<JGameObject> aircraft;
    bool sink;
};

CShipRoute& shipRoute()
{
    static CShipRoute route;
    return route;
}

} // namespace

bool isShipSubject(const std::string& subject) { return subject.rfind("ship:", 0) == 0; }

CRefPtr<JNode> makeShipSubject(const std::string& subject, CSubjectView& view)
{
    std::string model = subject.substr(5);
    bool sink = false;
    if (const std::size_t colon = model.find(':'); colon != std::string::npos) {
        if (model.substr(colon) != ":sink")
            throw std::invalid_argument("\"" + subject + "\": the only option is \":sink\"");
        sink = true;
        model.resize(colon);
    }
    if (model.empty())
        throw std::invalid_argument("\"" + subject + "\" names no ship model");
    auto* world = dynamic_cast<CClockWorld*>(getGameWorld());
    if (!world)
        throw std::logic_error("the ship subjects need the viewer's game world");
    world->roadNetwork = &shipRoute();
    loadEquipment();

    CRefPtr<CTargetAircraft> aircraft(new CTargetAircraft());
    world->namedObjects["target"] = aircraft.get();
    const std::string entry = "\"" + model + "\" 0 0 -15 0 orient 90 100 1 route sea 5";
    CStructuredDataText reader;
    reader.initFromText(entry.c_str());
    CRefPtr<JShip> ship(new JShip("germany", reader));
    // The mission's task reader is not the viewer's: the task is made here.
    CRefPtr<IUnitTask> task(new IUnitTask());
    task->type = IUnitTask::Destroy;
    task->targetName = "target";
    ship->tasks.push_back(task);
    ship->ensureValid();
    ship->tryBorn();
    if (sink) {
        view.from = CVector3<float>(40.0f, 35.0f, -110.0f);
        view.at = CVector3<float>(-10.0f, -5.0f, 0.0f);
    } else {
        view.from = CVector3<float>(60.0f, 45.0f, -120.0f);
        view.at = CVector3<float>(20.0f, 10.0f, 0.0f);
    }
    view.farPlane = 3000.0f;
    return CRefPtr<JNode>(new CShipHolder(ship.get(), aircraft.get(), sink));
}

} // namespace objview
