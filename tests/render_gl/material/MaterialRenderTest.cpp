// Effect materials drawn into a 64 x 64 back buffer and read back: the
// default effect lit by a directional light, the lighting factor, the blend
// modes, a shader technique placed by the camera semantics and a shader
// showing the light array.
#include "MaterialFixture.h"

#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/scenefile/RenderSceneTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace Brak;
using namespace materialtest;
using testsupport::colourNear;

namespace {

constexpr UINT kSize = 64;
constexpr std::array<UINT, 6> kSamples = {0, 8, 24, 40, 56, 63};
constexpr std::uint32_t kGrey = 0xFFC0C0C0u;

class MaterialRender : public MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        params.BackBufferWidth = params.BackBufferHeight = kSize;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
        registerRenderSceneTypes();
        startDevice();
        makeCamera();
        quadNode = new JNode(CMatrix::identity());
    }
    void TearDown() override
    {
        if (scoped)
            JNode::popEffectLights(*quadNode);
        getEngineLights().reset();
        sun = nullptr;
        for (DWORD stage = 0; stage < 2; ++stage)
            device->SetTexture(stage, nullptr);
        MaterialFixture::TearDown();
        setSceneFileTypes(nullptr);
    }

    // A 2 x 2 texture of one colour on "mainMap", point sampled.
    CRefPtr<JModelTextureMap> greyMap()
    {
        IDirect3DTexture9* raw = nullptr;
        EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        raw->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = kGrey;
        raw->UnlockRect(0);
        CRefPtr<JValue<_com_ptr_t<IDirect3DBaseTexture9>>> value(
            new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>(raw)));
        raw->Release();
        CRefPtr<JModelTextureMap> map(new JModelTextureMap(value.get()));
        map->setFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
        return map;
    }

    // The default-effect material: grey main map, diffuse 1 and other
    // colours 0, no culling.
    CRefPtr<JMaterial2> litDefault()
    {
        CRefPtr<JMaterial2> m(new JMaterial2());
        m->connectParameter("mainMap", greyMap().get());
        D3DMATERIAL9 colours{};
        colours.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
        m->setGouraudLighting(colours);
        m->setModeWord(JMaterial2::CullMode, D3DCULL_NONE);
        return m;
    }

    // A white (or coloured) directional light shining along +z onto the
    // quad, in force for the quad node.
    void lightTheQuad(const CVector3<float>& diffuse = CVector3<float>(1, 1, 1))
    {
        sun = new JDirectionalLight(CVector3<float>(), diffuse, CVector3<float>());
        sun->addLitNode(*quadNode);
        JNode::pushEffectLights(*quadNode);
        scoped = true;
    }

    void clear(D3DCOLOR colour)
    {
        D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
    }

    // A square of half side `half` at z = 0 facing the camera: positions,
    // normals and texture coordinates, no vertex colour.
    void drawQuad(float half)
    {
        struct Vertex {
            float x, y, z, nx, ny, nz, u, v;
        };
        const Vertex vertices[4] = {{-half, half, 0, 0, 0, -1, 0, 0}, {half, half, 0, 0, 0, -1, 1, 0},
            {-half, -half, 0, 0, 0, -1, 0, 1}, {half, -half, 0, 0, 0, -1, 1, 1}};
        const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(vertices), 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof(vertices));
        vb->Unlock();
        device->SetFVF(fvf);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    // The material's direct protocol around one quad.
    void drawWith(JMaterial2& material, float half)
    {
        beginScene();
        material.beginPasses(quadNode.get(), 0);
        while (material.nextPass())
            drawQuad(half);
        material.endPasses();
        EXPECT_EQ(getMaterialNestingDepth(), 0);
    }

    void expectEverywhere(const char* what, std::uint32_t expected, int tolerance)
    {
        const std::vector<std::uint32_t> pixels = readBack();
        for (UINT y : kSamples)
            for (UINT x : kSamples)
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), expected, tolerance)) << what << " at " << x << ", " << y;
    }

    // Pixels that differ from the background.
    std::vector<bool> coverage(std::uint32_t background)
    {
        const std::vector<std::uint32_t> pixels = readBack();
        std::vector<bool> covered;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x)
                covered.push_back((pixelAt(pixels, x, y) & 0xFFFFFF) != (background & 0xFFFFFF));
        return covered;
    }

    CRefPtr<JNode> quadNode;
    CRefPtr<JLight> sun;
    bool scoped = false;
};

