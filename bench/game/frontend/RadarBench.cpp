// The radar's frame over 300 mission objects (200 within the radar range,
// "AimOn" on, 50 enemy aircraft in front of the camera), 200 frames, against
// computing the same radar matrices, alphas and marker placements into an
// array with no nodes. The sides run interleaved; counter "ratio" (goal: at
// most 5). After the first frame the pools make no node: "new_instances"
// counts the instances made by the timed frames (goal: 0), "allocs" the heap
// calls of one warm frame.
#include "bench/support/Brief.h"
#include "bench/support/Files.h"
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/LayeredImageLoader.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/Target.h"
#include "game/frontend/widgets/NodesAdditor.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/settings/GameSettings.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

// Measures JRadar's update against plain matrix work on the same scene. CRadarFrames builds a
// temporary resource folder, a world, a HUD and a radar, and its destructor takes them down in a
// set order. The baseline walks the same object list and calls the radar's own placement helpers,
// but stores the results in a reused vector. The benchmark updates once to fill the pools, counts
// their instances, measures the heap calls of a second update, then times both sides and counts
// the instances again.
constexpr int kFrames = 200;
// Serves both as the RadarDist setting and as the range the baseline passes to fade, so the two
// sides work with the same radius.
constexpr float kRange = 2000.0f;

using benchsupport::readFile;

// A mission aircraft as the HUD reads it.
class CBenchAircraft : public JGameObject, public IAircraftInfo {
public:
    CBenchAircraft() : JGameObject(std::string()) { kind = ObjectKind::Aircraft; }
    float getAltitude() override { return 2.0f * position.y; }
    float getSpeedKmh() override { return 400.0f; }
    float getThrottle() override { return 0.7f; }
    float getRollAngle() override { return 0.0f; }
    float getAttitudeAngle() override { return 0.0f; }
    int getLifePercent() override { return 100; }
    int getGunAmmo() override { return 100; }
    float getGunMaxDistance() override { return 1500.0f; }
    int getWeaponCount() override { return 4; }
    V3 getPosition() override { return position; }
    V3 getVelocity() override { return nose; }
    CMatrix getMatrix() override { return CMatrix::identity(); }
    Country getCountry() override { return country; }
    JGameObject* getTarget() override { return nullptr; }
    // Unit length (0.36 + 0.64 = 1) and off both axes, so the heading handed to the baseline's
    // rotation is a slanted one.
    V3 nose{0.6f, 0.0f, 0.8f};
};

class CBenchWorld : public CEmptyGameWorldT<> {
public:
    const std::vector<CRefPtr<JGameObject>>& objects() override { return list; }
    Brak::JCamera* camera() override { return cam.get(); }
    std::vector<CRefPtr<JGameObject>> list;
    CRefPtr<Brak::JCamera> cam;
};

