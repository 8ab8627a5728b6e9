// Fixed-function vertex blending: the weighted world matrices, plain and
// through the indexed palette, and blended normals.
#include "DeviceFixture.h"

#include "platform/d3dx9/D3DX9Math.h"

#include <cstring>
#include <string>

using testsupport::colourNear;

namespace {

constexpr D3DCOLOR kRed = 0xFFFF0000;

// The quad spans x -0.5..0 and y -0.5..0.5 in clip space (identity view
// and projection): columns 80..159 and rows 60..179 of the 320x240 target.
// Its right corners carry the blend data under test.
constexpr float kLeft = -0.5f, kRight = 0.0f, kTop = 0.5f, kBottom = -0.5f;
constexpr UINT kLeftColumn = 80, kTopRow = 60, kBottomRow = 180;

struct Weights2Vertex {
    float x, y, z;
    float w[2];
    D3DCOLOR colour;
};
constexpr DWORD kWeights2Fvf = D3DFVF_XYZB2 | D3DFVF_DIFFUSE;

struct Weights1Vertex {
    float x, y, z;
    float w;
    D3DCOLOR colour;
};
constexpr DWORD kWeights1Fvf = D3DFVF_XYZB1 | D3DFVF_DIFFUSE;

struct IndexedVertex {
    float x, y, z;
    float w;
    BYTE index[4];
    D3DCOLOR colour;
};
constexpr DWORD kIndexedFvf = D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_DIFFUSE;

struct IndexOnlyVertex {
    float x, y, z;
    BYTE index[4];
    D3DCOLOR colour;
};
constexpr DWORD kIndexOnlyFvf = D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_DIFFUSE;

struct LitVertex {
    float x, y, z;
    float w;
    float nx, ny, nz;
};
constexpr DWORD kLitFvf = D3DFVF_XYZB1 | D3DFVF_NORMAL;

D3DXMATRIX translationX(float x)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, 0.0f, 0.0f);
    return m;
}

class VertexBlend : public testsupport::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    }

    template <class Vertex>
    void drawQuad(const Vertex (&corners)[4], DWORD fvf)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(corners), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, corners, sizeof(corners));
        vb->Unlock();
        device->SetFVF(fvf);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->EndScene();
        vb->Release();
    }

    // The quad's left column, top and bottom rows stay; its right edge ends
    // just before rightEdge (pinned on both sides, on a middle row and on
    // the rows next to the top and bottom edges).
    void expectQuad(UINT rightEdge, const std::string& label)
    {
        SCOPED_TRACE(label);
        const auto pixels = readBack();
        for (UINT row : {kTopRow, 120u, kBottomRow - 1}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, kLeftColumn - 1, row), 0)) << "row " << row;
            EXPECT_TRUE(colourNear(pixelAt(pixels, kLeftColumn, row), kRed)) << "row " << row;
            EXPECT_TRUE(colourNear(pixelAt(pixels, rightEdge - 1, row), kRed)) << "row " << row;
            EXPECT_TRUE(colourNear(pixelAt(pixels, rightEdge, row), 0)) << "row " << row;
        }
        for (UINT column : {kLeftColumn, rightEdge - 1}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, column, kTopRow - 1), 0)) << "column " << column;
            EXPECT_TRUE(colourNear(pixelAt(pixels, column, kTopRow), kRed)) << "column " << column;
            EXPECT_TRUE(colourNear(pixelAt(pixels, column, kBottomRow - 1), kRed)) << "column " << column;
            EXPECT_TRUE(colourNear(pixelAt(pixels, column, kBottomRow), 0)) << "column " << column;
        }
    }

    void setWorld(DWORD index, const D3DXMATRIX& m) { ASSERT_EQ(device->SetTransform(D3DTS_WORLDMATRIX(index), &m), D3D_OK); }
};

