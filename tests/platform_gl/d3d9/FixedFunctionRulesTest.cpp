// Fixed-function details where the emulation must match Direct3D: fog
// depth, stages without textures, destination alpha, and what a draw does
// when its generated program does not build.
#include "DeviceFixture.h"

#include "support/StandardErrorCapture.h"

#include "platform/win32/System.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

using testsupport::colourNear;

namespace {

// Float render states travel as raw bits, so 1.0f is passed as 0x3F800000 and not as the integer
// 1.
DWORD asDword(float f)
{
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
}

struct ClipVertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kClipFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Already in pixels: rhw marks the position as transformed, so world, view and projection do not
// apply. Colour must come before specular, as kScreenFvf orders them.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour, specular;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

// Adds a state in which only the stages, fog, alpha and blending decide a pixel. With depth
// testing and culling off, a later quad covers an earlier one at any z, so tests draw repeatedly
// without clearing depth.
class FixedFunctionRules : public testsupport::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
    }

    // Takes exactly four corners and returns the result of the draw itself, so a test may expect a
    // failure. The result is kept until the stream is unbound and the buffer released, which
    // therefore happens after a failed draw too.
    template <class Vertex>
    HRESULT drawStrip(const Vertex (&corners)[4], DWORD fvf)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(sizeof(corners), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, corners, sizeof(corners));
        vb->Unlock();
        device->SetFVF(fvf);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        const HRESULT hr = device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
        return hr;
    }

    // A quad over the whole target at eye depth z (identity world and view).
    HRESULT drawClipQuad(float z, D3DCOLOR colour)
    {
        // Upper left, upper right, lower left, lower right: the order in which a strip's two
        // triangles fill the rectangle.
        const ClipVertex corners[4] = {{-1, 1, z, colour}, {1, 1, z, colour}, {-1, -1, z, colour}, {1, -1, z, colour}};
        return drawStrip(corners, kClipFvf);
    }

    HRESULT drawScreenQuad(float z, D3DCOLOR colour, D3DCOLOR specular)
    {
        // The corners run from 0 to the full width and height in pixels, with rhw 1.
        const float w = float(kWidth), h = float(kHeight);
        const ScreenVertex corners[4] = {{0, 0, z, 1, colour, specular}, {w, 0, z, 1, colour, specular},
            {0, h, z, 1, colour, specular}, {w, h, z, 1, colour, specular}};
        return drawStrip(corners, kScreenFvf);
    }
};

TEST_F(FixedFunctionRules, TableFogReadsDepthOrWAndVertexFogEyeDistance)
{
    // Black geometry in white linear fog.
    D3DMATRIX orthographic{}; // z halved: eye depth 1 is device depth 0.5
    orthographic._11 = orthographic._22 = orthographic._44 = 1;
    orthographic._33 = 0.5f;
    D3DMATRIX perspective{}; // near 1, far 100: eye depth 2 is device depth 0.505
    perspective._11 = perspective._22 = 1;
    perspective._33 = 100.0f / 99.0f;
    perspective._34 = 1;
    perspective._43 = -100.0f / 99.0f;
    // In each row one of the two fog modes is D3DFOG_NONE, so the result depends on a single
    // source of distance.
    struct Case {
        const char* name;
        const D3DMATRIX* projection;
        DWORD tableMode, vertexMode;
        float fogEnd, eyeDepth;
        // Fog starts at 0, so its share is distance / fogEnd. The rows give 0.5 / 1, 2 / 4 and 1 /
        // 4, which is 0x80, 0x80 and 0x40. Device depth in the second row would give 0.505 / 4,
        // and in the third 0.5 / 4, both close to 0x20, so the wrong source shows.
        D3DCOLOR expected;
    };
    const Case cases[] = {
        {"table fog, orthographic: device depth", &orthographic, D3DFOG_LINEAR, D3DFOG_NONE, 1.0f, 1.0f, 0x808080},
        {"table fog, perspective: w", &perspective, D3DFOG_LINEAR, D3DFOG_NONE, 4.0f, 2.0f, 0x808080},
        {"vertex fog, orthographic: eye distance", &orthographic, D3DFOG_NONE, D3DFOG_LINEAR, 4.0f, 1.0f, 0x404040},
    };
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(255, 255, 255));
    device->SetRenderState(D3DRS_FOGSTART, asDword(0.0f));
    for (const Case& c : cases) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // The projection decides what table fog reads. The orthographic one leaves w at 1 and fog
        // uses device depth; the other puts eye z in w and fog uses w.
        device->SetTransform(D3DTS_PROJECTION, c.projection);
        device->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
        device->SetRenderState(D3DRS_FOGEND, asDword(c.fogEnd));
        ASSERT_EQ(drawClipQuad(c.eyeDepth, 0xFF000000), D3D_OK);
        EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), c.expected, 2)) << c.name;
    }
}

