// The device promises only what it does: caps, format checks and
// ValidateDevice agree with each other and with the drawing code.
#include "DeviceFixture.h"

#include "platform/d3d9/DeviceImpl.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using testsupport::colourNear;

namespace {

// Keeps a copy of the caps the fixture's device reports, so that each test can set a state, ask
// ValidateDevice through validate() and compare the answer with the matching caps bit.
class CapsAndValidation : public testsupport::DeviceFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because it provides the device that is asked for its
        // caps.
        DeviceFixture::SetUp();
        ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    }

    // Runs ValidateDevice on the current state and also checks the pass count: 1 on success, 0 on
    // refusal. Starting from 99 exposes a call that returns without writing the count.
    HRESULT validate()
    {
        DWORD passes = 99;
        const HRESULT hr = device->ValidateDevice(&passes);
        EXPECT_EQ(passes, SUCCEEDED(hr) ? 1u : 0u);
        return hr;
    }

    // Zeroed before it is filled, as are the structures compared with it by memcmp further down,
    // so equal caps give equal bytes.
    D3DCAPS9 caps{};
};

// Walks through the operations and demands agreement both ways: an operation in the caps must
// validate, and one left out must be refused with the error for its own channel.
TEST_F(CapsAndValidation, StageOperationsInCapsAreExactlyThoseThatValidate)
{
    EXPECT_EQ(validate(), D3D_OK) << "the default state";
    // D3DTOP_DISABLE lies just below the start of the range and is left out, since it switches a
    // stage off instead of computing something.
    for (DWORD op = D3DTOP_SELECTARG1; op <= D3DTOP_LERP; ++op) {
        const bool inCaps = (caps.TextureOpCaps & D3DTEXOPCAPS(D3DTEXTUREOP(op))) != 0;
        device->SetTextureStageState(0, D3DTSS_COLOROP, op);
        EXPECT_EQ(validate(), inCaps ? D3D_OK : D3DERR_UNSUPPORTEDCOLOROPERATION) << "colour op " << op;
        // The colour operation goes back to MODULATE before the alpha operation is tried.
        // Otherwise a refused colour operation would still be set, and the result could not be put
        // down to alpha alone.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
        EXPECT_EQ(validate(), inCaps ? D3D_OK : D3DERR_UNSUPPORTEDALPHAOPERATION) << "alpha op " << op;
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    }
    // What the generated code implements, and what it does not.
    for (D3DTEXTUREOP op :
         {D3DTOP_MODULATE, D3DTOP_ADDSIGNED2X, D3DTOP_BLENDCURRENTALPHA, D3DTOP_DOTPRODUCT3, D3DTOP_BUMPENVMAP})
        EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS(op)) << op;
    // The loop above only proves that caps and validation agree, which they would also do if both
    // were wrong together. These fixed lists pin down what the answer has to be.
    for (D3DTEXTUREOP op : {D3DTOP_PREMODULATE, D3DTOP_BUMPENVMAPLUMINANCE, D3DTOP_MULTIPLYADD, D3DTOP_LERP})
        EXPECT_FALSE(caps.TextureOpCaps & D3DTEXOPCAPS(op)) << op;
    // A later stage is checked too, and arguments the code cannot read.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_LERP);
    EXPECT_EQ(validate(), D3DERR_UNSUPPORTEDCOLOROPERATION);
    // Stage 1 is switched off again so that its refused operation cannot hide the argument errors
    // tested next on stage 0.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CONSTANT);
    EXPECT_EQ(validate(), D3DERR_UNSUPPORTEDCOLORARG);
    // The argument is put back first, because the RESULTARG check below expects the same error
    // code and would otherwise pass on the leftover CONSTANT.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    EXPECT_EQ(validate(), D3DERR_UNSUPPORTEDCOLORARG) << "results go to current only";
}

