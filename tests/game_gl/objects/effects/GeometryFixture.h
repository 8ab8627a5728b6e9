// The game's particle geometries on a headless 64 x 64 device: a camera 30
// units above the origin looking down (screen up is +z, right is +x), a
// holder frame at the origin for the drawn nodes, a 4 x 4 white texture, the
// states of transparent batches, ring read-back and reference images (PNG
// beside this file, written with BRAK_WRITE_REFERENCES set and checked by
// eye).
#pragma once

#include "render_gl/particles/ParticleSceneFixture.h"

#include "engine/render/particles/ParticleGeometry.h"

#include <cmath>
#include <cstdint>

namespace gameeffectstest {

constexpr UINT kSide = 64;

class GeometryFixture : public particlescenetest::ParticleSceneFixture {
protected:
    GeometryFixture() : ParticleSceneFixture(kSide, kSide, lookingDownFrom(30.0f), "game_gl/objects/effects/") {}

    void TearDown() override
    {
        device->SetTexture(0, nullptr);
        if (white)
            white->Release();
        white = nullptr;
        ParticleSceneFixture::TearDown();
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
        ParticleSceneFixture::transparentStates();
    }
    // drawScene draws with the transparent states.
    void sceneStates() override { transparentStates(); }

    // The red channel of a pixel.
    int red(const std::vector<std::uint32_t>& pixels, UINT x, UINT y) const
    {
        return int((pixelAt(pixels, x, y) >> 16) & 0xFF);
    }

    IDirect3DTexture9* white = nullptr;
};

} // namespace gameeffectstest
