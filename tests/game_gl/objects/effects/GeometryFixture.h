// The game's particle geometries on a headless 64 x 64 device: a camera 30
// units above the origin looking down (screen up is +z, right is +x), a
// holder frame at the origin for the drawn nodes, a 4 x 4 white texture, the
// states of transparent batches, ring read-back and reference images (PNG
// beside this file, written with BRAK_WRITE_REFERENCES set and checked by
// eye).
#pragma once

#include "render_gl/material/MaterialFixture.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/particles/ParticleGeometry.h"
#include "platform/d3dx9/D3DXTex.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gameeffectstest {

constexpr UINT kSide = 64;

class GeometryFixture : public materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        SDL_SetWindowSize(window, int(kSide), int(kSide));
        params.BackBufferWidth = kSide;
        params.BackBufferHeight = kSide;
        width = kSide;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        startDevice();
        Brak::setViewportSize(kSide, kSide);
        Brak::installLights();
        root = new Brak::JGroup();
        cameraHolder = new Brak::JGroup(lookingDownFrom(30.0f));
        camera = new Brak::JCamera(1.0f, 1.0f, 1000.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        root->insertChildAt(cameraHolder.get(), 0);
        holder = new Brak::JGroup(Brak::CMatrix::identity());
        root->insertChildAt(holder.get(), 1);
        Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(root.get()));
        Brak::resetFrameState();
        camera->makeCurrent();
        base = int(Brak::getClock().getTime());
    }
    void TearDown() override
    {
        Brak::setSceneRoot(nullptr);
        holder = nullptr;
        root = nullptr;
        device->SetTexture(0, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        if (white)
            white->Release();
        white = nullptr;
        MaterialFixture::TearDown();
    }

    // A camera frame at height h above the origin, looking straight down.
    static Brak::CMatrix lookingDownFrom(float h)
    {
        D3DXMATRIX down;
        D3DXMatrixRotationX(&down, float(M_PI / 2));
        Brak::CMatrix m(down);
        m._42 = h;
        return m;
    }

    // Moves the engine clock to base + at.
    void clockAt(int at) { Brak::advanceClock(std::uint32_t(base + at) - Brak::getClock().getTime()); }

    // Draws geometry alone with the holder's frame applied, at the current
    // clock, counting into fresh render statistics.
    void drawAlone(Brak::JParticleGeometry& geometry)
    {
        Brak::advanceRenderFrame();
        camera->makeCurrent();
        Brak::getRenderStats() = Brak::CRenderStats();
        Brak::beginScene();
        Brak::forgetWorldTransform();
        Brak::applyWorldTransform(holder.get());
        geometry.drawParticles();
        Brak::endScene();
    }

    // The last reservation in the vertex ring, count vertices of type V.
    template <class V>
    std::vector<V> ringVertices(std::size_t count)
    {
        std::vector<V> out(count);
        const int first = Brak::getDynamicBufferState().vertexFirst;
        EXPECT_GE(first, 0);
        IDirect3DVertexBuffer9* ring = Brak::getDynamicVertexBuffer();
        void* data = nullptr;
        EXPECT_EQ(ring->Lock(UINT(first) * sizeof(V), UINT(count * sizeof(V)), &data, D3DLOCK_READONLY), D3D_OK);
        if (data)
            std::memcpy(out.data(), data, count * sizeof(V));
        ring->Unlock();
        return out;
    }

    DWORD fvf()
    {
        DWORD value = 0;
        device->GetFVF(&value);
        return value;
    }

    // Alpha blending of texture x diffuse over what is there, the white
    // texture on stage 0, no culling, no depth writes.
    void transparentStates()
    {
        if (!white) {
            ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white, nullptr), D3D_OK);
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(white->LockRect(0, &locked, nullptr, 0), D3D_OK);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<std::uint32_t*>(static_cast<void*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch))[x] =
                        0xFFFFFFFFu;
            white->UnlockRect(0);
        }
        device->SetTexture(0, white);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }

    // Black, then the root drawn through the plain context (which draws each
    // ordered batch at once) with the transparent states; the pixels.
    std::vector<std::uint32_t> drawScene()
    {
        D3DVIEWPORT9 viewport{0, 0, kSide, kSide, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Brak::advanceRenderFrame();
        camera->makeCurrent();
        Brak::beginScene();
        transparentStates();
        Brak::IRenderContext plain;
        Brak::getRenderStats() = Brak::CRenderStats();
        root->render(true, plain);
        Brak::endScene();
        return readBack();
    }

    // The red channel of a pixel.
    int red(const std::vector<std::uint32_t>& pixels, UINT x, UINT y) const
    {
        return int((pixelAt(pixels, x, y) >> 16) & 0xFF);
    }

    // The edge rows and columns are background.
    void expectBlackEdges(const std::vector<std::uint32_t>& pixels)
    {
        for (UINT i = 0; i < kSide; ++i) {
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, i, 0), 0)) << i;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, i, kSide - 1), 0)) << i;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, 0, i), 0)) << i;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, kSide - 1, i), 0)) << i;
        }
    }

    // Compares the back buffer with the reference PNG name beside this file
    // (channels within 3); with BRAK_WRITE_REFERENCES set, writes it first.
    void expectReference(const std::string& name, const std::vector<std::uint32_t>& pixels)
    {
        const std::string path = std::string(BRAK_TEST_SOURCE_DIR) + "/game_gl/objects/effects/" + name;
        if (const char* write = std::getenv("BRAK_WRITE_REFERENCES"); write && *write) {
            IDirect3DSurface9* back = nullptr;
            ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
            EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, back, nullptr, nullptr), D3D_OK);
            back->Release();
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path << " is missing";
        const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr),
            D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), UINT(png.size()), nullptr,
                      D3DX_FILTER_NONE, 0, nullptr),
            D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        int off = 0;
        for (UINT y = 0; y < kSide; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                                     std::ptrdiff_t(y) * locked.Pitch);
            for (UINT x = 0; x < kSide; ++x)
                off += testsupport::colourNear(pixelAt(pixels, x, y), row[x]) ? 0 : 1;
        }
        surface->UnlockRect();
        surface->Release();
        EXPECT_EQ(off, 0) << "pixels more than 3 off " << path;
    }

    Brak::CRefPtr<Brak::JGroup> root;
    Brak::CRefPtr<Brak::JGroup> holder;
    IDirect3DTexture9* white = nullptr;
    int base = 0;
};

} // namespace gameeffectstest
