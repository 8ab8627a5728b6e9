// Which pixels a primitive covers: Direct3D's rules with pixel centres on
// integer coordinates and the top-left rule for edges through them.
#include "DeviceFixture.h"

#include "platform/d3dx9/D3DXFont.h"
#include "platform/d3dx9/D3DXSprite.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using testsupport::colourNear;

namespace {

// The tests set no transforms, so these positions pass through as clip coordinates, and x and y
// from -1 to 1 span the viewport.
struct ClipVertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kClipFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// With XYZRHW the position is already in target pixels and skips the transforms; the member order
// has to match kScreenFvf.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Covered pixels: columns [x0, x1), rows [y0, y1).
struct Box {
    // The right and bottom sides are exclusive, so x1 - x0 is the number of columns and a single
    // pixel at (319, 239) is {319, 239, 320, 240}.
    int x0, y0, x1, y1;
};

class RasterRules : public testsupport::DeviceFixture {
protected:
    // The scene opened here stays open for the test body, which is why drawQuad has no BeginScene
    // of its own. With depth testing off, the quads at z = 0.5 need no depth clear between draws.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->BeginScene();
    }

    // Corners come in the order top-left, top-right, bottom-left, bottom-right, so that corners 1
    // and 2 are the ends of the shared diagonal. The stride is sizeof(Vertex), so fvf must
    // describe exactly that struct.
    template <class Vertex>
    void drawQuad(const Vertex (&corners)[4], DWORD fvf)
    {
        // Two triangles sharing the diagonal: its pixels must be drawn once.
        const Vertex list[6] = {corners[0], corners[1], corners[2], corners[2], corners[1], corners[3]};
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(list), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, list, sizeof(list));
        vb->Unlock();
        device->SetFVF(fvf);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    // The lit pixels form exactly the box.
    ::testing::AssertionResult coversExactly(const std::vector<std::uint32_t>& pixels, Box expected) const
    {
        // The box starts inside out so that the first lit pixel sets all four sides. If nothing is
        // lit it stays that way and cannot match a real box.
        Box found{int(kWidth), int(kHeight), -1, -1};
        int lit = 0;
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x)
                if (pixels[std::size_t(y) * kWidth + std::size_t(x)] & 0xFFFFFF) {
                    ++lit;
                    // The far sides take x + 1 and y + 1 to stay exclusive: a lone pixel at (10,
                    // 20) gives {10, 20, 11, 21}.
                    found = {std::min(found.x0, x), std::min(found.y0, y), std::max(found.x1, x + 1), std::max(found.y1, y + 1)};
                }
        // Matching bounds alone would let holes through, so the count must also equal the area:
        // {10, 10, 20, 20} needs 100 lit pixels.
        const int area = (expected.x1 - expected.x0) * (expected.y1 - expected.y0);
        if (found.x0 == expected.x0 && found.y0 == expected.y0 && found.x1 == expected.x1 && found.y1 == expected.y1 && lit == area)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "lit columns [" << found.x0 << ", " << found.x1 << "), rows [" << found.y0 << ", "
                                             << found.y1 << "), " << lit << " pixels";
    }
};

TEST_F(RasterRules, EdgesOnPixelCentresFollowTheTopLeftRule)
{
    enum Kind { Clip, Screen };
    struct Case {
        const char* name;
        Kind kind;
        // For Clip cases y1 is the upper edge, for Screen cases the lower one; the two branches in
        // the loop order their corners accordingly.
        float x0, y0, x1, y1; // clip space (y up) or screen pixels
        D3DVIEWPORT9 viewport;
        Box expected;
    };
    // The inset viewport starts at (40, 30) and is 100 by 80, so a clip-space quad that fills it
    // ends at column 140 and row 110.
    const D3DVIEWPORT9 full{0, 0, kWidth, kHeight, 0, 1}, inset{40, 30, 100, 80, 0, 1};
    // Clip x = 0 falls at (0 + 1) / 2 * 320 = 160, exactly on a pixel centre. Column 160 goes to
    // the quad that has it as its left edge, not to the one that ends there. At half pixels no
    // centre is on an edge: 9.5 to 12.5 holds the centres 10, 11 and 12, giving [10, 13).
    // Pretransformed positions count from the target's corner, so the inset viewport doesn't shift
    // them.
    const Case cases[] = {
        {"clip-space quad over the target", Clip, -1, -1, 1, 1, full, {0, 0, 320, 240}},
        {"clip-space quad over the top-left quarter", Clip, -1, 0, 0, 1, full, {0, 0, 160, 120}},
        {"clip-space quad over the bottom-right quarter", Clip, 0, -1, 1, 0, full, {160, 120, 320, 240}},
        {"clip-space quad over an inset viewport", Clip, -1, -1, 1, 1, inset, {40, 30, 140, 110}},
        {"pretransformed quad over the target", Screen, 0, 0, 320, 240, full, {0, 0, 320, 240}},
        {"pretransformed rectangle at integers", Screen, 10, 10, 20, 20, full, {10, 10, 20, 20}},
        {"pretransformed one-row strip", Screen, 0, 50, 320, 51, full, {0, 50, 320, 51}},
        {"pretransformed one-column strip", Screen, 70, 0, 71, 240, full, {70, 0, 71, 240}},
        {"pretransformed one-pixel square", Screen, 319, 239, 320, 240, full, {319, 239, 320, 240}},
        {"pretransformed rectangle at half pixels", Screen, 9.5f, 19.5f, 12.5f, 21.5f, full, {10, 20, 13, 22}},
        {"pretransformed rectangle in an inset viewport", Screen, 50, 40, 60, 45, inset, {50, 40, 60, 45}},
    };
    const D3DCOLOR white = 0xFFFFFFFF;
    for (const Case& c : cases) {
        // Clear is confined to the viewport, so the full one goes back first; under an inset
        // viewport, pixels lit by the previous case would survive.
        device->SetViewport(&full);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(device->SetViewport(&c.viewport), D3D_OK);
        if (c.kind == Clip) {
            // Clip space has y up, so the top corners take y1: the top-left quarter, y from 0 to
            // 1, starts at y = 1.
            const ClipVertex corners[4] = {{c.x0, c.y1, 0.5f, white}, {c.x1, c.y1, 0.5f, white}, {c.x0, c.y0, 0.5f, white},
                {c.x1, c.y0, 0.5f, white}};
            drawQuad(corners, kClipFvf);
        } else {
            const ScreenVertex corners[4] = {{c.x0, c.y0, 0.5f, 1, white}, {c.x1, c.y0, 0.5f, 1, white},
                {c.x0, c.y1, 0.5f, 1, white}, {c.x1, c.y1, 0.5f, 1, white}};
            drawQuad(corners, kScreenFvf);
        }
        EXPECT_TRUE(coversExactly(readBack(), c.expected)) << c.name;
    }
}

