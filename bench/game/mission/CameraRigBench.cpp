// The camera rig's per-step update in the chase view over a ramp, with the
// shake running and the look turning toward a target aircraft, against the
// baseline of the same step with the shake at rest and no target (the
// pull-back and ground avoidance only). Both sides put the frame's values
// out of date first. Every iteration runs rig, baseline, baseline, rig.
// Counters: microseconds per step on each side, the median ratio (goal: at
// most 2), and the heap allocations of one full step after the first
// (goal: 0).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/mission/camera/CameraValues.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/InputDevices.h"
#include "game/mission/settings/GameSettings.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "tools/scn/ScnDump.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Brak;

// Ground rising along x through the aircraft's height.
class CRamp final : public ITerrainView {
public:
    float getHeight(float x, float) override { return 990.0f + 0.5f * x; }
    bool isWaterAt(float, float) override { return false; }
    void updateVerticesAround(float, float, float) override {}
    std::uint32_t containsPoint(const CVector3<float>&) override { return 0; }
    void removeObject(JNode&) override {}
};

void empty(JGroup& group)
{
    while (group.getChildCount())
        group.removeChildAt(group.getChildCount() - 1);
}

struct CRigSetup {
    bool mounted = false;
    CEmptyGameWorld world;
    CRamp ramp;
    CRefPtr<JGameControl> control;
    CRefPtr<JAircraft> plane;
    CRefPtr<JAircraft> other;

    CRigSetup()
    {
        registerRenderSceneTypes();
        mounted = scn::mountGameFolder(BRAK_GAME_DIR);
        setGameWorld(&world);
        setTerrainView(&ramp);
        if (!mounted)
            return;
        loadSoundTable();
        loadEquipment();
        loadAircraftParameters();
        resetInputDevices();
        getBindings() = CBindings();
        control = new JGameControl(0, 0.5f);
        JGameControl::resetCameraValues();
        plane = build();
        other = build();
        plane->position = {0.0f, 1000.0f, 0.0f};
        plane->setTransform(CMatrix::createRotationY(0.3f) * CMatrix::createTranslation(plane->position));
        plane->velocity = {0.0f, 0.0f, 90.0f};
        plane->lifeState = LifeState::Active;
        other->position = {40.0f, 1020.0f, 300.0f};
        other->lifeState = LifeState::Active;
        control->buildCameraRig(plane.get());
        control->setCameraMode(2);
        control->applyCameraMode();
    }
    ~CRigSetup()
    {
        if (control)
            control->releaseCameraRig();
        control = nullptr;
        plane = nullptr;
        other = nullptr;
        empty(*world.group());
        setTerrainView(nullptr);
        setGameWorld(nullptr);
        clearAircraftParameters();
        clearEquipmentTable();
        releaseAllSharedEffects();
        resetSoundTable();
        clearResourceCaches();
        shutdownResourceSystem();
        setSceneFileTypes(nullptr);
        resetFrameState();
    }
    CRefPtr<JAircraft> build()
    {
        CAircraftPilotRecord record;
        record.aircraftType = "demo_fighter";
        CRefPtr<JAircraft> a(new JAircraft(record, false));
        CRefPtr<JSceneGraphObject> copy;
        cloneTemplate(loadScene("Models/Aircrafts/demo_fighter.scn", nullptr).get(), copy, nullptr);
        a->setUpParts(static_cast<JScene*>(copy.get()));
        world.group()->addChild(a.get());
        world.group()->attachChild(*a);
        return a;
    }
    // One step; full: the shake running and the target aircraft to look at.
    void step(bool full)
    {
        plane->setTarget(full ? other.get() : nullptr);
        JFadingNoiseValue* shake = JGameControl::getShakeValue();
        if (full)
            control->shakeCamera(1.0f);
        else
            shake->intensity = 0.0f;
        advanceClock(16);
        control->tick(16);
        benchmark::DoNotOptimize(control->getRigGroup()->getTransformSlot().getValuePtr());
    }
};

void BM_CameraRigStepVersusPullBackOnly(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=2, allocations<=0");
    CRigSetup setup;
    if (!setup.mounted) {
        state.SkipWithError("the demo game folder is not built");
        return;
    }
    constexpr int kSteps = 64;
    auto rig = [&] {
        for (int i = 0; i < kSteps; ++i)
            setup.step(true);
    };
    auto baseline = [&] {
        for (int i = 0; i < kSteps; ++i)
            setup.step(false);
    };
    rig();
    baseline();
    setup.step(true);
    // The rig's own step: the frame's values out of date, the update.
    advanceClock(16);
    benchsupport::heapCount().start();
    setup.control->tick(16);
    benchsupport::heapCount().stop();
    const auto allocations = benchsupport::heapCount().allocations.load();
    const benchsupport::CRoundTimes times = benchsupport::runRounds(state, rig, baseline);
    state.counters["rig_us"] = 1e6 * times.a / kSteps;
    state.counters["pullback_us"] = 1e6 * times.b / kSteps;
    state.counters["ratio"] = times.ratio;
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(BM_CameraRigStepVersusPullBackOnly)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(1.0));

} // namespace
