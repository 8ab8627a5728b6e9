/*
 * Draws small scenes through the Direct3D 9 interface and compares the pixels read back with
 * colours worked out by hand. The Draw fixture starts each test with lighting off, a black target,
 * depth 1 and an open scene, so tests that need lights switch them on themselves. Vertices go from
 * a std::vector through buffer() into a vertex buffer, drawColoured() binds and draws it, and
 * readBack(), pixelAt() and colourNear() judge the result. Two of the state block tests read
 * states back through the Get calls instead of looking at pixels.
 */
#include "DeviceFixture.h"
#include "platform/d3d9/DeviceImpl.h"

#include <cmath>
#include <cstring>
#include <vector>

using testsupport::colourNear;

namespace {

// The layout must follow kColourFvf: 12 bytes of position, then a 4-byte diffuse colour, 16 bytes
// in all, which is also the stream stride.
struct ColourVertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kColourFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Position then normal, 24 bytes, as D3DFVF_XYZ | D3DFVF_NORMAL lays them out. There is no vertex
// colour, so the lit colour comes from the material.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
};

D3DMATRIX identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Left-handed projection for row vectors: _34 copies eye z into w, and after the divide zn lands
// on depth 0 and zf on depth 1. With zn = 1 and zf = 100, _33 is about 1.0101 and _43 about
// -1.0101, so z = 100 gives (101.01 - 1.01) / 100 = 1.
D3DMATRIX perspective(float fovY, float aspect, float zn, float zf)
{
    D3DMATRIX m{};
    // For a 45 degree field of view y is 1 / tan(22.5 degrees), about 2.414, and an aspect of 4:3
    // makes x about 1.811.
    const float y = 1.0f / std::tan(fovY / 2), x = y / aspect;
    m._11 = x;
    m._22 = y;
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

class Draw : public testsupport::DeviceFixture {
protected:
    // Copies the vertices into a new managed buffer. The caller owns the one reference returned
    // and must release it before TearDown counts the device's references.
    template <class Vertex>
    IDirect3DVertexBuffer9* buffer(const std::vector<Vertex>& vertices, DWORD fvf)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        const UINT bytes = UINT(vertices.size() * sizeof(Vertex));
        EXPECT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        // Offset 0 with size 0 locks the whole buffer.
        EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), bytes);
        vb->Unlock();
        return vb;
    }

    // Draws a list of triangles in clip space (identity transforms).
    void drawColoured(const std::vector<ColourVertex>& vertices, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST)
    {
        IDirect3DVertexBuffer9* vb = buffer(vertices, kColourFvf);
        device->SetFVF(kColourFvf);
        device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
        // A list uses three vertices per triangle; strips and fans add one triangle per vertex
        // after the first two, so four vertices give two. Only triangle types fit this formula,
        // and strips and fans need at least three vertices.
        const UINT count = type == D3DPT_TRIANGLELIST ? UINT(vertices.size() / 3) : UINT(vertices.size() - 2);
        EXPECT_EQ(device->DrawPrimitive(type, 0, count), D3D_OK);
        // The stream is unbound first, so the device no longer points at the buffer when this
        // method gives up its reference.
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    // Expects x1 < x2 and y1 < y2. Swapping just one pair turns the winding round, and the default
    // D3DCULL_CCW would then drop the quad. The two triangles share the diagonal from (x1, y1) to
    // (x2, y2).
    static std::vector<ColourVertex> quad(float x1, float y1, float x2, float y2, float z, D3DCOLOR c)
    {
        // Clockwise on screen (y up in clip space).
        return {{x1, y1, z, c}, {x1, y2, z, c}, {x2, y2, z, c}, {x1, y1, z, c}, {x2, y2, z, c}, {x2, y1, z, c}};
    }

    void SetUp() override
    {
        // The base must run first, since it creates the device used below.
        DeviceFixture::SetUp();
        // Lighting is on by default in Direct3D 9, and these vertices carry no normals; with it
        // off, the diffuse colour reaches the stages unchanged.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        device->BeginScene();
    }
};