TEST_F(RasterRules, TheScissorRectangleCutsDrawsAndClearsWhileTheTestIsOn)
{
    const D3DCOLOR white = 0xFFFFFFFF;
    const ScreenVertex whole[4] = {{0, 0, 0.5f, 1, white}, {320, 0, 0.5f, 1, white}, {0, 240, 0.5f, 1, white},
        {320, 240, 0.5f, 1, white}};
    const RECT opening{0, 30, 320, 210};
    ASSERT_EQ(device->SetScissorRect(&opening), D3D_OK);
    RECT read{};
    ASSERT_EQ(device->GetScissorRect(&read), D3D_OK);
    EXPECT_EQ(read.top, 30);
    EXPECT_EQ(read.bottom, 210);

    // Set but off: nothing is cut.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    drawQuad(whole, kScreenFvf);
    EXPECT_TRUE(coversExactly(readBack(), {0, 0, 320, 240})) << "test off";

    // On: a draw and a clear reach only the rectangle.
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // The previous draw lit the whole target. Clearing with the test already on would leave rows 0
    // to 29 and 210 to 239 white and spoil the next check.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    drawQuad(whole, kScreenFvf);
    EXPECT_TRUE(coversExactly(readBack(), {0, 30, 320, 210})) << "draw";
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // For the clear check the target starts white and the cut clear paints black. coversExactly
    // looks for lit pixels, so the picture is inverted before it is compared.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, white, 1.0f, 0);
    const RECT inset{10, 20, 50, 60};
    device->SetScissorRect(&inset);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    std::vector<std::uint32_t> pixels = readBack();
    for (std::uint32_t& p : pixels)
        p = ~p & 0xFFFFFF; // the cleared pixels lit
    EXPECT_TRUE(coversExactly(pixels, {10, 20, 50, 60})) << "clear";

    // Setting the render target again makes the rectangle the whole target.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // The target is the same surface as before, yet setting it must still replace the {10, 20, 50,
    // 60} rectangle with 320 by 240.
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    back->Release();
    device->GetScissorRect(&read);
    EXPECT_EQ(read.right, 320);
    EXPECT_EQ(read.bottom, 240);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    drawQuad(whole, kScreenFvf);
    EXPECT_TRUE(coversExactly(readBack(), {0, 0, 320, 240})) << "after SetRenderTarget";
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
}

