// Particle geometries drawn on a headless device of a given size: a camera
// at a given frame, a holder frame at the origin for the drawn nodes, ring
// read-back, and reference images (PNG in a given folder, written with
// BRAK_WRITE_REFERENCES set and checked by eye).
#pragma once

#include "render_gl/material/MaterialFixture.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3dx9/D3DXTex.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace particlescenetest {

class ParticleSceneFixture : public materialtest::MaterialFixture {
protected:
    // A w x h picture seen by a camera at the frame camera; reference images
    // in the folder references (below the tests' source folder, ending "/").
    ParticleSceneFixture(UINT w, UINT h, const Brak::CMatrix& camera, std::string references)
        : sceneWidth(w), sceneHeight(h), cameraFrame(camera), referenceFolder(std::move(references))
    {
    }

    void SetUp() override
    {
        MaterialFixture::SetUp();
        SDL_SetWindowSize(window, int(sceneWidth), int(sceneHeight));
        params.BackBufferWidth = sceneWidth;
        params.BackBufferHeight = sceneHeight;
        width = sceneWidth;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        startDevice();
        Brak::setViewportSize(sceneWidth, sceneHeight);
        Brak::installLights();
        root = new Brak::JGroup();
        cameraHolder = new Brak::JGroup(cameraFrame);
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
        MaterialFixture::TearDown();
    }

    // Moves the engine clock to base + at.
    void clockAt(int at) { Brak::advanceClock(std::uint32_t(base + at) - Brak::getClock().getTime()); }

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

    // Alpha blending over texture x diffuse on stage 0, no culling, no depth
    // writes: what a viewport sets for its transparent batches.
    void transparentStates()
    {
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

    // What a fixture sets once the scene has begun, before drawScene draws.
    virtual void sceneStates() {}

    // Black, then the root drawn through the plain context (which draws each
    // ordered batch at once) after sceneStates; the pixels.
    std::vector<std::uint32_t> drawScene()
    {
        D3DVIEWPORT9 viewport{0, 0, sceneWidth, sceneHeight, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Brak::advanceRenderFrame();
        camera->makeCurrent();
        Brak::beginScene();
        sceneStates();
        Brak::IRenderContext plain;
        Brak::getRenderStats() = Brak::CRenderStats();
        root->render(true, plain);
        Brak::endScene();
        return readBack();
    }

    // The edge rows and columns are background.
    void expectBlackEdges(const std::vector<std::uint32_t>& pixels)
    {
        for (UINT x = 0; x < sceneWidth; ++x) {
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, 0), 0)) << x;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, sceneHeight - 1), 0)) << x;
        }
        for (UINT y = 0; y < sceneHeight; ++y) {
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, 0, y), 0)) << y;
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, sceneWidth - 1, y), 0)) << y;
        }
    }

    // Compares the back buffer with the reference PNG name beside this file
    // (channels within 3); with BRAK_WRITE_REFERENCES set, writes it first.
    void expectReference(const std::string& name, const std::vector<std::uint32_t>& pixels)
    {
        const std::string path = std::string(BRAK_TEST_SOURCE_DIR) + "/" + referenceFolder + name;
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
        ASSERT_EQ(device->CreateOffscreenPlainSurface(sceneWidth, sceneHeight, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface,
                      nullptr),
            D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), UINT(png.size()), nullptr,
                      D3DX_FILTER_NONE, 0, nullptr),
            D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        int off = 0;
        for (UINT y = 0; y < sceneHeight; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) + std::ptrdiff_t(y) * locked.Pitch);
            for (UINT x = 0; x < sceneWidth; ++x)
                off += testsupport::colourNear(pixelAt(pixels, x, y), row[x]) ? 0 : 1;
        }
        surface->UnlockRect();
        surface->Release();
        EXPECT_EQ(off, 0) << "pixels more than 3 off " << path;
    }

    const UINT sceneWidth;
    const UINT sceneHeight;
    const Brak::CMatrix cameraFrame;
    const std::string referenceFolder;
    Brak::CRefPtr<Brak::JGroup> root;
    Brak::CRefPtr<Brak::JGroup> holder;
    int base = 0;
};

} // namespace particlescenetest
