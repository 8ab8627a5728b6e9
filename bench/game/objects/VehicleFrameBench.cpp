// 20 trains of 10 units driving along a road of 1,000 points: each step
// every train takes one 10 ms tick of the game clock (the wheel search on
// the road, the stop checks) and poses its units on their wheels with the
// sway, against the same 200 units given precomputed matrices. Every
// iteration runs vehicles, matrices, matrices, vehicles so that drift in
// the machine's speed cancels out. The matrices are the units' own poses
// of 64 steps of driving, set in turn. Counters: microseconds per step on each
// side and the median over rounds of their ratio (goal: at most 3).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/ground/Vehicle.h"
#include "game/objects/ground/VehicleItems.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Brak;
using V3 = CVector3<float>;

constexpr int kTrains = 20;
constexpr int kUnits = 10;
constexpr int kRoadPoints = 1000;
constexpr float kRoadLength = 100000.0f;
constexpr std::size_t kPoseSteps = 64;

class CBenchRoads final : public IRoadNetwork {
public:
    CBenchRoads()
    {
        road.length = kRoadLength;
        // A gentle curve, so that every segment differs; s is near enough
        // the length share for the bench.
        for (int i = 0; i < kRoadPoints; ++i) {
            const float s = float(i) / float(kRoadPoints - 1);
            road.points.push_back({s * kRoadLength, 0.0f, 200.0f * std::sin(s * 40.0f), s, true});
        }
    }
    CRoad* findRoad(const std::string&) override { return &road; }
    void blockRoadsAround(const V3&, float) override {}
    CRoad road;
};

class CBenchWorld final : public CEmptyGameWorld {
public:
    IRoadNetwork* roads() override { return &network; }
    CBenchRoads network;
};

void writeScene(JScene& scene, const std::vector<CSceneExternal>& externals, const std::filesystem::path& path,
                const std::string& name)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    saveSceneFile(scene, out, externals, name);
}

void attach(JGroup& parent, JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

// The unit "u.scn" (wheels 8 apart) and "Models/Machinery/bench.scn" of
// 10 copies 10 apart, in a new folder that is mounted.
std::filesystem::path writeModels()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brak-vehicle-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path dir(pattern);
    CRefPtr<JScene> unit(new JScene());
    for (const auto& [name, z] : {std::pair<const char*, float>{"wheel1", 4.0f}, {"wheel2", -4.0f}}) {
        CRefPtr<JNode> wheel(new JNode(CMatrix::createTranslation(V3(0, 0, z))));
        wheel->setName(name);
        attach(*unit, wheel.get());
        unit->namedNodes[name] = wheel;
    }
    writeScene(*unit, {}, dir / "u.scn", "u.scn");
    CRefPtr<JScene> model(new JScene());
    std::vector<CSceneExternal> externals;
    std::vector<CRefPtr<JScene>> copies;
    for (int i = 0; i < kUnits; ++i) {
        CRefPtr<JScene> copy(new JScene());
        copy->setName(std::string(1, 'u') += std::to_string(i));
        copy->setTransform(CMatrix::createTranslation(V3(0, 0, -10.0f * float(i))));
        attach(*model, copy.get());
        model->namedNodes[copy->getName()] = copy;
        externals.push_back({copy.get(), "u.scn"});
        copies.push_back(copy);
    }
    writeScene(*model, externals, dir / "Models/Machinery/bench.scn", "Models/Machinery/bench.scn");
    return dir;
}

struct CTrains {
    CBenchWorld world;
    std::filesystem::path dir;
    std::vector<CRefPtr<JVehicle>> trains;
    // Each unit's node and its poses of kPoseSteps steps of driving.
    std::vector<std::pair<JNode*, std::vector<CMatrix>>> poses;
    std::size_t poseStep = 0;

    CTrains() : dir(writeModels())
    {
        setGameWorld(&world);
        if (!mountResourceComponent(dir.string().c_str()))
            throw std::runtime_error("can't mount the bench folder");
        std::string table = "bench { tight true";
        for (int i = 0; i < kUnits; ++i)
            table += " unit u" + std::to_string(i) + " { 10 1 }";
        table += " }";
        CStructuredDataText tableReader;
        tableReader.initFromText(table.c_str());
        loadVehicleItemsFrom(tableReader);
        for (int t = 0; t < kTrains; ++t) {
            const std::string entry = "bench velocity 10 road r stratpos " + std::to_string(0.01f * float(t));
            CStructuredDataText reader;
            reader.initFromText(entry.c_str());
            CRefPtr<JVehicle> v(new JVehicle(reader, "germany"));
            attach(*world.group(), v.get());
            v->tryBorn();
            trains.push_back(v);
            for (JVehicleUnit* u : v->getUnits())
                poses.emplace_back(u->node, std::vector<CMatrix>());
        }
        for (std::size_t k = 0; k < kPoseSteps; ++k) {
            drive();
            for (auto& [node, list] : poses)
                list.push_back(node->getTransformSlot().getValueOr(CMatrix::identity()));
        }
    }
    ~CTrains()
    {
        trains.clear();
        clearVehicleTable();
        clearResourceCaches();
        shutdownResourceSystem();
        setGameWorld(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void drive()
    {
        world.timeMs += 10;
        for (const CRefPtr<JVehicle>& v : trains) {
            v->tick(10);
            v->applyWheelsToUnits();
        }
    }
    void place()
    {
        for (auto& [node, list] : poses)
            node->setTransform(list[poseStep]);
        poseStep = (poseStep + 1) % kPoseSteps;
    }
};

using benchsupport::seconds;

void BM_VehicleFrameVersusPrecomputedPoses(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=3");
    CTrains scene;
    if (scene.poses.size() != std::size_t(kTrains * kUnits)) {
        state.SkipWithError("the trains were not set up");
        return;
    }
    scene.drive();
    scene.place();
    const benchsupport::CRoundTimes t =
        benchsupport::runRounds(state, [&] { scene.drive(); }, [&] { scene.place(); });
    if (scene.trains[0]->isStopping()) {
        state.SkipWithError("a train stopped");
        return;
    }
    state.counters["vehicles_us"] = 1e6 * t.a;
    state.counters["matrices_us"] = 1e6 * t.b;
    state.counters["ratio"] = t.ratio;
}
BENCHMARK(BM_VehicleFrameVersusPrecomputedPoses)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
