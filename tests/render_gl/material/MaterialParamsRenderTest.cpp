// Named parameters written between draws: a constant written in place
// reaches the effect through the binding made before, with no new binding.
#include "MaterialFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Brak;
using namespace materialtest;
using testsupport::colourNear;

namespace {

constexpr UINT kSize = 32;

// The whole view in the colour of "sunDir".
const char* const kSunDir = R"(
float3 sunDir;
vertexshader vs { void main() { gl_Position = inPosition; } }
pixelshader ps { void main() { oColor = vec4(sunDir, 1.0); } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; CullMode = None; ZEnable = FALSE; } }
)";

class MaterialParamsRender : public MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        params.BackBufferWidth = params.BackBufferHeight = kSize;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        startDevice();
    }

    // A quad over the whole view, through the material's pass loop.
    void drawWith(JMaterial2& material)
    {
        const float corners[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(corners), 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, corners, sizeof(corners));
        vb->Unlock();
        D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        beginScene();
        device->SetFVF(D3DFVF_XYZ);
        device->SetStreamSource(0, vb, 0, 3 * sizeof(float));
        material.beginPasses(nullptr, JMaterial2::NoDrawUpload);
        while (material.nextPass())
            EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        material.endPasses();
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    // Every pixel of the edge rows and columns and the centre.
    void expectEverywhere(std::uint32_t expected)
    {
        const std::vector<std::uint32_t> pixels = readBack();
        for (UINT i = 0; i < kSize; ++i)
            for (const auto& [x, y] : {std::pair{i, 0u}, {i, kSize - 1}, {0u, i}, {kSize - 1, i}})
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), expected, 2)) << x << ", " << y;
        EXPECT_TRUE(colourNear(pixelAt(pixels, kSize / 2, kSize / 2), expected, 2));
    }
};

TEST_F(MaterialParamsRender, ASecondSunDirShowsWithoutANewBinding)
{
    CRefPtr<JLoggedShader> effect = shader("sun.fx", kSunDir);
    CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
    material->setVector3ParameterValue("sunDir", CVector3<float>(0.25f, 0.5f, 0.75f));
    drawWith(*material);
    expectEverywhere(0xFF4080BFu);
    ASSERT_TRUE(material->isBound());
    const int binds = effect->logging()->descReads;
    const D3DXHANDLE handle = material->getVector3Parameters().at("sunDir").handle;
    ASSERT_NE(handle, nullptr);

    material->setVector3ParameterValue("sunDir", CVector3<float>(1.0f, 0.0f, 0.5f));
    EXPECT_FALSE(material->isInvalid()) << "written in place, not marked";
    EXPECT_TRUE(material->isBound());
    drawWith(*material);
    expectEverywhere(0xFFFF0080u);
    EXPECT_EQ(effect->logging()->descReads, binds) << "no new binding";
    EXPECT_EQ(material->getVector3Parameters().at("sunDir").handle, handle);
    EXPECT_EQ(effect->calls("SetValue sunDir").size(), 2u) << "uploaded at each begin";

    // A shared value connected in its place: one new binding, its colour.
    CRefPtr<JValue<CVector3<float>>> shared(new JValue<CVector3<float>>(CVector3<float>(0, 1, 0)));
    material->connectVector3Parameter("sunDir", shared.get());
    drawWith(*material);
    expectEverywhere(0xFF00FF00u);
    EXPECT_EQ(effect->logging()->descReads, binds + 1);
}

} // namespace
