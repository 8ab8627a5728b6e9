// Lights drawn headless at 64 x 64: a lit group's lights reach the
// fixed-function shapes inside it, and only those.
#include "LitShapes.h"
#include "render_gl/core/RenderFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/Light.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"

using namespace Brak;
using lighttest::CLitQuad;
using lighttest::CLitSphere;
using testsupport::colourNear;

namespace {

constexpr std::uint32_t kBackground = 0x000040;

CMatrix translation(float x, float y, float z) { return CMatrix::createTranslation(CVector3<float>(x, y, z)); }

class LightRenderTest : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        getEngineLights().reset();
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        startDevice();
        resetFrameState();
        // A camera two units back, in its own frame.
        viewport->setClearColour(CVector4<float>(0, 0, 0.25f, 1));
        viewport->setClearDepth(1.0f);
        viewport->setCamera(camera.get());
        viewport->insertChildAt(cameraHolder.get(), 0);
        cameraHolder->insertChildAt(camera.get(), 0);
    }

    void TearDown() override
    {
        setSceneRoot(nullptr);
        RenderFixture::TearDown();
        getEngineLights().reset();
    }

    // Every frame starts as the first: the viewport reads its corners with
    // no camera current, so it covers the screen.
    std::vector<std::uint32_t> draw()
    {
        detail::setCurrentCamera(nullptr, CMatrix::identity());
        setSceneRoot(CRefPtr<JNode>(viewport.get()));
        renderFrame();
        return readBack();
    }

    CRefPtr<JViewport> viewport{new JViewport};
    CRefPtr<JGroup> cameraHolder{new JGroup(translation(0, 0, -2))};
    CRefPtr<JCamera> camera{new JCamera(1.0f, 1.0f, 100.0f)};
};

TEST_F(LightRenderTest, ASphereUnderTheLitGroupIsLitAndOneOutsideIsNot)
{
    // The sun lies in the camera's frame (it has no frame of its own) and
    // shines along the view, on the spheres' near sides.
    CRefPtr<JDirectionalLight> sun(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {0, 0, 0}));
    CRefPtr<JGroup> lit(new JGroup);
    sun->addLitNode(*lit);
    lit->insertChildAt(new CLitSphere(translation(-1.5f, 0, 4)), 0);
    viewport->insertChildAt(lit.get(), 1);
    viewport->insertChildAt(new CLitSphere(translation(1.5f, 0, 4)), 2);

    const std::vector<std::uint32_t> pixels = draw();
    // Six units ahead, a unit sphere is about 19 pixels wide, 15 off centre.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 17, 32), 0xFFFFFF, 8)) << "lit sphere, facing the light";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 47, 32), 0x000000, 3)) << "unlit sphere";
    const std::uint32_t rim = pixelAt(pixels, 25, 32);
    EXPECT_LT(rim & 0xFF, 0xE0u) << "the lit sphere's rim is darker";
    EXPECT_GT(rim & 0xFF, 0x20u);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 63u}, {63u, 63u}, {32u, 32u}, {5u, 32u}, {60u, 32u}})
        EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), kBackground)) << x << ", " << y;
    EXPECT_FALSE(sun->isEnabled()) << "off after the frame";

    // The next frame switches it on again and draws the same image.
    EXPECT_EQ(draw(), pixels);
}

TEST_F(LightRenderTest, APointLightLightsAQuad)
{
    // The lamp hangs a unit in front of the left quad, placed by its frame.
    CRefPtr<JGroup> lampFrame(new JGroup(translation(-1.1f, 0, 2)));
    CRefPtr<JPointLight> lamp(new JPointLight({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}));
    lampFrame->insertChildAt(lamp.get(), 0);
    viewport->insertChildAt(lampFrame.get(), 1);
    CRefPtr<JGroup> lit(new JGroup);
    lamp->addLitNode(*lit);
    lit->insertChildAt(new CLitQuad(translation(-1.1f, 0, 3)), 0);
    viewport->insertChildAt(lit.get(), 2);
    viewport->insertChildAt(new CLitQuad(translation(1.1f, 0, 3)), 3);

    const std::vector<std::uint32_t> pixels = draw();
    // Each quad is about 23 pixels wide, its centre 13 pixels off the middle.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 19, 32), 0xFFFFFF, 8)) << "under the lamp";
    const std::uint32_t edge = pixelAt(pixels, 9, 32);
    EXPECT_LT(edge & 0xFF, 0xE0u) << "away from the lamp the light falls off";
    EXPECT_GT(edge & 0xFF, 0x60u);
    EXPECT_TRUE(colourNear(pixelAt(pixels, 45, 32), 0x000000, 3)) << "the quad outside the lit group";
    for (const auto& [x, y] : {std::pair{0u, 32u}, {63u, 32u}, {32u, 32u}, {19u, 0u}, {19u, 63u}})
        EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), kBackground)) << x << ", " << y;
}

} // namespace