// World matrix 0 is the identity, 1 moves right by 40 pixels, 2 by 80.
TEST_F(VertexBlend, PlainBlendingWeighsTheFirstWorldMatrices)
{
    setWorld(1, translationX(0.25f));
    setWorld(2, translationX(0.5f));
    struct Case {
        int weights; // in the vertex format
        DWORD blend;
        float right[2]; // weights of the right corners
        UINT rightEdge;
    };
    const Case cases[] = {
        {1, D3DVBF_DISABLE, {0.0f}, 160}, // world matrix 0 alone
        {1, D3DVBF_1WEIGHTS, {0.0f}, 200}, // the implied weight takes matrix 1
        {1, D3DVBF_1WEIGHTS, {0.5f}, 180},
        {1, D3DVBF_1WEIGHTS, {1.0f}, 160},
        {2, D3DVBF_2WEIGHTS, {0.0f, 0.0f}, 240}, // matrix 2 implied
        {2, D3DVBF_2WEIGHTS, {0.0f, 1.0f}, 200},
        {2, D3DVBF_2WEIGHTS, {0.5f, 0.25f}, 190},
        {2, D3DVBF_1WEIGHTS, {0.0f, 0.0f}, 200}, // the second weight is not read
        {1, D3DVBF_2WEIGHTS, {0.0f}, 240}, // a missing weight reads 0
    };
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
        const std::string label = std::to_string(c.weights) + " weights, blend " + std::to_string(c.blend) +
            ", right " + std::to_string(c.right[0]) + " " + std::to_string(c.right[1]);
        if (c.weights == 1) {
            const Weights1Vertex quad[4] = {{kLeft, kTop, 0.5f, 1.0f, kRed}, {kRight, kTop, 0.5f, c.right[0], kRed},
                {kLeft, kBottom, 0.5f, 1.0f, kRed}, {kRight, kBottom, 0.5f, c.right[0], kRed}};
            drawQuad(quad, kWeights1Fvf);
        } else {
            const Weights2Vertex quad[4] = {{kLeft, kTop, 0.5f, {1.0f, 0.0f}, kRed},
                {kRight, kTop, 0.5f, {c.right[0], c.right[1]}, kRed}, {kLeft, kBottom, 0.5f, {1.0f, 0.0f}, kRed},
                {kRight, kBottom, 0.5f, {c.right[0], c.right[1]}, kRed}};
            drawQuad(quad, kWeights2Fvf);
        }
        expectQuad(c.rightEdge, label);
    }
}

// Palette entry 5 is the identity, 63 (the last) moves right by 40 pixels;
// world matrix 0 moves left by 40 and must not be used while indexed.
TEST_F(VertexBlend, IndexedBlendingPicksPaletteEntriesByTheVertexIndices)
{
    setWorld(0, translationX(-0.25f));
    setWorld(5, translationX(0.0f));
    setWorld(63, translationX(0.25f));
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, TRUE);
    struct Case {
        DWORD blend;
        float weight; // of the right corners' first index
        BYTE index[2]; // of the right corners
        UINT rightEdge;
    };
    const Case cases[] = {
        {D3DVBF_1WEIGHTS, 1.0f, {63, 5}, 200},
        {D3DVBF_1WEIGHTS, 0.0f, {5, 63}, 200}, // the implied weight takes the second index
        {D3DVBF_1WEIGHTS, 0.5f, {5, 63}, 180},
        // Disabled blending with indices on: the first index, weight 1.
        {D3DVBF_DISABLE, 0.25f, {63, 5}, 200},
        {D3DVBF_DISABLE, 0.25f, {5, 63}, 160},
    };
    for (const Case& c : cases) {
        device->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
        const IndexedVertex quad[4] = {{kLeft, kTop, 0.5f, 1.0f, {5, 0, 0, 0}, kRed},
            {kRight, kTop, 0.5f, c.weight, {c.index[0], c.index[1], 0, 0}, kRed},
            {kLeft, kBottom, 0.5f, 1.0f, {5, 0, 0, 0}, kRed},
            {kRight, kBottom, 0.5f, c.weight, {c.index[0], c.index[1], 0, 0}, kRed}};
        drawQuad(quad, kIndexedFvf);
        expectQuad(c.rightEdge, "blend " + std::to_string(c.blend) + ", weight " + std::to_string(c.weight) +
            ", indices " + std::to_string(c.index[0]) + " " + std::to_string(c.index[1]));
    }

    // A format holding only indices (one influence per vertex).
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    const IndexOnlyVertex single[4] = {{kLeft, kTop, 0.5f, {5, 0, 0, 0}, kRed}, {kRight, kTop, 0.5f, {63, 0, 0, 0}, kRed},
        {kLeft, kBottom, 0.5f, {5, 0, 0, 0}, kRed}, {kRight, kBottom, 0.5f, {63, 0, 0, 0}, kRed}};
    drawQuad(single, kIndexOnlyFvf);
    expectQuad(200, "indices only");

    // With indexing off the same vertices follow world matrix 0 alone.
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
    drawQuad(single, kIndexOnlyFvf);
    {
        SCOPED_TRACE("indexing off");
        const auto pixels = readBack();
        EXPECT_TRUE(colourNear(pixelAt(pixels, 39, 120), 0));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 40, 120), kRed));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 119, 120), kRed));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 120, 120), 0));
    }
}