TEST_F(CapsAndValidation, BlendFactorsInCapsAreExactlyThoseThatValidate)
{
    // Blending is switched on so that the two factors are really in use when the state is
    // validated.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (DWORD factor = D3DBLEND_ZERO; factor <= 17; ++factor) {
        // Factor n is announced by bit n - 1: D3DBLEND_SRCALPHA is 5, so its bit is 1 << 4 = 0x10.
        const DWORD bit = 1u << (factor - 1);
        device->SetRenderState(D3DRS_SRCBLEND, factor);
        // While one side is tested, the other is held at a plain ZERO or ONE, so a refusal can be
        // blamed on the factor under test.
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        EXPECT_EQ(validate(), (caps.SrcBlendCaps & bit) ? D3D_OK : D3DERR_CONFLICTINGRENDERSTATE) << "source " << factor;
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, factor);
        EXPECT_EQ(validate(), (caps.DestBlendCaps & bit) ? D3D_OK : D3DERR_CONFLICTINGRENDERSTATE) << "destination " << factor;
    }
    // Source and destination differ, so each has its own caps word: SRCALPHASAT is checked to be
    // absent from the destination factors.
    EXPECT_TRUE(caps.SrcBlendCaps & D3DPBLENDCAPS(D3DBLEND_BOTHSRCALPHA));
    EXPECT_FALSE(caps.SrcBlendCaps & (1u << 13)) << "no blend factor constant";
    EXPECT_FALSE(caps.DestBlendCaps & D3DPBLENDCAPS(D3DBLEND_SRCALPHASAT));
}

TEST_F(CapsAndValidation, AddressModesInCapsAreExactlyThoseThatValidate)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // Sampler 0 needs a texture on its stage for its address modes to matter to a draw.
    device->SetTexture(0, texture);
    for (DWORD mode = D3DTADDRESS_WRAP; mode <= 6; ++mode) {
        const bool inCaps = (caps.TextureAddressCaps & (1u << (mode - 1)));
        // Each coordinate is tried alone and put back to WRAP, so one bad mode is not carried over
        // into the check of the next. W is checked too, even though the texture is flat.
        for (D3DSAMPLERSTATETYPE which : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW}) {
            device->SetSamplerState(0, which, mode);
            EXPECT_EQ(validate(), inCaps ? D3D_OK : D3DERR_CONFLICTINGRENDERSTATE) << "mode " << mode << " in " << which;
            device->SetSamplerState(0, which, D3DTADDRESS_WRAP);
        }
    }
    EXPECT_FALSE(caps.TextureAddressCaps & (1u << (D3DTADDRESS_MIRRORONCE - 1)));
    device->SetTexture(0, nullptr);
    texture->Release();
}

// Draws a red 2 x 2 texture with coordinates reaching one full texture beyond each edge, then
// reads one pixel inside and one outside to see that the outside takes the border colour.
TEST_F(CapsAndValidation, BorderAddressingShowsTheBorderColour)
{
    ASSERT_TRUE(caps.TextureAddressCaps & D3DPTADDRESSCAPS_BORDER);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    // All four texels are red, so the default filter cannot matter at the middle pixel that is
    // read back.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            static_cast<std::uint32_t*>(static_cast<void*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch))[x] = 0xFFFF0000;
    texture->UnlockRect(0);
    // Position with rhw and one pair of coordinates, in the order the FVF below names them, since
    // the corners are copied in raw.
    struct Vertex {
        float x, y, z, rhw, u, v;
    };
    // Texture coordinates -1..2: the texture sits in the middle third.
    const Vertex corners[4] = {{-0.5f, -0.5f, 0.5f, 1, -1, -1}, {299.5f, -0.5f, 0.5f, 1, 2, -1}, {-0.5f, 239.5f, 0.5f, 1, -1, 2},
        {299.5f, 239.5f, 0.5f, 1, 2, 2}};
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(corners), 0, D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, corners, sizeof(corners));
    vb->Unlock();
    // The vertices carry no diffuse colour, which Direct3D then takes as white, so the default
    // MODULATE stage shows the texture colour unchanged.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF00FF00);
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    const auto pixels = readBack();
    // The quad is 300 x 240 pixels. Pixel 150 gets u = -1 + 3 * 150.5 / 300 = 0.505, inside the
    // texture. Pixel 20 gets u = -0.795 and v = -1 + 3 * 20.5 / 240 = -0.744, outside in both
    // directions.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 150, 120), 0xFF0000)) << "inside the texture";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 20, 20), 0x00FF00)) << "the border";
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetTexture(0, nullptr);
    vb->Release();
    texture->Release();
}