// Checks each cull mode against both vertex orders, and that the image is upright. In pixels the
// triangle has its apex at (160, 60) and its base from (80, 180) to (240, 180).
TEST_F(Draw, TriangleWindingAndCullModes)
{
    // Apex at the top of the screen; clockwise as seen.
    const std::vector<ColourVertex> clockwise = {
        {-0.5f, -0.5f, 0.5f, D3DCOLOR_XRGB(255, 0, 0)}, {0.0f, 0.5f, 0.5f, D3DCOLOR_XRGB(255, 0, 0)}, {0.5f, -0.5f, 0.5f, D3DCOLOR_XRGB(255, 0, 0)}};
    // Swapping the last two vertices keeps the shape and reverses the winding.
    const std::vector<ColourVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        DWORD cull;
        bool reversed;
        bool visible;
    };
    // The mode names the winding that is removed: D3DCULL_CCW drops the counter-clockwise triangle
    // and keeps the clockwise one.
    const Case cases[] = {
        {D3DCULL_CCW, false, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, false},
        {D3DCULL_CW, true, true}, {D3DCULL_NONE, false, true}, {D3DCULL_NONE, true, true},
    };
    for (const Case& c : cases) {
        // Depth is not cleared between cases. Every triangle lies at z 0.5, and the default
        // less-or-equal test lets an equal depth pass.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        drawColoured(c.reversed ? counter : clockwise);
        const auto pixels = readBack();
        EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), c.visible ? 0xFF0000 : 0x000000))
            << "cull " << c.cull << " reversed " << c.reversed;
        if (c.visible) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 70), 0xFF0000)) << "apex is at the top";
            // The left edge is at column 157 or so in row 65 and near column 83 in row 175. Column
            // 100 is therefore outside near the apex and inside near the base; an upside-down
            // image would swap the two results.
            EXPECT_TRUE(colourNear(pixelAt(pixels, 100, 65), 0x000000));
            EXPECT_TRUE(colourNear(pixelAt(pixels, 100, 175), 0xFF0000));
        }
    }
}

// Culling stays at its default here, so a strip whose alternate triangles were not turned back to
// clockwise would lose its second triangle.
TEST_F(Draw, VertexColoursInterpolateAndStripsAndFansDraw)
{
    // A strip quad over the left half, a fan over the right half.
    const D3DCOLOR g = D3DCOLOR_XRGB(0, 255, 0), b = D3DCOLOR_XRGB(0, 0, 255);
    drawColoured({{-1, -1, 0.5f, g}, {-1, 1, 0.5f, g}, {0, -1, 0.5f, g}, {0, 1, 0.5f, g}}, D3DPT_TRIANGLESTRIP);
    drawColoured({{0, -1, 0.5f, b}, {0, 1, 0.5f, b}, {1, 1, 0.5f, b}, {1, -1, 0.5f, b}}, D3DPT_TRIANGLEFAN);
    const auto pixels = readBack();
    // Both samples lie in the second triangle of their primitive. Pixel (40, 40) is clip (-0.75,
    // 0.67), above the strip's diagonal, which is at y = 0.5 there; (280, 200) lies below the
    // fan's diagonal in the same way.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 40, 40), 0x00FF00));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 280, 200), 0x0000FF));
}

TEST_F(Draw, DepthOrderOfOverlappingQuads)
{
    // Near green drawn first, far red after: the near one stays in front.
    drawColoured(quad(-0.6f, -0.6f, 0.2f, 0.2f, 0.3f, D3DCOLOR_XRGB(0, 255, 0)));
    // Clip x maps to column (x + 1) * 160 and clip y to row (1 - y) * 120. Green covers columns 64
    // to 192 and rows 96 to 192, red columns 128 to 256 and rows 48 to 144, so (160, 120) is in
    // both, (200, 80) only in red and (120, 160) only in green.
    drawColoured(quad(-0.2f, -0.2f, 0.6f, 0.6f, 0.6f, D3DCOLOR_XRGB(255, 0, 0)));
    auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), 0x00FF00)) << "overlap shows the nearer quad";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 200, 80), 0xFF0000));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 120, 160), 0x00FF00));

    // Without the z test the later quad wins; without z writes it leaves no depth.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // At z 0.6 this quad would lose to the green one at 0.3 if depth were still tested.
    drawColoured(quad(-0.2f, -0.2f, 0.6f, 0.6f, 0.6f, D3DCOLOR_XRGB(0, 0, 255)));
    pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), 0x0000FF));
}