TEST_F(RasterRules, SpriteTexelsLandOnThePixelsAtItsPosition)
{
    // A 4x2 texture of distinct texels.
    const std::uint32_t texels[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF808080, 0xFFFFFFFF};
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are copied one at a time because Pitch may be larger than the 16 bytes that four texels
    // take.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &texels[y * 4], 16);
    texture->UnlockRect(0);
    ID3DXSprite* sprite = nullptr;
    ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);

    struct Case {
        const char* name;
        float scale;
        D3DVECTOR position;
        DWORD filter;
        // The transform scales the position as well as the size: at scale 2, position (5, 10)
        // lands at (10, 20).
        int x, y; // where texel (0, 0) lands, scale pixels a side
    };
    const Case cases[] = {
        {"at integers", 1, {10, 20, 0}, D3DTEXF_POINT, 10, 20},
        {"at integers, filtered", 1, {10, 20, 0}, D3DTEXF_LINEAR, 10, 20},
        {"at the top-left corner", 1, {0, 0, 0}, D3DTEXF_POINT, 0, 0},
        {"scaled twice", 2, {5, 10, 0}, D3DTEXF_POINT, 10, 20},
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // The filtered case expects the same unblended colours as the point-sampled one. That
        // holds only if pixel centres meet texel centres; half a texel off, these very different
        // neighbours would mix.
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
        // The matrix starts as zeros, so the diagonal has to be filled in; with _44 left at 0
        // every transformed w would be 0.
        D3DMATRIX transform{};
        transform._11 = transform._22 = c.scale;
        transform._33 = transform._44 = 1;
        sprite->SetTransform(&transform);
        ASSERT_EQ(sprite->Begin(0), D3D_OK);
        ASSERT_EQ(sprite->Draw(texture, nullptr, nullptr, &c.position, 0xFFFFFFFF), D3D_OK);
        ASSERT_EQ(sprite->End(), D3D_OK);
        const auto pixels = readBack();
        const int size = int(c.scale);
        // Every texel has a non-zero colour, so each one counts as lit and the box must be 4 by 2
        // texels, times the scale.
        EXPECT_TRUE(coversExactly(pixels, {c.x, c.y, c.x + 4 * size, c.y + 2 * size})) << c.name;
        for (int ty = 0; ty < 2; ++ty)
            for (int tx = 0; tx < 4; ++tx)
                for (int k = 0; k < size * size; ++k) {
                    // k walks the size by size block of one texel, with the remainder as column
                    // and the quotient as row. At scale 2, texel tx = 3 with k = 3 is at column 10
                    // + 6 + 1 = 17, the last lit one.
                    const int px = c.x + tx * size + k % size, py = c.y + ty * size + k / size;
                    EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(px), UINT(py)), texels[ty * 4 + tx]))
                        << c.name << ": texel " << tx << "," << ty << " at " << px << "," << py;
                }
    }
    sprite->Release();
    texture->Release();
}

TEST_F(RasterRules, TextLandsInsideItsBlockWholePixelsAtATime)
{
    ID3DXFont* font = nullptr;
    ASSERT_EQ(D3DXCreateFontA(device, 16, 0, FW_NORMAL, 1, FALSE, 0, OUT_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH,
                  "DejaVu Sans", &font),
        D3D_OK);
    const WCHAR block[] = {0x2588, 0}; // a full block: one solid rectangle
    RECT measured{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing and writes the extent into the rectangle. As that
    // starts at (0, 0), right and bottom are the width and height. The length -1 means the text
    // runs to its terminating zero.
    font->DrawTextW(nullptr, block, -1, &measured, DT_CALCRECT, 0xFFFFFFFF);
    const int w = measured.right, h = measured.bottom;
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);

    // The glyph's lit box at a few places: always inside the measured block,
    // always the same box moved by whole pixels.
    auto litBox = [&](int left, int top) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // The rectangle mainly anchors the text at its top-left corner; DT_NOCLIP keeps its size
        // from cutting the glyph.
        RECT r{left, top, left + 100, top + 100};
        font->DrawTextW(nullptr, block, -1, &r, DT_NOCLIP, 0xFFFFFFFF);
        const auto pixels = readBack();
        // Unlike coversExactly, this scan counts a pixel only when its blue byte is above 0x80, so
        // faint antialiased edge pixels don't widen the box.
        Box found{int(kWidth), int(kHeight), -1, -1};
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x)
                if ((pixels[std::size_t(y) * kWidth + std::size_t(x)] & 0xFF) > 0x80)
                    found = {std::min(found.x0, x), std::min(found.y0, y), std::max(found.x1, x + 1), std::max(found.y1, y + 1)};
        return found;
    };
    const Box origin = litBox(0, 0);
    // Only an upper bound is asked of the height, since the measured line may reach below the
    // glyph; the width must match exactly.
    EXPECT_LE(origin.y1, h);
    // The full block fills its cell from the block's top-left corner.
    EXPECT_EQ(origin.x0, 0);
    EXPECT_EQ(origin.y0, 0);
    EXPECT_EQ(origin.x1, w);
    // The places mix odd and even coordinates, so an offset rounded to every second pixel, or a
    // half-pixel shift, would show as a box of another size or position.
    for (const auto& [left, top] : {std::pair{20, 30}, std::pair{21, 30}, std::pair{20, 31}, std::pair{7, 101}}) {
        const Box moved = litBox(left, top);
        EXPECT_EQ(moved.x0, origin.x0 + left) << left << "," << top;
        EXPECT_EQ(moved.x1, origin.x1 + left) << left << "," << top;
        EXPECT_EQ(moved.y0, origin.y0 + top) << left << "," << top;
        EXPECT_EQ(moved.y1, origin.y1 + top) << left << "," << top;
    }
    font->Release();
}

} // namespace
