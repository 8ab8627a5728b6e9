// Textured quads drawn through texture maps into a 64 x 64 viewport and read
// back by pixels.
#include "TextureFiles.h"
#include "render_gl/core/RenderFixture.h"

#include "engine/render/core/TextureSettings.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/material/ModelTextureMap.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace Brak;
using rendertest::RenderFixture;
using testsupport::colourNear;
using texturetest::JTestImageFile;
using texturetest::tgaFile;

namespace {

constexpr UINT kSize = 64;
// Pixels sampled: the edge rows and columns and one inside each band.
constexpr std::array<UINT, 6> kSamples = {0, 8, 24, 40, 56, 63};

// 2 x 2 textures: top row first.
constexpr std::array<std::uint32_t, 4> kBase = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
constexpr std::array<std::uint32_t, 4> kMask = {0xFF00FFFFu, 0xFFFFFFFFu, 0xFF808080u, 0xFFFF00FFu};

std::uint32_t modulate(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= (((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255) << shift;
    return out;
}

class TextureMapRenderTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        getTextureSettings() = CTextureSettings();
        startDevice();
        D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0, 1};
        device->SetViewport(&viewport);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    }
    void TearDown() override
    {
        for (DWORD stage = 0; stage < 2; ++stage)
            device->SetTexture(stage, nullptr);
        getTextureSettings() = CTextureSettings();
        RenderFixture::TearDown();
    }

    static CRefPtr<JMappedImage> image(const std::array<std::uint32_t, 4>& texels)
    {
        CRefPtr<JTestImageFile> file(new JTestImageFile(
            tgaFile(2, 2, 32, [&](std::uint32_t x, std::uint32_t y) { return texels[y * 2 + x]; }), "quad.tga"));
        return new JMappedImage(file.get());
    }

    // A map with point sampling and no mipmaps.
    static CRefPtr<JModelTextureMap> pointMap(JMappedImage* texture)
    {
        CRefPtr<JModelTextureMap> map(new JModelTextureMap(texture));
        map->setFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
        return map;
    }

    // The viewport square with texture coordinates 0..uvMax from the top left.
    void drawQuad(float uvMax)
    {
        struct Vertex {
            float x, y, z, u, v;
        };
        const Vertex vertices[4] = {
            {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, uvMax, 0}, {-1, -1, 0.5f, 0, uvMax}, {1, -1, 0.5f, uvMax, uvMax}};
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(vertices), 0, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof(vertices));
        vb->Unlock();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    // Compares the sampled pixels with expected(x, y).
    template <class Expected>
    void expectPixels(const char* what, Expected&& expected, int tolerance = 3)
    {
        const std::vector<std::uint32_t> pixels = readBack();
        for (UINT y : kSamples)
            for (UINT x : kSamples)
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), expected(x, y), tolerance))
                    << what << " at " << x << ", " << y;
    }

    // The texel a pixel shows with coordinates running 0..2 over the square.
    static UINT wrapped(UINT p) { return (p * 4 / kSize) % 2; }
    static UINT clamped(UINT p) { return std::min(p * 4 / kSize, 1u); }
};

TEST_F(TextureMapRenderTest, WrapAndClampOverCoordinatesZeroToTwo)
{
    CRefPtr<JMappedImage> texture = image(kBase);
    CRefPtr<JModelTextureMap> map = pointMap(texture.get());
    JModelTextureMap::applyStage(map.get(), 0, true);
    drawQuad(2);
    JModelTextureMap::restoreStage(map.get(), 0);
    expectPixels("wrap", [](UINT x, UINT y) { return kBase[wrapped(y) * 2 + wrapped(x)]; });

    map->setWrapModeU(D3DTADDRESS_CLAMP);
    map->setWrapModeV(D3DTADDRESS_CLAMP);
    JModelTextureMap::applyStage(map.get(), 0, true);
    drawQuad(2);
    JModelTextureMap::restoreStage(map.get(), 0);
    expectPixels("clamp", [](UINT x, UINT y) { return kBase[clamped(y) * 2 + clamped(x)]; });
    DWORD address = 0;
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(address, DWORD(D3DTADDRESS_WRAP)) << "restored";
}

TEST_F(TextureMapRenderTest, ASecondStageReadsCoordinateSetZeroAndModulates)
{
    CRefPtr<JMappedImage> base = image(kBase);
    CRefPtr<JMappedImage> mask = image(kMask);
    CRefPtr<JModelTextureMap> first = pointMap(base.get());
    CRefPtr<JModelTextureMap> second = pointMap(mask.get());
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    JModelTextureMap::applyStage(first.get(), 0, true);
    JModelTextureMap::applyStage(second.get(), 1, true);
    DWORD index = 7;
    device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(index, 0u);
    drawQuad(1);
    JModelTextureMap::restoreStage(second.get(), 1);
    device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(index, 1u);
    expectPixels("modulated", [](UINT x, UINT y) {
        const UINT texel = (y * 2 / kSize) * 2 + x * 2 / kSize;
        return modulate(kBase[texel], kMask[texel]);
    });
}

TEST_F(TextureMapRenderTest, AScaleTwoTransformRepeatsTheTextureTwice)
{
    CRefPtr<JMappedImage> texture = image(kBase);
    CRefPtr<JModelTextureMap> map = pointMap(texture.get());
    map->setCoordTransformFlags(D3DTTFF_COUNT2);
    map->setTransform(CMatrix::createScaling(CVector3<float>(2, 2, 1)));
    JModelTextureMap::applyStage(map.get(), 0, true);
    drawQuad(1);
    JModelTextureMap::restoreStage(map.get(), 0);
    expectPixels("scaled", [](UINT x, UINT y) { return kBase[wrapped(y) * 2 + wrapped(x)]; });
}

TEST_F(TextureMapRenderTest, ADxtTextureMatchesItsSource)
{
    // 8 x 8, each 4 x 4 block two colours exactly representable in 16 bits.
    const std::array<std::uint32_t, 8> colours = {0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFFFFFFu,
                                                  0xFF840084u, 0xFF000000u, 0xFFFFFF00u, 0xFF00FFFFu};
    auto source = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t block = (y / 4) * 2 + x / 4;
        return colours[block * 2 + ((x + y) & 1)];
    };
    getTextureSettings().textureCompression = 1;
    CRefPtr<JTestImageFile> file(new JTestImageFile(tgaFile(8, 8, 24, source), "dxt.tga"));
    CRefPtr<JMappedImage> texture(new JMappedImage(file.get()));
    CRefPtr<JModelTextureMap> map = pointMap(texture.get());
    JModelTextureMap::applyStage(map.get(), 0, true);
    IDirect3DTexture9* texture2d = nullptr;
    ASSERT_EQ(texture->getValue()->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture2d)), S_OK);
    D3DSURFACE_DESC desc{};
    texture2d->GetLevelDesc(0, &desc);
    texture2d->Release();
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    drawQuad(1);
    expectPixels("DXT1", [&](UINT x, UINT y) { return source(x * 8 / kSize, y * 8 / kSize); }, 8);
}

} // namespace