// The left half tests blending and the two right quarters test the alpha comparison, all over a
// blue clear.
TEST_F(Draw, AlphaBlendAndAlphaTest)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // Alpha from the diffuse colour, named outright.
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    drawColoured(quad(-1, -1, 0, 1, 0.5f, D3DCOLOR_ARGB(128, 255, 0, 0)));

    // With blending off, a quad that passes the alpha test replaces the blue outright, so the
    // result shows only whether it was kept.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    drawColoured(quad(0, 0, 1, 1, 0.5f, D3DCOLOR_ARGB(0x7F, 0, 255, 0)));   // below ref: dropped
    drawColoured(quad(0, -1, 1, 0, 0.5f, D3DCOLOR_ARGB(0x80, 255, 255, 0))); // at ref: kept
    const auto pixels = readBack();
    // Red gives 255 * 128 / 255 = 128 (0x80), and the blue behind keeps 255 * 127 / 255 = 127
    // (0x7F).
    EXPECT_TRUE(colourNear(pixelAt(pixels, 80, 120), 0x80007F, 2));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 240, 60), 0x0000FF));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 240, 180), 0xFFFF00));
}

TEST_F(Draw, TextureStageOperationsWithoutTextures)
{
    // One row sets the colour operation and both arguments of stage 0, then the same three for
    // stage 1. D3DTOP_DISABLE in op1 ends the chain after stage 0.
    struct Case {
        DWORD op0, arg1, arg2;
        DWORD op1, arg11, arg12;
        // Worked per channel out of 255. MODULATE2X gives 2 * 64 * 100 / 255 = 50 (0x32) in red,
        // and the other channels come to 50 as well. ADD gives 64 + 100 = 164 (0xA4). SUBTRACT
        // takes 64 from 100 for 36 (0x24), while green, 50 - 128, stops at 0. The complement of 64
        // is 191 (0xBF).
        D3DCOLOR expected;
    };
    // Diffuse is (64, 128, 32); the texture factor is (100, 50, 200).
    const Case cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_DISABLE, 0, 0, 0x408020},
        {D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_DISABLE, 0, 0, 0x6432C8},
        {D3DTOP_MODULATE2X, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_DISABLE, 0, 0, 0x323232},
        {D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_DISABLE, 0, 0, 0xA4B2E8},
        {D3DTOP_SUBTRACT, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0, 0x2400A8},
        {D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, D3DTA_CURRENT, D3DTOP_DISABLE, 0, 0, 0xBF7FDF},
        // Two stages: diffuse, then current * factor.
        {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR, 0x191919},
        {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR, 0xA4B2E8},
    };
    device->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_XRGB(100, 50, 200));
    for (const Case& c : cases) {
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.op0);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        // Stage 1 is written for every row, even when disabled, because the device keeps its stage
        // states from one row to the next.
        device->SetTextureStageState(1, D3DTSS_COLOROP, c.op1);
        device->SetTextureStageState(1, D3DTSS_COLORARG1, c.arg11);
        device->SetTextureStageState(1, D3DTSS_COLORARG2, c.arg12);
        drawColoured(quad(-1, -1, 1, 1, 0.5f, D3DCOLOR_XRGB(64, 128, 32)));
        const auto pixels = readBack();
        EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), c.expected, 2)) << "ops " << c.op0 << "/" << c.op1;
        // The quad covers every pixel, so the colour needs no clear between rows; only depth goes
        // back to 1.
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    }
}