TEST_F(MaterialRender, TheDefaultEffectLitByADirectionalLightShowsItsTexture)
{
    lightTheQuad();
    CRefPtr<JMaterial2> material = litDefault();
    clear(0xFF000000u);
    drawWith(*material, 4.0f);
    // Halved diffuse lit at full strength, then doubled by Modulate2x.
    expectEverywhere("lit default material", kGrey, 2);
}

TEST_F(MaterialRender, LightingFactorOneTakesTheEmissivePath)
{
    lightTheQuad();
    CRefPtr<JMaterial2> material = litDefault();
    material->setLightingFactor(1.0f);
    clear(0xFF000000u);
    drawWith(*material, 4.0f);
    // Emissive = halved diffuse x total light x 0.33; diffuse gone.
    const float lit = 0.5f * 0.33f;
    const auto channel = std::uint32_t(2.0f * lit * (0xC0 / 255.0f) * 255.0f + 0.5f);
    expectEverywhere("emissive only", 0xFF000000u | channel << 16 | channel << 8 | channel, 2);
}

TEST_F(MaterialRender, BlendModesOverAKnownBackground)
{
    lightTheQuad();
    const std::uint32_t background = 0xFF102030u;
    // Source colour 0xC0 (0.753) over the background.
    const struct {
        std::uint32_t mode;
        std::uint32_t expected;
    } cases[] = {
        {2, 0xFFD0E0F0u}, // source + destination
        {3, 0xFF0C1824u}, // destination x source
        {4, 0xFF04080Cu}, // destination x (1 - source)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CRefPtr<JMaterial2> material = litDefault();
        material->setModeWord(JMaterial2::BlendMode, c.mode);
        clear(background);
        drawWith(*material, 4.0f);
        expectEverywhere("blended", c.expected, 2);
    }
}

TEST_F(MaterialRender, AShaderTechniqueCoversThePixelsOfTheFixedFunctionPath)
{
    const std::uint32_t background = 0xFF000080u;
    // Unlit: the missing vertex colour is white.
    CRefPtr<JMaterial2> fixed(new JMaterial2());
    fixed->connectParameter("mainMap", greyMap().get());
    fixed->setModeWord(JMaterial2::CullMode, D3DCULL_NONE);
    clear(background);
    drawWith(*fixed, 1.0f);
    const std::vector<bool> expected = coverage(background);
    const auto covered = std::count(expected.begin(), expected.end(), true);
    EXPECT_GT(covered, 100);
    EXPECT_LT(covered, int(kSize * kSize) - 100) << "the square does not fill the view";

    dir.write("camera.fx", std::string(kCameraShaders) +
                               "technique T { pass P0 { VertexShader = vs; PixelShader = white; CullMode = None; } }\n");
    CRefPtr<JMaterial2> shaded(new JMaterial2(loadShader("camera.fx", nullptr).get()));
    clear(background);
    drawWith(*shaded, 1.0f);
    EXPECT_EQ(coverage(background), expected);
    const std::vector<std::uint32_t> pixels = readBack();
    EXPECT_EQ(pixelAt(pixels, kSize / 2, kSize / 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(pixelAt(pixels, 0, 0) & 0xFFFFFF, 0x80u) << "the corner stays clear";
    EXPECT_EQ(pixelAt(pixels, kSize - 1, kSize - 1) & 0xFFFFFF, 0x80u);
}

TEST_F(MaterialRender, AShaderShowsTheLightsDiffuseColour)
{
    lightTheQuad(CVector3<float>(0.25f, 0.5f, 0.75f));
    dir.write("light.fx", std::string(kCameraShaders) + R"(
float4 diffuse[1] : lightsDiffuse;
pixelshader shown { void main() { oColor = vec4(diffuse[0].rgb, 1.0); } }
technique T { pass P0 { VertexShader = vs; PixelShader = shown; CullMode = None; } }
)");
    CRefPtr<JMaterial2> material(new JMaterial2(loadShader("light.fx", nullptr).get()));
    clear(0xFF000000u);
    drawWith(*material, 4.0f);
    expectEverywhere("the light's diffuse colour", 0xFF4080BFu, 2);
}

} // namespace
