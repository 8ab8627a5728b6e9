// A 64 x 64 headless device for a game object drawn through the demo
// game's default effect: a camera 4 units back on -z looking along +z, the
// render scene types registered, and a draw over a dark blue background.
#pragma once

#include "render_gl/material/MaterialFixture.h"

#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/scenefile/RenderSceneTypes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace demoeffecttest {

constexpr UINT kSize = 64;
constexpr std::uint32_t kBackground = 0xFF000040u;

// The demo game's "Shaders/default.fx".
inline std::string demoEffect()
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/default.fx", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DemoEffectFixture : public materialtest::MaterialFixture {
protected:
    // The device at 64 x 64 with the scene types registered; writeMedia
    // fills the media folder before the camera is made.
    template <class WriteMedia>
    void setUpDevice(WriteMedia writeMedia)
    {
        MaterialFixture::SetUp();
        SDL_SetWindowSize(window, int(kSize), int(kSize));
        params.BackBufferWidth = kSize;
        params.BackBufferHeight = kSize;
        width = kSize;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        Brak::setViewportSize(kSize, kSize);
        startDevice();
        Brak::registerRenderSceneTypes();
        writeMedia();
        cameraHolder = new Brak::JGroup(Brak::CMatrix::createTranslation(Brak::CVector3<float>(0, 0, -4)));
        camera = new Brak::JCamera(1.0f, 1.0f, 100.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();
    }
    void TearDown() override
    {
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        MaterialFixture::TearDown();
        Brak::setSceneFileTypes(nullptr);
    }

    // What a fixture does to node and the device in a new render frame,
    // before draw clears and draws.
    virtual void beforeDraw(Brak::JNode&) {}

    // Background, then node drawn through the plain context and the state
    // sorter; the pixels.
    std::vector<std::uint32_t> draw(Brak::JNode& node)
    {
        Brak::advanceRenderFrame();
        beforeDraw(node);
        D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        Brak::CStateSorter sorter;
        Brak::setCurrentStateSorter(&sorter);
        Brak::beginScene();
        Brak::IRenderContext plain;
        node.render(true, plain);
        if (!sorter.isEmpty())
            sorter.flush();
        Brak::setCurrentStateSorter(nullptr);
        Brak::endScene();
        return readBack();
    }

    // The picture's edge rows and columns are background.
    void expectClearEdges(const std::vector<std::uint32_t>& pixels)
    {
        for (UINT i = 0; i < kSize; ++i) {
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, i, 0), kBackground, 0)) << "top row at " << i;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, i, kSize - 1), kBackground, 0)) << "bottom row at " << i;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, 0, i), kBackground, 0)) << "left column at " << i;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, kSize - 1, i), kBackground, 0)) << "right column at " << i;
        }
    }
};

} // namespace demoeffecttest
