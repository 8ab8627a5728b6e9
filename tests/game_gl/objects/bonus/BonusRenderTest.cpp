// The demo "as.scn" bonus drawn at 64 x 64 through the demo game's default
// effect, lit by ambient light alone so that every face shows the model's
// colour: solid once it shows, blended over the background while it blinks.
#include "game_gl/objects/effects/DemoEffectFixture.h"

#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/bonus/BonusObject.h"
#include "tools/demodata/Bonuses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace Brak;
using testsupport::colourNear;

namespace {

using demoeffecttest::kBackground;
using demoeffecttest::kSize;

// The demo bonus scene of file as the demo data writes it.
std::string demoBonusScene(const char* file)
{
    registerRenderSceneWriter();
    for (const demodata::CBonusModel& model : demodata::bonusModels())
        if (std::string(model.file) == file) {
            std::vector<CSceneExternal> externals;
            CRefPtr<JScene> scene = demodata::buildBonus(model, externals);
            std::ostringstream bytes(std::ios::binary);
            saveSceneFile(*scene, bytes, externals, model.file);
            return bytes.str();
        }
    return "";
}

// colour over background at opacity, channel by channel.
std::uint32_t over(std::uint32_t colour, std::uint32_t background, float opacity)
{
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float c = float((colour >> shift) & 0xFFu), b = float((background >> shift) & 0xFFu);
        out |= std::uint32_t(std::lround(c * opacity + b * (1.0f - opacity))) << shift;
    }
    return out;
}

class BonusRender : public demoeffecttest::DemoEffectFixture {
protected:
    void SetUp() override
    {
        // The bonus (edge 1.5 at the origin) fills the middle of the picture.
        setUpDevice([this] {
            dir.write("Shaders/default.fx", demoeffecttest::demoEffect());
            dir.write("Models/bonuses/as.scn", demoBonusScene("as.scn"));
            setGameWorld(&world);
        });
    }
    void TearDown() override
    {
        setGameWorld(nullptr);
        DemoEffectFixture::TearDown();
    }

    // Updates node at the world's time; ambient light off.
    void beforeDraw(JNode& node) override
    {
        node.update();
        device->SetRenderState(D3DRS_AMBIENT, 0);
    }

    CEmptyGameWorld world;
};

} // namespace

TEST_F(BonusRender, ShowsItsColourAtOneSecondAndBlendsItWhileBlinking)
{
    CRefPtr<JBonusObject> bonus(new JBonusObject(false, 0));
    bonus->placeAt(CVector3<float>(0, 0, 0));
    // White ambient light only: the lit colour is the model's own.
    CRefPtr<JDirectionalLight> light(
        new JDirectionalLight(CVector3<float>(1, 1, 1), CVector3<float>(0, 0, 0), CVector3<float>(0, 0, 0)));
    light->addLitNode(*bonus);
    const std::uint32_t gold = 0xFFE6BF1Au; // (0.9, 0.75, 0.1)
    const struct {
        int timeMs;
        float opacity;
    } cases[] = {{1000, 1.0f}, {19500, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeMs);
        world.timeMs = c.timeMs;
        const std::vector<std::uint32_t> pixels = draw(*bonus);
        ASSERT_TRUE(bonus->getColourBlock());
        EXPECT_NEAR(bonus->getColourBlock()->getOpacitySlot().getValueOr(1.0f), c.opacity, 1e-4f);
        // The picture's edges stay clear.
        expectClearEdges(pixels);
        // The middle: the colour over the background at the opacity.
        const std::uint32_t expected = over(gold, kBackground, c.opacity);
        for (UINT y = 26; y <= 38; y += 4)
            for (UINT x = 26; x <= 38; x += 4)
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), expected)) << x << ", " << y;
    }
}