class CRadarFrames {
public:
    CRadarFrames()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("brak-radar-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "Shaders");
        std::filesystem::create_directories(folder / "ui" / "game");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the folder is mounted below.
        std::ofstream(folder / "Shaders" / "ui.fx") << readFile(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx");
        for (const char* name : {"gameinterface", "target"}) {
            const std::string source = std::string(BRAK_DEMO_DATA_DIR) + "/ui/game/" + name + ".psdgen";
            // The images are generated from text descriptions, then written in binary mode so that
            // no byte is translated.
            const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(readFile(source), source));
            std::ofstream(folder / "ui" / "game" / (std::string(name) + ".psd"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        Brak::mountResourceComponent(folder.string().c_str());
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        // Starts from default settings, so values left by another benchmark in the same process
        // don't change the load.
        getGameSettings() = CGameSettings();
        getGameSettings().RadarDist = kRange;
        getGameSettings().AimOn = true;

        cameraFrame = new Brak::JGroup(CMatrix::identity());
        world.cam = new Brak::JCamera(0.9f, 1.0f, 100000.0f);
        cameraFrame->addChild(world.cam.get());
        cameraFrame->attachChild(*world.cam);
        // The global keeps a pointer to a member of this object, which is why the destructor
        // clears it before the members go.
        setGameWorld(&world);
        player = new CBenchAircraft();
        player->country = Country::Germany;
        world.list.emplace_back(player.get());
        hud = new JIngameUI();
        hud->aircraftInfo = player.get();
        hud->gameTimeStep = 16;
        hudServices.hud.hud = hud.get();
        hudScope.emplace(hudServices);

        // 50 enemy aircraft in front within the gun's reach, 150 other
        // objects within R, 100 beyond it.
        Brak::srand(7);
        // Picks a point around the origin from a horizontal distance and an angle, where angle 0
        // lies along +z and front limits it to 0.6 radians either side. Height is not part of d:
        // the farthest in-range object, at 1900 across and 100 up, is about 1903 away and still
        // within 2000.
        auto at = [](float lo, float hi, bool front) {
            const float d = Brak::randomRange(lo, hi);
            const float a = Brak::randomRange(front ? -0.6f : -3.14f, front ? 0.6f : 3.14f);
            return V3(d * std::sin(a), Brak::randomRange(-100.0f, 100.0f), d * std::cos(a));
        };
        for (int i = 0; i < 50; ++i) {
            CRefPtr<CBenchAircraft> enemy(new CBenchAircraft());
            enemy->position = at(200.0f, 1400.0f, true);
            enemy->country = Country::None;
            // Every fifth enemy, 10 of the 50, is a main target.
            enemy->maintarget = i % 5 == 0;
            add(enemy.get());
        }
        for (int i = 0; i < 250; ++i) {
            CRefPtr<JGameObject> object(new JGameObject(std::string()));
            // The first 150 lie 50 to 1900 out, the other 100 lie 2200 to 8000 out, so none sits
            // near the edge of the range.
            object->position = i < 150 ? at(50.0f, kRange * 0.95f, false) : at(kRange * 1.1f, kRange * 4.0f, false);
            // Cycles of 3 and 7 share no factor, so each mix of country and kind turns up within
            // 21 objects. None is an aircraft, so these take the baseline's single-mark path.
            object->country = i % 3 == 0 ? Country::Germany : Country::None;
            object->kind = i % 7 == 0 ? ObjectKind::Base : ObjectKind::Ship;
            add(object.get());
        }

        image = Brak::loadScene("ui/game/gameinterface.psd", nullptr);
        radar = new JIngameUI::JRadar(*image);
        hud->radar = radar;
        // An object adds at most two marks, so room for 602 (301 objects twice) means the baseline
        // never reallocates while it is timed.
        marks.reserve(world.list.size() * 2);
        ok = true;
    }
    ~CRadarFrames()
    {
        // The order matters: the flight scope ends before the services it was built from are
        // emptied, and those drop their pointer to the HUD while it still exists. The radar goes
        // before the image it was built from, and the caches and resource system are shut down
        // only after these scene objects are released.
        hudScope.reset();
        hudServices.hud = CFlightHud();
        radar = nullptr;
        image = nullptr;
        hud = nullptr;
        world.list.clear();
        setGameWorld(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        // With an error code, a failed removal can't throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void radarFrames()
    {
        for (int f = 0; f < kFrames; ++f) {
            // The clock moves by the same 16 per frame as in the baseline and as the HUD's
            // gameTimeStep.
            world.timeMs += 16;
            radar->update();
        }
    }

    // The same matrices, alphas and marker placements into an array.
    void baselineFrames()
    {
        for (int f = 0; f < kFrames; ++f) {
            world.timeMs += 16;
            // Keeps the capacity, so each frame refills the same storage.
            marks.clear();
            const V3 p = player->getPosition();
            for (const CRefPtr<JGameObject>& ref : world.list) {
                JGameObject& o = *ref;
                // As the scene is set up, this drops only the player: the others are active,
                // visible and either Germany or None.
                if (o.lifeState != LifeState::Active || &o == static_cast<JGameObject*>(player.get()) || o.country == Country::Britain || !o.visible)
                    continue;
                const float dx = o.position.x - p.x, dy = o.position.y - p.y, dz = o.position.z - p.z;
                // Bases keep full alpha at any distance; other kinds fade by their true 3D
                // distance from the player.
                const float alpha = o.kind == ObjectKind::Base ? 1.0f : JIngameUI::JRadar::fade(std::sqrt(dx * dx + dy * dy + dz * dz), kRange);
                marks.push_back({radar->positionOf(o.position, p), alpha});
                if (o.kind == ObjectKind::Aircraft && o.country != Country::Germany && isInFront(o.position)) {
                    CMatrix m = *radar->target->placeAt(o.position);
                    snapToPixel(m);
                    CMatrix life = *radar->target->placeScaled(o.position, 1.0f, 1.0f);
                    snapToPixel(life);
                    // The alpha field holds no opacity here. It carries one element of the second
                    // placement, so that this result is used as well.
                    marks.push_back({m, life._41});
                }
            }
            const float angle = JIngameUI::JRadar::headingAngle(player->getVelocity());
            // The two turns have opposite angles, so for a mark that is a pure translation the
            // rotations cancel: it moves around the centre but stays upright. The heading is the
            // same for all marks, so both matrices are made once per frame.
            const CMatrix a = rotationAboutPoint(radar->centre, angle), b = rotationAboutPoint(radar->centre, -angle);
            for (auto& mark : marks) {
                mark.m = b * mark.m * a;
                // Snapped only after the turn, which can leave a mark between pixels.
                snapToPixel(mark.m);
            }
            benchmark::DoNotOptimize(marks.data());
        }
    }

    // Sums what both pools hold over all their slots. Only the difference between two calls shows
    // whether nodes were made.
    std::size_t instances() const
    {
        std::size_t n = 0;
        for (const JNodesAdditor* pool : {radar->marks.get(), radar->markers.get()})
            for (std::size_t s = 0; s < pool->getSlotCount(); ++s)
                n += pool->getInstances(s).size();
        return n;
    }

    bool ok = false;
    CRefPtr<JIngameUI::JRadar> radar;

private:
    // Sets the state and visibility that the baseline's filter asks for. The list's own reference
    // keeps the object alive once the caller's pointer goes out of scope.
    void add(JGameObject* object)
    {
        object->lifeState = LifeState::Active;
        object->visible = true;
        world.list.emplace_back(object);
    }

    struct CMark {
        CMatrix m;
        float alpha;
    };
    std::filesystem::path folder;
    CBenchWorld world;
    CRefPtr<Brak::JGroup> cameraFrame;
    CRefPtr<CBenchAircraft> player;
    CRefPtr<JIngameUI> hud;
    CFlightServices hudServices;
    // Optional, so the scope can start after the HUD is in hudServices and end at a chosen point
    // in the destructor. Declared after hudServices, it would also be destroyed before it.
    std::optional<CFlightScope> hudScope;
    CRefPtr<Brak::JScene> image;
    std::vector<CMark> marks;
};

void BM_RadarFrames(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=5, new_instances<=0");
    CRadarFrames frames;
    if (!frames.ok) {
        state.SkipWithError("no radar");
        return;
    }
    // This first update creates the pools' nodes, so it must come before both the instance count
    // and the heap count.
    frames.radar->update();
    const std::size_t warm = frames.instances();
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    heap.start();
    frames.radar->update();
    heap.stop();
    const double allocs = double(heap.allocations.load());
    frames.baselineFrames();
    const benchsupport::CRoundTimes t =
        benchsupport::runRounds(state, [&] { frames.radarFrames(); }, [&] { frames.baselineFrames(); });
    // The time is for a whole run of 200 frames, not for one: 50 ms here means 0.25 ms per frame.
    state.counters["radar_ms"] = t.a * 1e3;
    state.counters["baseline_ms"] = t.b * 1e3;
    state.counters["ratio"] = t.ratio;
    // Covers every update since the warm count, including the one whose heap calls were counted.
    state.counters["new_instances"] = double(frames.instances() - warm);
    state.counters["allocs"] = allocs;
    state.counters["instances"] = double(warm);
}

} // namespace

BENCHMARK(BM_RadarFrames)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(2.0));