TEST_F(CapsAndValidation, VertexBlendingUpToFourMatrices)
{
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 4u);
    EXPECT_EQ(caps.MaxVertexBlendMatrixIndex, 63u);
    // Three weights already mean four matrices, because the last weight is one minus the sum of
    // the others. Each count is tried with and without matrix indices, eight combinations in all.
    for (DWORD blend = D3DVBF_DISABLE; blend <= D3DVBF_3WEIGHTS; ++blend)
        for (BOOL indexed : {FALSE, TRUE}) {
            device->SetRenderState(D3DRS_VERTEXBLEND, blend);
            device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, indexed);
            EXPECT_EQ(validate(), D3D_OK) << blend << " weights, indexed " << indexed;
        }
    // Tweening and the no-weight mode are not drawn.
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_TWEENING);
    EXPECT_EQ(validate(), D3DERR_CONFLICTINGRENDERSTATE);
    // Indexed blending is still on from the last round of the loop, so the no-weight mode is
    // refused even where the indices could pick a matrix.
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_0WEIGHTS);
    EXPECT_EQ(validate(), D3DERR_CONFLICTINGRENDERSTATE);
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
    EXPECT_EQ(validate(), D3D_OK);
    // The state is valid at this point, so the refusal comes from the null pass count alone.
    EXPECT_EQ(device->ValidateDevice(nullptr), D3DERR_INVALIDCALL);
}

// Asks about each depth format in three ways, which have to agree: the format query, the match
// with the colour format, and a Reset that really creates the buffer.
TEST_F(CapsAndValidation, OnlyTheBackedDepthFormatsAreOffered)
{
    struct Case {
        D3DFORMAT format;
        bool backed;
        bool stencil;
    };
    // The backed formats come first. After a refused Reset the loop makes only queries and further
    // refused Resets, so nothing here draws on a device whose Reset failed.
    const Case cases[] = {
        {D3DFMT_D24S8, true, true}, {D3DFMT_D24X8, true, false}, {D3DFMT_D32, false, false}, {D3DFMT_D16, false, false},
        {D3DFMT_D16_LOCKABLE, false, false}, {D3DFMT_D15S1, false, false}, {D3DFMT_D24X4S4, false, false},
    };
    for (const Case& c : cases) {
        const HRESULT expected = c.backed ? D3D_OK : D3DERR_NOTAVAILABLE;
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, c.format), expected)
            << c.format;
        EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, c.format), expected) << c.format;
        D3DPRESENT_PARAMETERS p = defaultParameters();
        p.AutoDepthStencilFormat = c.format;
        ASSERT_EQ(device->Reset(&p), c.backed ? D3D_OK : D3DERR_INVALIDCALL) << c.format;
        if (!c.backed)
            continue;
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
        D3DSURFACE_DESC desc{};
        depth->GetDesc(&desc);
        // Released at once, because Direct3D 9 refuses a Reset while the application still holds a
        // reference to the depth surface.
        depth->Release();
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        // D24X8 has depth bits but no stencil bits, so clearing its stencil must be refused
        // although its depth clear works.
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), c.stencil ? D3D_OK : D3DERR_INVALIDCALL) << c.format;
    }
}

} // namespace

