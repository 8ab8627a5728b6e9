// Model groups on a headless 160 x 120 device: data blocks written as files
// into the mounted folder, a minimal effect drawing one colour parameter,
// and two materials over it.
#pragma once

#include "render_gl/material/MaterialFixture.h"

#include "engine/render/model/ModelGroup.h"
#include "tests/core/scenefile/ModelBlockBytes.h"

#include <string>

namespace modeltest {

constexpr UINT kWidth = 160;
constexpr UINT kHeight = 120;

// Positions through the camera semantics, one colour per material.
inline const char* const kModelEffect = R"(
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
float4 colour;
vertexshader vs { void main() { gl_Position = (inPosition * toCamera) * projection; } }
pixelshader ps { void main() { oColor = colour; } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; CullMode = None; } }
)";

class ModelFixture : public materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        params.BackBufferWidth = kWidth;
        params.BackBufferHeight = kHeight;
        width = kWidth;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        Brak::setViewportSize(kWidth, kHeight);
        startDevice();
        makeCamera();
        Brak::getSegmentQuery() = Brak::CSegmentQuery();
        Brak::getSegmentQuery().mask = 1;
    }
    void TearDown() override
    {
        Brak::getSegmentQuery() = Brak::CSegmentQuery();
        MaterialFixture::TearDown();
    }

    // The block as a file of that name in the mounted folder.
    Brak::CRefPtr<JMappedMemory> blockFile(const std::string& name, const modelbytes::CBlock& block)
    {
        dir.write(name, modelbytes::buildBlock(block));
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, nullptr);
        return file;
    }

    // A material of the model effect drawing colour (r, g, b, a); blend
    // mode 1 (alpha) when a is below 1.
    Brak::CRefPtr<Brak::JMaterial2> colourMaterial(float r, float g, float b, float a = 1.0f)
    {
        if (!effect) {
            dir.write("model.fx", kModelEffect);
            Brak::CRefPtr<JMappedMemory> file;
            Brak::openResourceFile(file, "model.fx", nullptr);
            effect = new Brak::JMappedShader(file.get(), "");
        }
        Brak::CRefPtr<Brak::JMaterial2> m(new Brak::JMaterial2(effect.get()));
        m->setVectorParameter("colour", Brak::CVector4<float>(r, g, b, a));
        m->setModeWord(Brak::JMaterial2::CullMode, D3DCULL_NONE);
        if (a < 1.0f)
            m->setModeWord(Brak::JMaterial2::BlendMode, 1);
        return m;
    }

    void clear(D3DCOLOR colour)
    {
        D3DVIEWPORT9 viewport{0, 0, kWidth, kHeight, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
    }

    // One frame of node through the plain context with a state sorter.
    void renderFrame(Brak::JNode& node, D3DCOLOR background = 0xFF000000u)
    {
        clear(background);
        Brak::CStateSorter sorter;
        Brak::setCurrentStateSorter(&sorter);
        Brak::IRenderContext plain;
        Brak::beginScene();
        node.render(true, plain);
        if (!sorter.isEmpty())
            sorter.flush();
        Brak::setCurrentStateSorter(nullptr);
        Brak::endScene();
    }

    Brak::CRefPtr<Brak::JMappedShader> effect;
};

} // namespace modeltest