TEST_F(FixedFunctionRules, PretransformedVerticesFogByTheirZOrTheirSpecularAlpha)
{
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(255, 255, 255));
    device->SetRenderState(D3DRS_FOGSTART, asDword(0.0f));
    device->SetRenderState(D3DRS_FOGEND, asDword(1.0f));
    // Table fog: z 0.25 is a quarter of the way into the fog.
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    // White fog over black takes 0.25 * 255 = 64 (0x40). The specular alpha of 0xFF would mean no
    // fog at all, so it is evidently not read here.
    ASSERT_EQ(drawScreenQuad(0.25f, 0xFF000000, 0xFF000000), D3D_OK);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x404040, 2)) << "table fog by z";
    // Vertex fog: the factor comes with the vertex, in specular alpha.
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    // Specular alpha is the share of the quad's own colour that remains: 0x40 leaves 64 of 255 and
    // lets in 191 (0xBF) of fog. The z of 0.25 would again have given 0x40.
    ASSERT_EQ(drawScreenQuad(0.25f, 0xFF000000, D3DCOLOR_ARGB(0x40, 0, 0, 0)), D3D_OK);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0xBFBFBF, 2)) << "vertex fog from specular alpha";
}

TEST_F(FixedFunctionRules, StagesWithoutATexturePassTheDiffuseColour)
{
    // Default stage states (colour: texture * current; alpha: texture).
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Alpha 0x80 gives red 128 and leaves blue 127. An alpha of 1 for the missing texture would
    // have given pure red.
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_ARGB(0x80, 255, 0, 0)), D3D_OK);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x80007F, 2)) << "vertex alpha over blue";

    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // If the diffuse colour also stood in for the missing texture, the product would be 128 * 128
    // / 255 = 64 in red, and the pixel 0x401004 instead of 0x804020.
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_XRGB(128, 64, 32)), D3D_OK);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x804020, 2)) << "the colour is not squared";
}

TEST_F(FixedFunctionRules, DestinationAlphaOfABackBufferWithoutAlphaIsOne)
{
    // The test says something only for a format without alpha, so it stops if the fixture's
    // default ever changes.
    ASSERT_EQ(params.BackBufferFormat, D3DFMT_X8R8G8B8);
    // A clear and a draw that write alpha 0 where the format keeps none.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0, 0, 0, 255), 1.0f, 0);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Only the left half is drawn, so the two samples cover alpha written by a draw and alpha
    // written by a clear.
    const ClipVertex left[4] = {{-1, 1, 0.5f, 0x000000FF}, {0, 1, 0.5f, 0x000000FF}, {-1, -1, 0.5f, 0x000000FF}, {0, -1, 0.5f, 0x000000FF}};
    ASSERT_EQ(drawStrip(left, kClipFvf), D3D_OK);
    // Red weighted by destination alpha over the old colour by its inverse.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVDESTALPHA);
    // With destination alpha 1 this is red * 1 + blue * 0. If the alpha of 0 written above were
    // used, the target would stay blue.
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_XRGB(255, 0, 0)), D3D_OK);
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 80, 120), 0xFF0000)) << "over the draw";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 240, 120), 0xFF0000)) << "over the clear";
}

TEST_F(FixedFunctionRules, AlphaLeftOutWhereNothingSeesItComesBackWhenSomethingDoes)
{
    // Alpha from the diffuse colour; the back buffer (no alpha) without
    // blending has no use for it, the draws after it do.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
    // Without blending the low alpha has no effect, and the green arrives at full strength.
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_ARGB(0x40, 0, 255, 0)), D3D_OK);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x00FF00, 2)) << "unblended";
    // Only blending changes: the alpha must be the vertex's again.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // 0x80 gives 128 of red and leaves 127 of green. An alpha still left out and taken as 1 would
    // show 0xFF0000.
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_ARGB(0x80, 255, 0, 0)), D3D_OK);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x807F00, 2)) << "half red over the green";
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Only the alpha test changes: alpha 0x40 fails a reference of 0x80.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_ARGB(0x40, 255, 255, 255)), D3D_OK);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x807F00, 2)) << "the test drops the quad";
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

    // A target that keeps alpha gets the computed one, unblended; with
    // alpha writes masked it keeps its own.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // Kept so that the back buffer can be made the target again at the end.
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // Reads texel (8, 8), in the middle of the 16x16 target: eight rows of Pitch bytes plus eight
    // texels of four bytes. Alpha is the top byte.
    auto texelAlpha = [&] {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::uint32_t v = 0;
        std::memcpy(&v, static_cast<const BYTE*>(locked.pBits) + 8 * UINT(locked.Pitch) + 8 * 4, 4);
        texture->UnlockRect(0);
        return v >> 24;
    };
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_ARGB(0x40, 0, 255, 0)), D3D_OK); // the back buffer's program first
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    // Alpha 0xC0 differs from every alpha drawn below, so a draw that left the target's alpha
    // alone would be noticed.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xC0, 0, 0, 0), 1.0f, 0);
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_ARGB(0x40, 0, 255, 0)), D3D_OK);
    EXPECT_NEAR(int(texelAlpha()), 0x40, 1) << "the vertex alpha lands in the target";
    // 0x7 enables red, green and blue writes only; 0xF adds alpha again.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_ARGB(0x10, 0, 255, 0)), D3D_OK);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    ASSERT_EQ(drawClipQuad(0.5f, D3DCOLOR_ARGB(0x90, 0, 255, 0)), D3D_OK);
    EXPECT_NEAR(int(texelAlpha()), 0x90, 1) << "alpha writes on again";
    // The texture must stop being the render target before its surface and the texture itself are
    // released.
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    back->Release();
    level->Release();
    texture->Release();
}