// The test seam edits the caps of devices created after it is installed,
// and only those; clearing it gives the plain caps back to the next device.
TEST_F(CapsAndValidation, CapsEditReachesTheNextDeviceOnly)
{
    // The edit turns the anisotropic filter round, whatever the driver has.
    constexpr DWORD anisotropic = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    // The fixture's device already exists here, so it must not see the edit. Flipping the bits
    // with XOR makes sure the edited caps differ from the plain ones on any driver.
    Brak::d3d9test::setCapsEdit([](D3DCAPS9& c) {
        c.TextureFilterCaps ^= anisotropic;
        c.MaxAnisotropy = 7;
    });
    D3DCAPS9 before{};
    ASSERT_EQ(device->GetDeviceCaps(&before), D3D_OK);
    EXPECT_EQ(std::memcmp(&before, &caps, sizeof caps), 0) << "a device made before the edit keeps its caps";

    D3DPRESENT_PARAMETERS p = defaultParameters();
    IDirect3DDevice9* edited = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &edited), D3D_OK);
    D3DCAPS9 got{}, fromD3d{};
    ASSERT_EQ(edited->GetDeviceCaps(&got), D3D_OK);
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &fromD3d), D3D_OK);
    // Within the mask the new bits are the complement of the old: a driver with both filters now
    // shows neither, and one with neither shows both.
    EXPECT_EQ(got.TextureFilterCaps & anisotropic, ~caps.TextureFilterCaps & anisotropic);
    EXPECT_TRUE(got.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) << "other bits stay";
    EXPECT_EQ(got.MaxAnisotropy, 7u);
    EXPECT_EQ(std::memcmp(&got, &fromD3d, sizeof got), 0) << "the adapter answers as its devices do";

    // Cleared: the next device has the plain caps, the edited one keeps its own.
    Brak::d3d9test::clearHooks();
    EXPECT_EQ(edited->Release(), 0u);
    // CreateDevice may write the actual sizes and counts back into the parameters, so they are
    // filled in afresh for the next device.
    p = defaultParameters();
    IDirect3DDevice9* plain = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &plain), D3D_OK);
    ASSERT_EQ(plain->GetDeviceCaps(&got), D3D_OK);
    EXPECT_EQ(std::memcmp(&got, &caps, sizeof caps), 0);
    EXPECT_EQ(plain->Release(), 0u);
}

// A software rasteriser filters anisotropically over the whole footprint
// of a pixel (seconds for a surface seen edge-on): it gets no anisotropic
// caps; another driver gets what GL offers, up to 16.
TEST(AnisotropyCaps, OnlyWhatTheDriverDoesAtAUsableCost)
{
    using Brak::d3d9::usableAnisotropy;
    // The rows fix the rules by example. Letter case does not matter, and "LLVM" inside a hardware
    // driver's name must not count as software. A GL maximum of 32 is cut to 16, 4 stays 4, and 0
    // becomes 1, which means no anisotropy. A null renderer name is accepted and treated as
    // hardware.
    const struct {
        const char* renderer;
        int glMaximum;
        DWORD caps;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.7, 256 bits)", 16, 1},
        {"softpipe", 16, 1},
        {"LLVMPIPE", 8, 1},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 16, 16},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7)", 16, 16},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", 32, 16},
        {"virgl", 4, 4},
        {"a driver without the extension", 0, 1},
        {"a driver that offers one", 1, 1},
        {nullptr, 16, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usableAnisotropy(c.renderer, c.glMaximum), c.caps) << (c.renderer ? c.renderer : "(none)");
}