// Lights a sphere from the camera's side and checks three places: the point facing the light, a
// point near the outline, and the background. A second draw with the light off isolates the
// ambient term.
TEST_F(Draw, LitSphereWithOneDirectionalLight)
{
    // A unit sphere five units in front of the camera.
    std::vector<LitVertex> vertices;
    // 24 * 32 cells of two triangles make 1536 triangles, or 4608 vertices.
    const int rings = 24, segments = 32;
    // On a unit sphere around the origin the position is also the outward normal, so both use the
    // same numbers. Ring 0 is the top pole and ring 24 the bottom one.
    auto point = [](int ring, int segment) {
        const float theta = float(M_PI) * float(ring) / float(rings), phi = 2.0f * float(M_PI) * float(segment) / float(segments);
        const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
        return LitVertex{x, y, z, x, y, z};
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // Ring r + 1 and segment s + 1 may reach the end values: segment 32 meets segment 0
            // again and closes the sphere. At the top pole a and d coincide, so one triangle of
            // each cell there has no area.
            const LitVertex a = point(r, s), b = point(r + 1, s), c = point(r + 1, s + 1), d = point(r, s + 1);
            vertices.insert(vertices.end(), {a, b, c, a, c, d});
        }
    IDirect3DVertexBuffer9* vb = buffer(vertices, D3DFVF_XYZ | D3DFVF_NORMAL);

    D3DMATRIX world = identity();
    // Vectors are rows, so the translation sits in the fourth row and _43 moves the sphere along
    // z.
    world._43 = 5.0f;
    const D3DMATRIX view = identity();
    const D3DMATRIX projection = perspective(float(M_PI) / 4, 320.0f / 240.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    // Without culling the winding of the sphere's triangles does not matter; the depth test leaves
    // the near side in view.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATERIAL9 material{};
    // A white material passes the light and ambient colours through unscaled, so they can be read
    // directly from the pixels.
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    device->SetMaterial(&material);
    device->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(0, 0, 32));
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 0.5f, 0.0f, 1.0f};
    light.Direction = {0, 0, 1}; // shining away from the camera: lights the near side
    ASSERT_EQ(device->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(device->LightEnable(0, TRUE), D3D_OK);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->SetStreamSource(0, vb, 0, sizeof(LitVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(vertices.size() / 3)), D3D_OK);
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();

    const auto pixels = readBack();
    // At the nearest point the normal (0, 0, -1) looks straight into the light, so the cosine is
    // 1: red 255, green 0.5 * 255 = 128, and blue only the ambient 32, giving 0xFF8020.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), 0xFF8020, 6)) << "facing the light: full diffuse plus ambient";
    // The outline is about 59 pixels from the centre (1 / sqrt(24) * 1.811 * 160), so 54 is still
    // on the sphere. The normal there makes a cosine of about 0.56 with the light, for a red near
    // 143, well between the two bounds.
    const std::uint32_t rim = pixelAt(pixels, 160 + 54, 120);
    EXPECT_LT((rim >> 16) & 0xFF, 0xC0u) << "the rim is darker";
    EXPECT_GT((rim >> 16) & 0xFF, 0x10u);
    EXPECT_TRUE(colourNear(pixelAt(pixels, 5, 5), 0x000000)) << "outside the sphere";

    // Light disabled: only the ambient term remains.
    device->LightEnable(0, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // The first buffer has already been released, so the same vertices go into a new one.
    vb = buffer(vertices, D3DFVF_XYZ | D3DFVF_NORMAL);
    device->SetStreamSource(0, vb, 0, sizeof(LitVertex));
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(vertices.size() / 3));
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    // Ambient blue 32 times the white material is 0x20; the other channels have no source left.
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x000020));
}