TEST_F(FixedFunctionRules, StateSetBetweenDrawsReachesEachProgram)
{
    // Eight columns; odd ones switch alpha testing on, so two programs take
    // turns, each meeting a world and a factor set while the other drew.
    const D3DCOLOR colours[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0xFFFFFF};
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    // The second round fills the columns from right to left. Column 0 is then drawn at i = 7
    // instead of i = 0, so each column is drawn once with alpha testing and once without.
    for (int round = 0; round < 2; ++round) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        for (int i = 0; i < 8; ++i) {
            const int column = round == 0 ? i : 7 - i;
            D3DMATRIX world{};
            world._11 = 0.125f; // the quad -1..1 shrinks to a column
            world._22 = world._33 = world._44 = 1;
            // Column 0 is centred at -0.875 and covers clip -1 to -0.75, which is pixels 0 to 39;
            // each further column moves 40 pixels to the right.
            world._41 = -1.0f + 0.125f + 0.25f * float(column);
            // The test function is D3DCMP_ALWAYS, so switching it on changes the program in use
            // but never drops a pixel.
            device->SetRenderState(D3DRS_ALPHATESTENABLE, (i & 1) ? TRUE : FALSE);
            // The table holds no alpha, so it is added here. The vertices are white, and a wrong
            // column colour can only be a stale factor.
            device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | colours[column]);
            device->SetTransform(D3DTS_WORLD, &world);
            ASSERT_EQ(drawClipQuad(0.5f, 0xFFFFFFFF), D3D_OK);
        }
        const auto pixels = readBack();
        for (int column = 0; column < 8; ++column)
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(column * 40 + 20), 120), colours[column], 2))
                << "round " << round << ", column " << column;
    }
}

// Turns the debug output on and points the saved standard error at a file.
class CapturedDebugOutput {
public:
    // The capture member is already constructed when this body runs, and the destructor unsets the
    // variable before the capture goes. The variable is removed rather than put back to an earlier
    // value.
    CapturedDebugOutput() { ::setenv("BRAK_DEBUG_OUTPUT", "1", 1); }
    ~CapturedDebugOutput() { ::unsetenv("BRAK_DEBUG_OUTPUT"); }
    std::string text() const { return capture.text(); }

private:
    testsupport::StandardErrorCapture capture{"brak-debug"};
};

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(FixedFunctionRules, AProgramThatDoesNotBuildFailsTheDrawAndLogsOnce)
{
    // Declared outside the block so that the checks run after the capture has ended and their own
    // messages are not caught in it.
    std::string log;
    {
        CapturedDebugOutput captured;
        Brak::d3d9test::setBreakFixedFunctionPrograms(true);
        EXPECT_EQ(drawClipQuad(0.5f, 0xFFFFFFFF), D3DERR_INVALIDCALL);
        // The same state must fail again without a second compile message, which the count of 1
        // below confirms.
        EXPECT_EQ(drawClipQuad(0.5f, 0xFFFFFFFF), D3DERR_INVALIDCALL) << "the same state fails again";
        Brak::d3d9test::setBreakFixedFunctionPrograms(false);
        log = captured.text();
    }
    EXPECT_EQ(occurrences(log, "fragment shader failed to compile"), 1u) << log;
    EXPECT_NE(log.find("error"), std::string::npos) << "the compiler's own log: " << log;
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x000000)) << "nothing was drawn";

    // Another state builds its own program and draws.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    EXPECT_EQ(drawClipQuad(0.5f, 0xFFFFFFFF), D3D_OK);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 160, 120), 0x00FF00));
}

} // namespace