TEST_F(CapsAndValidation, AnisotropicFilterCapsFollowTheDriver)
{
    const Brak::d3d9::AdapterFacts& facts = Brak::d3d9::adapterFacts();
    ASSERT_FALSE(facts.renderer.empty());
    const bool software = Brak::d3d9::isSoftwareRasteriser(facts.renderer.c_str());
    constexpr DWORD anisotropic = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    const bool claimed = caps.MaxAnisotropy > 1;
    // The expectation is worked out again from the adapter facts: 1 for software, else the GL
    // maximum held between 1 and 16.
    if (software)
        EXPECT_EQ(caps.MaxAnisotropy, 1u) << facts.renderer;
    else
        EXPECT_EQ(caps.MaxAnisotropy, DWORD(std::clamp(facts.glMaxAnisotropy, 1, 16))) << facts.renderer;
    // The filter bits, the raster bit and the degree agree; volumes never.
    EXPECT_EQ((caps.TextureFilterCaps & anisotropic) == anisotropic, claimed);
    // Together with the line above this rules out a half-set pair. With only the minification bit
    // set, the line above would need claimed to be false and this one would need it to be true.
    EXPECT_EQ((caps.TextureFilterCaps & anisotropic) == 0, !claimed);
    EXPECT_EQ((caps.CubeTextureFilterCaps & anisotropic) == anisotropic, claimed);
    EXPECT_EQ((caps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) != 0, claimed);
    EXPECT_EQ(caps.VolumeTextureFilterCaps & anisotropic, 0u);
    EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR);
    EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR);
    EXPECT_EQ(validate(), D3D_OK);
}

namespace {

// Draws a textured triangle on stage 0 with an anisotropic sampler asking
// for 16 and answers what GL was given.
float anisotropyDrawnWith(IDirect3DDevice9* dev)
{
    IDirect3DTexture9* texture = nullptr;
    // The texels are never written, since only the sampler setting is read back and not the
    // picture. Level count 0 gives the full mip chain.
    EXPECT_EQ(dev->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    dev->SetTexture(0, texture);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    // Asking for the largest degree means that any smaller answer must come from the limits of the
    // device.
    dev->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 16);
    struct Vertex {
        float x, y, z, rhw, u, v;
    } tri[] = {{0, 0, 0.5f, 1, 0, 0}, {8, 0, 0.5f, 1, 1, 0}, {0, 8, 0.5f, 1, 0, 1}};
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(dev->CreateVertexBuffer(sizeof(tri), 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, tri, sizeof(tri));
    vb->Unlock();
    dev->SetFVF(fvf);
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    // Everything is unbound and released here, because callers go on to expect that releasing an
    // edited device leaves a count of zero.
    dev->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    dev->SetTexture(0, nullptr);
    texture->Release();
    return Brak::d3d9test::getSamplerAnisotropy(dev, 0);
}

} // namespace

// A sampler never gets more anisotropy than the caps claim: none without
// the anisotropic filter caps, at most MaxAnisotropy with them.
TEST_F(CapsAndValidation, SamplersGetNoMoreAnisotropyThanTheCapsClaim)
{
    EXPECT_EQ(anisotropyDrawnWith(device), caps.MaxAnisotropy > 1 ? float(caps.MaxAnisotropy) : 1.0f);

    constexpr DWORD anisotropic = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    // The first case leaves a degree of 16 but removes the filter bits, so the degree alone must
    // not be enough. The second sets the bits with a degree of 2, so the requested 16 must come
    // down to 2. Both edits force their values, whatever the driver offers.
    const struct {
        const char* what;
        std::function<void(D3DCAPS9&)> edit;
        float expected;
    } cases[] = {
        {"no anisotropic filter, a degree left", [&](D3DCAPS9& c) { c.TextureFilterCaps &= ~anisotropic; c.MaxAnisotropy = 16; }, 1.0f},
        {"the filter with a degree of 2", [&](D3DCAPS9& c) { c.TextureFilterCaps |= anisotropic; c.MaxAnisotropy = 2; }, 2.0f},
    };
    for (const auto& c : cases) {
        Brak::d3d9test::setCapsEdit(c.edit);
        D3DPRESENT_PARAMETERS p = defaultParameters();
        IDirect3DDevice9* edited = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &edited), D3D_OK);
        // Cleared straight after creation, so the edit reaches this one device, which has to keep
        // its edited caps for the draw that follows.
        Brak::d3d9test::clearHooks();
        EXPECT_EQ(anisotropyDrawnWith(edited), c.expected) << c.what;
        EXPECT_EQ(edited->Release(), 0u);
    }
}
