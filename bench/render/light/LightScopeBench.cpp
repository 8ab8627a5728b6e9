// The light-scope walk of an effect pass: 1,000 leaves under 20 groups,
// drawn into a sorting renderer. Each leaf enters its own scope, applies
// it and collects its effect lights as the effect upload does: a counting
// pass, and a filling pass when the lights differ from those the effect
// (one for the whole tree) last received. One tree carries 4 lights attached on three
// levels (the root, some groups, some leaves), the other none. Every
// iteration walks lit, unlit, unlit, lit (A-B-B-A) in wall-clock time.
// Counters: microseconds per walk of each side and the median over rounds
// of their ratio (goal: at most 1.5).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/Light.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/light/LightScope.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace Brak;

constexpr int kGroups = 20;
constexpr int kLeavesPerGroup = 50;

// What the effect upload does for a draw.
class CLeaf : public JNode {
public:
    explicit CLeaf(CEffectLightCache& uploaded) : cache(uploaded) {}
    void render(bool, IRenderContext&) override
    {
        pushEffectLights(*this);
        EffectLightArrays arrays;
        if (collectEffectLights(*this, cache, arrays) && arrays.total > 0) {
            EffectLightArrays filling;
            filling.diffuse = diffuse;
            filling.ambient = ambient;
            filling.direction = direction;
            filling.position = position;
            filling.attenuation = attenuation;
            filling.nextPoint = arrays.nextDirectional;
            filling.total = std::min(arrays.total, 8);
            collectEffectLights(*this, cache, filling);
        }
        popEffectLights(*this);
    }

private:
    CEffectLightCache& cache;
    D3DXVECTOR4 diffuse[8], ambient[8], direction[8], position[8], attenuation[8];
};

struct CScene {
    explicit CScene(bool lit)
    {
        world->insertChildAt(lightFrame.get(), 0);
        world->insertChildAt(camera.get(), 1);
        world->insertChildAt(root.get(), 2);
        std::vector<CRefPtr<JLight>> lights;
        if (lit) {
            lights.emplace_back(new JDirectionalLight({0.1f, 0.1f, 0.1f}, {1, 1, 1}, {1, 1, 1}));
            lights.emplace_back(new JDirectionalLight({0, 0, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}));
            lights.emplace_back(new JPointLight({0, 0, 0}, {1, 0.5f, 0}, {0, 0, 0}, {1, 2, 3}, {1, 0.1f, 0.01f}));
            lights.emplace_back(new JSpotLight({0, 0, 0}, {0, 0.5f, 1}, {0, 0, 0}, {3, 2, 1}, {1, 0, 0}, 0.3f, 0.6f, 1.0f));
            for (const CRefPtr<JLight>& light : lights)
                lightFrame->insertChildAt(light.get(), int(lightFrame->getChildCount()));
            lights[0]->addLitNode(*root);
        }
        for (int g = 0; g < kGroups; ++g) {
            CRefPtr<JGroup> group(new JGroup(CMatrix::createTranslation(CVector3<float>(float(g), 0, 10))));
            if (lit && g % 2 == 0)
                lights[1]->addLitNode(*group);
            if (lit && g % 3 == 0)
                lights[2]->addLitNode(*group);
            for (int i = 0; i < kLeavesPerGroup; ++i) {
                CRefPtr<CLeaf> leaf(new CLeaf(uploaded));
                if (lit && i % 10 == 0)
                    lights[3]->addLitNode(*leaf);
                group->insertChildAt(leaf.get(), i);
            }
            root->insertChildAt(group.get(), g);
        }
    }

    double walkSeconds()
    {
        using Clock = std::chrono::steady_clock;
        camera->makeCurrent();
        const auto start = Clock::now();
        COrderSorter sorter;
        root->render(true, sorter);
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    CRefPtr<JGroup> world{new JGroup};
    CRefPtr<JGroup> lightFrame{new JGroup(CMatrix::createRotationY(0.5f) * CMatrix::createTranslation(CVector3<float>(0, 5, 0)))};
    CRefPtr<JCamera> camera{new JCamera(1.0f, 1.0f, 1000.0f)};
    CRefPtr<JGroup> root{new JGroup};
    // What the tree's one effect last received.
    CEffectLightCache uploaded;
};

void BM_LightScopeWalkLitVersusUnlit(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=1.5");
    static CLightScope lights;
    installLights(&lights);
    CScene lit(true);
    CScene unlit(false);
    double litSeconds = 0, unlitSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double a = lit.walkSeconds();
        const double b = unlit.walkSeconds() + unlit.walkSeconds();
        a += lit.walkSeconds();
        litSeconds += a;
        unlitSeconds += b;
        ratios.push_back(a / b);
        advanceRenderFrame();
    }
    const double walks = 2.0 * double(state.iterations());
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
    state.counters["lit_us"] = 1e6 * litSeconds / walks;
    state.counters["unlit_us"] = 1e6 * unlitSeconds / walks;
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    // Leave nothing applied or installed behind.
    CRefPtr<JGroup> none(new JGroup);
    lights.enableDeviceLights(*none);
    lights.disableDeviceLights(*none);
    resetRenderCore();
}
BENCHMARK(BM_LightScopeWalkLitVersusUnlit)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(1.0));

} // namespace