// Draws one wall three times and changes only light 0: a point light, the same light with too
// short a range, and a spot. The ambient state and the material's ambient stay zero, so unlit
// pixels are black.
TEST_F(Draw, PointAndSpotLightsOnAFacingWall)
{
    // A finely divided wall at z = 5 facing the camera (lighting is per vertex).
    std::vector<LitVertex> vertices;
    // Cells are 8 / 40 = 0.2 units wide. Lighting is worked out at the vertices and interpolated
    // between them, so larger cells would blur the falloff that the side sample measures.
    const int cells = 40;
    auto at = [](int i, int j) {
        return LitVertex{-4.0f + 8.0f * float(i) / cells, -4.0f + 8.0f * float(j) / cells, 5.0f, 0, 0, -1};
    };
    // The corner order is clockwise as the camera sees it, so the wall survives the default
    // culling. There are 40 * 40 * 2 = 3200 triangles.
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
            vertices.insert(vertices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i + 1, j)});
    IDirect3DVertexBuffer9* vb = buffer(vertices, D3DFVF_XYZ | D3DFVF_NORMAL);
    const D3DMATRIX projection = perspective(float(M_PI) / 4, 320.0f / 240.0f, 1.0f, 100.0f);
    // Only the projection is set: world and view keep their identity defaults, and the vertices
    // already carry z = 5.
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    device->SetMaterial(&material);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    device->SetStreamSource(0, vb, 0, sizeof(LitVertex));

    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    // One unit in front of the wall, so the point straight ahead is at distance 1 with a cosine of
    // 1.
    light.Position = {0, 0, 4};
    light.Range = 100.0f;
    // With the other two attenuation factors zero, brightness does not fall with distance and only
    // the angle dims the wall.
    light.Attenuation0 = 1.0f;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(vertices.size() / 3));
    auto pixels = readBack();
    // The wall point under x = 1.5 sees the light at cos = 1 / sqrt(1 + 1.5^2).
    const UINT side = 160 + UINT(1.5f / 5.0f * projection._11 * 160.0f);
    EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), 0xFFFFFF, 3));
    // 1 / sqrt(3.25) is 0.555, and 0.555 * 255 is 141 (0x8D). The column is 160 + 86 = 246 after
    // truncation; the wide tolerance covers that and the interpolation between vertices.
    EXPECT_TRUE(colourNear(pixelAt(pixels, side, 120), 0x8D8D8D, 10));

    // Out of range: dark.
    light.Range = 0.5f;
    // The nearest wall point is at distance 1, beyond the range of 0.5, so no vertex is lit.
    device->SetLight(0, &light);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(vertices.size() / 3));
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x000000));

    // A spot with a narrow cone lights the centre only.
    light.Type = D3DLIGHT_SPOT;
    // The short range of the previous step must be undone, or the spot would not reach the wall
    // either.
    light.Range = 100.0f;
    light.Direction = {0, 0, 1};
    // Theta and Phi are full cone angles in radians, so full light ends 0.25 from the axis and all
    // light ends at 0.5. The side sample lies at atan(1.5), about 0.98, well outside.
    light.Theta = 0.5f;
    light.Phi = 1.0f;
    light.Falloff = 1.0f;
    device->SetLight(0, &light);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(vertices.size() / 3));
    pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), 0xFFFFFF, 3));
    EXPECT_TRUE(colourNear(pixelAt(pixels, side, 120), 0x000000, 3));
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

// Shows that recording leaves the device alone, and that a block still holds its values after
// being applied and overwritten once.
TEST_F(Draw, StateBlockRecordsWithoutApplyingAndAppliesTwice)
{
    // Until EndStateBlock, the Set calls below go into the block instead of the device.
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_XRGB(0, 200, 100));
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW)) << "recording leaves the device unchanged";

    // Counter-clockwise: only visible with culling off.
    const std::vector<ColourVertex> counter = {
        {-0.5f, -0.5f, 0.5f, 0xFFFFFFFF}, {0.5f, -0.5f, 0.5f, 0xFFFFFFFF}, {0.0f, 0.5f, 0.5f, 0xFFFFFFFF}};
    for (int round = 0; round < 2; ++round) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        ASSERT_EQ(block->Apply(), D3D_OK);
        drawColoured(counter);
        // 0x00C864 is the texture factor (0, 200, 100). Seeing it rather than the white of the
        // vertices needs both the cull mode and the stage states from the block.
        EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x00C864)) << "round " << round;
        // Undo between the rounds.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        // The cull mode and stage states return to their defaults. The texture factor can stay,
        // since no stage reads it any more.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        drawColoured(counter);
        // Black after a fresh clear means the triangle is culled again, so the next round can only
        // succeed through Apply().
        EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x000000));
    }
    block->Release();
}