TEST_F(VertexBlend, MultiplyTransformOnAWorldMatrixAppliesTheGivenMatrixFirst)
{
    D3DXMATRIX scale, shift;
    D3DXMatrixScaling(&scale, 2.0f, 1.0f, 1.0f);
    shift = translationX(0.125f);
    setWorld(0, translationX(0.0f));
    setWorld(17, scale);
    ASSERT_EQ(device->MultiplyTransform(D3DTS_WORLDMATRIX(17), &shift), D3D_OK);
    D3DXMATRIX stored, expected;
    D3DXMatrixMultiply(&expected, &shift, &scale);
    ASSERT_EQ(device->GetTransform(D3DTS_WORLDMATRIX(17), &stored), D3D_OK);
    EXPECT_EQ(std::memcmp(&stored, &expected, sizeof(D3DMATRIX)), 0);

    // The right corners at x 0 land at (0 + 0.125) * 2: 40 pixels right.
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    const IndexOnlyVertex quad[4] = {{kLeft, kTop, 0.5f, {0, 0, 0, 0}, kRed}, {kRight, kTop, 0.5f, {17, 0, 0, 0}, kRed},
        {kLeft, kBottom, 0.5f, {0, 0, 0, 0}, kRed}, {kRight, kBottom, 0.5f, {17, 0, 0, 0}, kRed}};
    drawQuad(quad, kIndexOnlyFvf);
    expectQuad(200, "offset then scale");
}

// Half the weight on a matrix that halves the size: positions shrink to
// 0.75 and the normal grows to 1.5 (through the inverse transpose), so an
// unnormalised normal lights a 0.5 grey material to 0.75.
TEST_F(VertexBlend, NormalsAreBlendedAndNormalisedOnRequest)
{
    D3DXMATRIX half;
    D3DXMatrixScaling(&half, 0.5f, 0.5f, 0.5f);
    setWorld(0, half);
    setWorld(1, translationX(0.0f));
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    device->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    const LitVertex quad[4] = {{-0.8f, 0.8f, 0.5f, 0.5f, 0, 0, -1}, {0.8f, 0.8f, 0.5f, 0.5f, 0, 0, -1},
        {-0.8f, -0.8f, 0.5f, 0.5f, 0, 0, -1}, {0.8f, -0.8f, 0.5f, 0.5f, 0, 0, -1}};
    for (BOOL normalise : {FALSE, TRUE}) {
        SCOPED_TRACE(normalise ? "normalised" : "as blended");
        device->SetRenderState(D3DRS_NORMALIZENORMALS, normalise);
        drawQuad(quad, kLitFvf);
        const auto pixels = readBack();
        const std::uint32_t grey = normalise ? 0x808080 : 0xBFBFBF;
        // 0.8 * 0.75 = 0.6: columns 64..255, rows 48..191.
        EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), grey));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 64, 120), grey));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 63, 120), 0));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 255, 120), grey));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 256, 120), 0));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 48), grey));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 47), 0));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 191), grey));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 192), 0));
    }
}

} // namespace
