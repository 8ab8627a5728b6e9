// A frame of changing texts: 100 text nodes of 20 characters each, drawn
// with one shared 16-pixel font at 320x240; against 2000 quads of one
// texture drawn directly through the shared sprite, in the same run. Every
// iteration draws texts, quads, quads, texts (A-B-B-A) in wall-clock time,
// each frame ending with the back buffer read back. Counters: milliseconds
// per frame of each side, the median over rounds of their ratio (goal: at
// most 2), and the glyphs rasterised after the first frame (goal: 0).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/ui/text/Text2D.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DXFont.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kTexts = 100;
constexpr int kQuads = 2000;

struct TextScene {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* copy = nullptr;
    IDirect3DTexture9* quad = nullptr;
    Brak::CRefPtr<Brak::JValue<_com_ptr_t<ID3DXFont>>> font;
    std::vector<Brak::CRefPtr<Brak::JText2D>> texts;
    bool ok = false;

    TextScene()
    {
        if (!benchsupport::openDevice({320, 240}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);
        if (FAILED(device->CreateOffscreenPlainSurface(320, 240, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) ||
            FAILED(device->CreateTexture(8, 12, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &quad, nullptr)))
            return;
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(quad->LockRect(0, &locked, nullptr, 0))) {
            for (int y = 0; y < 12; ++y)
                std::fill_n(reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch), 8,
                    0x80FFFFFFu);
            quad->UnlockRect(0);
        }

        font = new Brak::JValue<_com_ptr_t<ID3DXFont>>(std::string("DejaVu Sans"), 16, 400, false);
        // Image pixels to clip space, y down.
        Brak::CMatrix pixels{};
        pixels._11 = 2.0f / 320.0f;
        pixels._22 = -2.0f / 240.0f;
        pixels._33 = 1.0f;
        pixels._41 = -1.0f;
        pixels._42 = 1.0f;
        pixels._44 = 1.0f;
        for (int i = 0; i < kTexts; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "Score %06d Time %02d", i * 137, i % 60); // 20 characters
            Brak::CRefPtr<Brak::JText2D> text = new Brak::JText2D(font.get(), line, 0xFFFFFFFFu);
            text->setTransform(pixels);
            text->setOffset(Brak::CVector3<float>(float(i % 2 * 160), float(16 + i / 2 * 4.5f), 0));
            texts.push_back(text);
        }
        ok = true;
    }
    ~TextScene()
    {
        texts.clear();
        font = nullptr;
        if (quad)
            quad->Release();
        if (copy)
            copy->Release();
        Brak::setDevice(nullptr);
        Brak::resetRenderCore();
        benchsupport::closeDevice(window, d3d, device);
    }

    // Ends the frame by reading the back buffer, so the drawing is done.
    void finish()
    {
        Brak::endScene();
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            device->GetRenderTargetData(back, copy);
            back->Release();
        }
    }

    void drawTexts()
    {
        const D3DMATRIX identity = Brak::CMatrix::identity();
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Brak::beginScene();
        Brak::IRenderContext context;
        for (auto& text : texts)
            text->render(false, context);
        finish();
    }

    void drawQuads()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Brak::beginScene();
        ID3DXSprite& sprite = Brak::getSprite();
        sprite.Begin(D3DXSPRITE_ALPHABLEND);
        for (int i = 0; i < kQuads; ++i) {
            const D3DVECTOR at{float(i * 7 % 312), float(i * 3 % 228), 0.0f};
            sprite.Draw(quad, nullptr, nullptr, &at, 0xFFFFFFFFu);
        }
        sprite.End();
        finish();
    }
};

using benchsupport::seconds;

void BM_Text2DFrameVersusSpriteQuads(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=2, late_glyphs<=0");
    TextScene scene;
    if (!scene.ok) {
        state.SkipWithError("no device");
        return;
    }
    scene.drawTexts(); // the first frame rasterises the glyphs
    const auto rasterised = Brak::d3dx9::getGlyphRasterisations();
    double textSeconds = 0, quadSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double a = seconds([&] { scene.drawTexts(); });
        const double b = seconds([&] { scene.drawQuads(); }) + seconds([&] { scene.drawQuads(); });
        a += seconds([&] { scene.drawTexts(); });
        textSeconds += a;
        quadSeconds += b;
        ratios.push_back(a / b);
    }
    const double frames = 2.0 * double(state.iterations());
    state.counters["text_ms"] = 1000.0 * textSeconds / frames;
    state.counters["quads_ms"] = 1000.0 * quadSeconds / frames;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
    state.counters["late_glyphs"] = double(Brak::d3dx9::getGlyphRasterisations() - rasterised);
}
BENCHMARK(BM_Text2DFrameVersusSpriteQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