TEST_F(Draw, RecordedStateBlockAppliesEveryKindOfStateItHolds)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DMATRIX world{};
    // Twos on the whole diagonal, _44 included, cannot be mistaken for the default identity.
    world._11 = world._22 = world._33 = world._44 = 2.0f;
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    device->SetRenderState(D3DRS_ALPHAREF, 0x33);
    // Stages, samplers and textures use slots 2, 3 and 5, so a block that only kept slot 0 would
    // fail.
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTexture(5, texture);
    device->SetTransform(D3DTS_WORLD, &world);
    IDirect3DStateBlock9* block = nullptr;
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);

    // Values that the block does not hold stay as they are.
    device->SetRenderState(D3DRS_FOGSTART, 0x44);
    ASSERT_EQ(block->Apply(), D3D_OK);
    DWORD value = 0;
    device->GetRenderState(D3DRS_ALPHAREF, &value);
    EXPECT_EQ(value, 0x33u);
    device->GetRenderState(D3DRS_FOGSTART, &value);
    EXPECT_EQ(value, 0x44u);
    device->GetTextureStageState(2, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_ADD));
    device->GetSamplerState(3, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture adds a reference to what it returns, hence the Release below; without it TearDown
    // would find the device still held.
    device->GetTexture(5, &bound);
    EXPECT_EQ(bound, texture);
    if (bound)
        bound->Release();
    D3DMATRIX got{};
    device->GetTransform(D3DTS_WORLD, &got);
    EXPECT_EQ(got._11, 2.0f);
    EXPECT_EQ(got._44, 2.0f);

    // Capture takes the device's values for the same states only.
    device->SetRenderState(D3DRS_ALPHAREF, 0x55);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
    ASSERT_EQ(block->Capture(), D3D_OK);
    // Both states are overwritten after Capture(), so 0x55 and SUBTRACT can only come from the
    // block, and 0x33 would mean that Capture() had not replaced the recorded value.
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    ASSERT_EQ(block->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_ALPHAREF, &value);
    EXPECT_EQ(value, 0x55u);
    device->GetTextureStageState(2, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_SUBTRACT));
    // The slot is emptied before the test gives up its own reference to the texture.
    device->SetTexture(5, nullptr);
    block->Release();
    texture->Release();
}

TEST_F(Draw, StateBlocksHoldOnlyTheMatricesTheyRecordAndAFullBlockRestoresAnyOfThem)
{
    auto scaled = [](float f) {
        D3DMATRIX m{};
        m._11 = m._22 = m._33 = f;
        m._44 = 1.0f;
        return m;
    };
    // Each matrix has its own scale, 2, 3 or 4, with 5 for later overwrites and 1 for identity, so
    // a value read back tells which step set it.
    const D3DMATRIX world = scaled(2.0f), texture = scaled(3.0f), palette = scaled(4.0f);
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_TEXTURE1, &texture);
    device->SetRenderState(D3DRS_ALPHAREF, 0x10);
    IDirect3DStateBlock9* recorded = nullptr;
    ASSERT_EQ(device->EndStateBlock(&recorded), D3D_OK);
    // The cast reaches the implementation's storage, which the Direct3D interface does not expose.
    const auto& held = static_cast<Brak::d3d9::StateBlock*>(recorded)->state.transforms;
    EXPECT_EQ(held.runsHeld(), 2u) << "the world run and the view/projection/texture run only";
    // The 256 world matrices alone take 256 * 64 = 16384 bytes, so a state under 8192 bytes cannot
    // hold them all inline.
    EXPECT_LT(sizeof(Brak::d3d9::DeviceState), 8u * 1024u);

    // A full block captures every slot, the far end of the palette too.
    device->SetTransform(D3DTS_WORLDMATRIX(255), &palette);
    IDirect3DStateBlock9* full = nullptr;
    // This captures the device as it is now. The recorded block has not been applied yet, so WORLD
    // and TEXTURE1 are still identity here.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &full), D3D_OK);
    const D3DMATRIX other = scaled(5.0f);
    device->SetTransform(D3DTS_WORLDMATRIX(255), &other);
    device->SetTransform(D3DTS_TEXTURE1, &other);

    ASSERT_EQ(recorded->Apply(), D3D_OK);
    D3DMATRIX got{};
    device->GetTransform(D3DTS_WORLD, &got);
    EXPECT_EQ(got._11, 2.0f);
    device->GetTransform(D3DTS_TEXTURE1, &got);
    EXPECT_EQ(got._11, 3.0f);
    device->GetTransform(D3DTS_WORLDMATRIX(255), &got);
    EXPECT_EQ(got._11, 5.0f) << "a slot the block did not record stays";
    // VIEW was never set but shares a run with TEXTURE1. Applying the block must write only the
    // recorded slot and leave this one at identity.
    device->GetTransform(D3DTS_VIEW, &got);
    EXPECT_EQ(got._11, 1.0f);
    EXPECT_EQ(got._12, 0.0f);

    ASSERT_EQ(full->Apply(), D3D_OK);
    device->GetTransform(D3DTS_WORLDMATRIX(255), &got);
    EXPECT_EQ(got._11, 4.0f);
    device->GetTransform(D3DTS_TEXTURE1, &got);
    EXPECT_EQ(got._11, 1.0f) << "the identity it captured";
    device->GetTransform(D3DTS_WORLD, &got);
    EXPECT_EQ(got._11, 1.0f);
    recorded->Release();
    full->Release();
}

