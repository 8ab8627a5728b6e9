// Model groups on a headless 160 x 120 device: data blocks written as files
// into the mounted folder, a minimal effect drawing one colour parameter,
// and two materials over it.
#pragma once

#include "render_gl/material/MaterialFixture.h"

#include "engine/render/model/ModelGroup.h"
#include "tests/core/scenefile/ModelBlockBytes.h"

#include <string>
#include <vector>

namespace modeltest {

constexpr UINT kImageWidth = 160;
constexpr UINT kImageHeight = 120;

// Positions through the camera semantics, one colour per material.
inline const char* const kModelEffect = R"(
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
float4 colour;
vertexshader vs { void main() { gl_Position = (inPosition * toCamera) * projection; } }
pixelshader ps { void main() { oColor = colour; } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; CullMode = None; } }
)";

// A part of lit vertices (normal -z, white) with a red-material quad left
// and a green-material quad right of x = 0, at z = 0.
inline modelbytes::CBlock litPair()
{
    using namespace modelbytes;
    CBlock b;
    b.version = 11;
    b.parts.resize(1);
    CGeometry& g = b.parts[0];
    g.fvf = kFvfLit;
    g.floatsPerVertex = 9;
    addQuad(g, -1, -0.5f, 0, 0.5f, 0, 0);
    addQuad(g, 0, -0.5f, 1, 0.5f, 0, 1);
    for (std::size_t v = 0; v < 8; ++v) {
        g.vertices[v * 9 + 5] = -1;
        g.vertices[v * 9 + 6] = colour(0xFFFFFFFFu);
    }
    b.subsets.resize(2);
    b.subsets[1].material = 1;
    return b;
}

class ModelFixture : public materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // A windowed back buffer follows its window.
        SDL_SetWindowSize(window, int(kImageWidth), int(kImageHeight));
        params.BackBufferWidth = kImageWidth;
        params.BackBufferHeight = kImageHeight;
        width = kImageWidth;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        Brak::setViewportSize(kImageWidth, kImageHeight);
        startDevice();
        makeCamera();
        Brak::getSegmentQuery() = Brak::CSegmentQuery();
        Brak::getSegmentQuery().mask = 1;
    }
    void TearDown() override
    {
        Brak::getSegmentQuery() = Brak::CSegmentQuery();
        effects.clear();
        // The device keeps what is bound.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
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
        // An effect of its own for each material.
        const std::string name = "Shaders/model" + std::to_string(effects.size()) + ".fx";
        dir.write(name, kModelEffect);
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, nullptr);
        effects.emplace_back(new Brak::JMappedShader(file.get(), ""));
        Brak::CRefPtr<Brak::JMaterial2> m(new Brak::JMaterial2(effects.back().get()));
        m->setVectorParameter("colour", Brak::CVector4<float>(r, g, b, a));
        m->setModeWord(Brak::JMaterial2::CullMode, D3DCULL_NONE);
        if (a < 1.0f)
            m->setModeWord(Brak::JMaterial2::BlendMode, 1);
        return m;
    }

    void clear(D3DCOLOR colour)
    {
        D3DVIEWPORT9 viewport{0, 0, kImageWidth, kImageHeight, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
    }

    // One frame of node: through the plain context, or as a viewport
    // draws: into an ordering context, opaque work first, then the ordered
    // batches far to near.
    void renderFrame(Brak::JNode& node, D3DCOLOR background = 0xFF000000u, bool sorting = false)
    {
        Brak::advanceRenderFrame();
        clear(background);
        Brak::CStateSorter sorter;
        Brak::setCurrentStateSorter(&sorter);
        Brak::beginScene();
        if (sorting) {
            Brak::COrderSorter ordered;
            node.render(true, ordered);
            sorter.flush();
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            ordered.drawOrderedBatches();
            device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        } else {
            Brak::IRenderContext plain;
            node.render(true, plain);
            if (!sorter.isEmpty())
                sorter.flush();
        }
        Brak::setCurrentStateSorter(nullptr);
        Brak::endScene();
    }

    std::vector<Brak::CRefPtr<Brak::JMappedShader>> effects;
};

} // namespace modeltest
