// A vehicle's mission entry over arbitrary text, with a road table of a
// straight, a bent, a one-point and a zero-length road, and a stub task
// reader that reads "{ <type> <target> <value> }". Every failure must be
// the reader's exception or the vehicle's own std::runtime_error; a
// vehicle made is then ticked on the game clock.
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/base/RoadNetwork.h"
#include "game/objects/base/UnitTask.h"
#include "game/objects/ground/Vehicle.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace {

Brak::CRefPtr<IUnitTask> readStubTask(CStructuredDataText& reader)
{
    Brak::CRefPtr<IUnitTask> task(new IUnitTask());
    task->type = reader.readString() == "destroy" ? IUnitTask::Destroy : 0;
    task->targetName = reader.readString();
    reader.readFloat(task->value);
    return task;
}

class CRoads final : public IRoadNetwork {
public:
    CRoads()
    {
        roads["r"] = {{{0, 0, 0, 0, false}, {1000, 0, 0, 1, false}}, 1000.0f, {0.5f}, {}};
        roads["bent"] = {{{0, 0, 0, 0, false}, {0, 0, 0, 0, false}, {100, 50, 0, 0.5f, true}, {100, 50, 100, 1, true}},
                         200.0f, {}, {}};
        roads["one"] = {{{0, 0, 0, 0, false}}, 10.0f, {}, {}};
        roads["zero"] = {{{0, 0, 0, 0, false}, {10, 0, 0, 1, false}}, 0.0f, {}, {}};
    }
    CRoad* findRoad(const std::string& name) override
    {
        auto it = roads.find(name);
        return it == roads.end() ? nullptr : &it->second;
    }
    void blockRoadsAround(const Brak::CVector3<float>&, float) override {}

    std::map<std::string, CRoad> roads;
};

class CWorld final : public CEmptyGameWorld {
public:
    IRoadNetwork* roads() override { return &network; }
    CRoads network;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setTaskReader(&readStubTask);
    CWorld world;
    setGameWorld(&world);
    CStructuredDataText reader;
    try {
        reader.init(reinterpret_cast<const char*>(data), size);
        Brak::CRefPtr<JVehicle> vehicle(new JVehicle(reader, "germany"));
        if (!vehicle->getRoad())
            __builtin_trap();
        for (const auto& task : vehicle->tasks)
            if (!task)
                __builtin_trap();
        vehicle->lifeState = LifeState::Active;
        for (int i = 0; i < 20; ++i)
            vehicle->tick(10);
    } catch (const CStructuredDataText::exception&) {
    } catch (const std::runtime_error&) {
    }
    setGameWorld(nullptr);
    setTaskReader(nullptr);
    return 0;
}