TEST_F(Draw, LinearFogByDepth)
{
    auto asDword = [](float f) {
        DWORD v;
        std::memcpy(&v, &f, 4);
        return v;
    };
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(255, 255, 255));
    device->SetRenderState(D3DRS_FOGSTART, asDword(0.0f));
    device->SetRenderState(D3DRS_FOGEND, asDword(1.0f));
    // Identity transforms leave the vertex z as the depth. With fog from 0 to 1, depth 0.25 takes
    // a quarter of the white fog, 64 (0x40), and 0.75 takes 191 (0xBF); black geometry makes the
    // pixel equal to the fog's share.
    drawColoured(quad(-1, -1, 0, 1, 0.25f, D3DCOLOR_XRGB(0, 0, 0)));
    drawColoured(quad(0, -1, 1, 1, 0.75f, D3DCOLOR_XRGB(0, 0, 0)));
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 80, 120), 0x404040, 2));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 240, 120), 0xBFBFBF, 2));
}

TEST_F(Draw, IndexedDrawAndPartialLocks)
{
    std::vector<ColourVertex> vertices = {{-1, -1, 0.5f, 0xFFFF0000}, {-1, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFFFF0000},
        {1, -1, 0.5f, 0xFFFF0000}};
    IDirect3DVertexBuffer9* vb = buffer(vertices, kColourFvf);
    // Recolour the last two vertices through a partial lock.
    void* data = nullptr;
    // Bytes 32 to 63 of the 64-byte buffer. NOOVERWRITE promises not to touch data that a pending
    // draw uses, and nothing has been drawn from this buffer yet.
    ASSERT_EQ(vb->Lock(2 * sizeof(ColourVertex), 2 * sizeof(ColourVertex), &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    auto* tail = static_cast<ColourVertex*>(data);
    tail[0].colour = tail[1].colour = 0xFF0000FF;
    vb->Unlock();
    // Offset 48 plus 32 bytes ends at 80, past the 64 bytes of the buffer. The lock is refused, so
    // there is no Unlock to match.
    EXPECT_EQ(vb->Lock(3 * sizeof(ColourVertex), 2 * sizeof(ColourVertex), &data, 0), D3DERR_INVALIDCALL);

    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof(indices));
    ib->Unlock();
    device->SetFVF(kColourFvf);
    device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
    device->SetIndices(ib);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    // Two triangles from index 3 would need indices 3 to 8, and the buffer holds six.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL) << "past the index buffer";
    const auto pixels = readBack();
    // Colour runs from red at the left edge to blue at the right, so a pixel two or three columns
    // in is already about 2 of 255 off the pure colour; the tolerance of 8 allows for that.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 2, 120), 0xFF0000, 8));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 317, 120), 0x0000FF, 8));
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

} // namespace
