// The demo fighter's propeller disc drawn at 64 x 64 through the demo
// game's default effect, seen along its axis: a round, translucent disc over
// the background, not an opaque square.
#include "game_gl/objects/effects/DemoEffectFixture.h"

#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "tools/demodata/AircraftModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

using namespace Brak;
using testsupport::colourNear;

namespace {

using demoeffecttest::kBackground;
using demoeffecttest::kSize;

std::string fighterScene()
{
    registerRenderSceneWriter();
    std::vector<CSceneExternal> externals;
    CRefPtr<JScene> scene = demodata::buildAircraftModel("demo_fighter", externals);
    std::ostringstream bytes(std::ios::binary);
    saveSceneFile(*scene, bytes, externals, "demo_fighter.scn");
    return bytes.str();
}

// colour over background at opacity, channel by channel.
std::uint32_t discOver(std::uint32_t colour, std::uint32_t background, float opacity)
{
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float c = float((colour >> shift) & 0xFFu), b = float((background >> shift) & 0xFFu);
        out |= std::uint32_t(std::lround(c * opacity + b * (1.0f - opacity))) << shift;
    }
    return out;
}

class PropellerDiscRender : public demoeffecttest::DemoEffectFixture {
protected:
    void SetUp() override
    {
        setUpDevice([this] {
            dir.write("Shaders/default.fx", demoeffecttest::demoEffect());
            std::ifstream disc(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/disc.fx", std::ios::binary);
            std::ostringstream text;
            text << disc.rdbuf();
            dir.write("Shaders/disc.fx", text.str());
            dir.write("Models/Aircrafts/demo_fighter.scn", fighterScene());
        });
    }
    void beforeDraw(JNode& node) override
    {
        node.update();
        device->SetRenderState(D3DRS_AMBIENT, 0);
    }

    // node drawn as the flight's world draws its objects: ordered faces
    // collected by a sorter and drawn after the opaque work with blending
    // and the alpha test off.
    std::vector<std::uint32_t> drawInTheWorld(JNode& node)
    {
        advanceRenderFrame();
        beforeDraw(node);
        D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        CStateSorter opaque;
        setCurrentStateSorter(&opaque);
        beginScene();
        COrderSorter ordered;
        node.render(true, ordered);
        if (!opaque.isEmpty())
            opaque.flush();
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        ordered.drawOrderedBatches();
        setCurrentStateSorter(nullptr);
        endScene();
        return readBack();
    }
};

} // namespace

TEST_F(PropellerDiscRender, IsARoundTranslucentDisc)
{
    CRefPtr<JScene> scene = loadScene("Models/Aircrafts/demo_fighter.scn", nullptr);
    ASSERT_TRUE(scene);
    const auto found = scene->namedNodes.find("Propeller_1");
    ASSERT_NE(found, scene->namedNodes.end());
    JNode& disc = *found->second;
    // White ambient light only: the lit colour is the model's own.
    CRefPtr<JDirectionalLight> light(
        new JDirectionalLight(CVector3<float>(1, 1, 1), CVector3<float>(0, 0, 0), CVector3<float>(0, 0, 0)));
    light->addLitNode(disc);
    for (const bool world : {false, true}) {
        SCOPED_TRACE(world ? "in the world's ordered pass" : "on its own");
        const std::vector<std::uint32_t> pixels = world ? drawInTheWorld(disc) : draw(disc);
        expectClearEdges(pixels);

        // The disc's radius in pixels: 3.6 units at 11.64 ahead of the camera
        // (the hub 7.4 ahead of the model's origin, the disc 0.24 before it),
        // through a vertical field of 1 radian.
        const float centre = kSize / 2.0f;
        const float radius = centre * (3.6f / 11.64f) / std::tan(0.5f);
        const std::uint32_t grey = 0xFF666666u; // (0.4, 0.4, 0.4)
        const std::uint32_t blended = discOver(grey, kBackground, 0.3f);
        // Eight points half-way out, clear of the blades and spinner in the
        // middle: each the grey over the background, the background showing
        // through.
        int blendedPoints = 0;
        std::string others;
        for (int i = 0; i < 8; ++i) {
            const float angle = 0.4f + float(i) * 0.785398f;
            const UINT x = UINT(centre + 0.6f * radius * std::cos(angle));
            const UINT y = UINT(centre + 0.6f * radius * std::sin(angle));
            if (colourNear(pixelAt(pixels, x, y), blended, 4))
                ++blendedPoints;
            else
                others += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
        EXPECT_EQ(blendedPoints, 8) << "not the blended grey at" << others;
        // The corners of the square around the disc stay background: it is round.
        for (const auto& [sx, sy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{1, 1}}) {
            const UINT x = UINT(centre + float(sx) * 0.85f * radius);
            const UINT y = UINT(centre + float(sy) * 0.85f * radius);
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), kBackground, 0)) << "corner at " << x << ", " << y;
        }
    }
}
