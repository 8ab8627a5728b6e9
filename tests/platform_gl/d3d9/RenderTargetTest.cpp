// Render targets, depth surfaces and cube textures on the headless device,
// and the environment-map renderer's 2D layouts.
#include "DeviceFixture.h"

#include "platform/d3dx9/D3DXRenderToEnvMap.h"
#include "platform/d3dx9/D3DXTex.h"

#include <cstring>

using testsupport::colourNear;

namespace {

// Indexed by D3DCUBEMAP_FACES: +x red, -x green, +y white, -y magenta, +z blue, -z yellow. No two
// are alike, so a swapped or mirrored face shows up as a wrong colour.
constexpr D3DCOLOR kFaceColours[6] = {0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};

// The member order has to match the XYZRHW and DIFFUSE format that drawRectangle sets.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

class RenderTargets : public testsupport::DeviceFixture {
protected:
    // A pretransformed rectangle in colour, covering pixels left..right-1.
    void drawRectangle(float left, float top, float right, float bottom, D3DCOLOR colour)
    {
        // Shifting by half a pixel puts the edges between pixel centres: 0 to 8 becomes -0.5 to
        // 7.5, which holds the centres 0 to 7. The result then doesn't depend on the rule for
        // edges through centres.
        const ScreenVertex v[4] = {{left - 0.5f, top - 0.5f, 0.5f, 1, colour}, {right - 0.5f, top - 0.5f, 0.5f, 1, colour},
            {left - 0.5f, bottom - 0.5f, 0.5f, 1, colour}, {right - 0.5f, bottom - 0.5f, 0.5f, 1, colour}};
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(v), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, v, sizeof(v));
        vb->Unlock();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        // The caller must have a scene open and the wanted target set; unlike the buffer and
        // vertex format, neither is handled here.
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    // Works for formats of four bytes a texel. Rows are Pitch bytes apart, which may be more than
    // x * 4 suggests, and x and y are not checked against the size.
    static std::uint32_t texelOf(const D3DLOCKED_RECT& locked, UINT x, UINT y)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, static_cast<const BYTE*>(locked.pBits) + y * UINT(locked.Pitch) + x * 4, 4);
        return v;
    }

    // Locks and unlocks level 0 for every texel read. The lock is checked with EXPECT because
    // ASSERT can't be used in a function that returns a value. On a render target this read is
    // also what brings the picture back from GL.
    std::uint32_t texel(IDirect3DTexture9* texture, UINT x, UINT y)
    {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const std::uint32_t v = texelOf(locked, x, y);
        texture->UnlockRect(0);
        return v;
    }

    // Compares the interface pointers, so it relies on the device handing out the same object for
    // the same surface. Both getters add a reference, and both are dropped here to keep later
    // Reset calls from being refused.
    bool isBackBufferTarget()
    {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* back = nullptr;
        device->GetRenderTarget(0, &target);
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        const bool same = target == back;
        target->Release();
        back->Release();
        return same;
    }
};

} // namespace

TEST_F(RenderTargets, ATextureDrawnIntoIsReadBackAndSampledAndTheBackBufferComesBack)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 16u) << "the viewport becomes the whole target";
    EXPECT_EQ(viewport.Height, 8u);
    EXPECT_FALSE(isBackBufferTarget());

    device->BeginScene();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    // Red covers columns 0 to 7 of 16 and the clear's blue is left in 8 to 15. Columns 7 and 8
    // below are the two sides of that edge, and rows 0 and 7 the outermost ones.
    drawRectangle(0, 0, 8, 8, 0xFFFF0000);
    device->EndScene();

    // The left half red, the right half the clear colour, edges exact.
    for (UINT y : {0u, 7u}) {
        EXPECT_TRUE(colourNear(texel(texture, 0, y), 0xFFFF0000));
        EXPECT_TRUE(colourNear(texel(texture, 7, y), 0xFFFF0000));
        EXPECT_TRUE(colourNear(texel(texture, 8, y), 0xFF0000FF));
        EXPECT_TRUE(colourNear(texel(texture, 15, y), 0xFF0000FF));
    }

    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // The texture has to stop being the target before it is bound for sampling, since reading from
    // the surface being drawn to has no defined result.
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    back->Release();
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, kWidth);
    EXPECT_TRUE(isBackBufferTarget());

    // Drawing into the back buffer with the texture: its picture shows.
    struct TexturedVertex {
        float x, y, z, rhw, u, v;
    };
    // The quad runs from -0.5 to 319.5 and -0.5 to 239.5, so pixel centres fall evenly across the
    // texture: pixel 10 samples at 10.5 / 320 * 16 = 0.525, in texel 0, and pixel 310 at 15.5, in
    // texel 15.
    const float w = float(kWidth) - 0.5f, h = float(kHeight) - 0.5f;
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {w, -0.5f, 0.5f, 1, 1, 0}, {-0.5f, h, 0.5f, 1, 0, 1}, {w, h, 0.5f, 1, 1, 1}};
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, quad, sizeof(quad));
    vb->Unlock();
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetStreamSource(0, vb, 0, sizeof(TexturedVertex));
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    device->EndScene();
    // The device's own references to the buffer and texture are dropped first, so that nothing
    // stays bound once the test lets them go.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetTexture(0, nullptr);
    vb->Release();
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 10, 120), 0xFFFF0000));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 310, 120), 0xFF0000FF));

    level->Release();
    texture->Release();
}

TEST_F(RenderTargets, ATargetKeepsNoCpuCopyUntilItIsRead)
{
    IDirect3DTexture9* unread = nullptr;
    IDirect3DTexture9* drawn = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &unread, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &drawn, nullptr), D3D_OK);
    // A new target starts without a CPU copy; one texture is then drawn into and the other left
    // alone until the end.
    EXPECT_TRUE(Brak::d3d9test::isCpuCopyReleased(unread));
    EXPECT_TRUE(Brak::d3d9test::isCpuCopyReleased(drawn));

    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(drawn->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
    device->BeginScene();
    drawRectangle(0, 0, 16, 8, 0xFF00FF00);
    device->EndScene();
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // The target is switched away before the check, so the check covers leaving the target as well
    // as drawing into it: neither may fetch the pixels.
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    back->Release();
    level->Release();
    EXPECT_TRUE(Brak::d3d9test::isCpuCopyReleased(drawn)) << "drawing stays in GL";

    // The lock inside texel is the first CPU access to this texture, and so the point where the
    // copy must appear with the drawn green in it.
    EXPECT_TRUE(colourNear(texel(drawn, 3, 3), 0xFF00FF00));
    EXPECT_TRUE(colourNear(texel(drawn, 15, 7), 0xFF00FF00));
    EXPECT_FALSE(Brak::d3d9test::isCpuCopyReleased(drawn)) << "a read makes the copy";
    // An exact comparison, alpha included, because this format stores alpha and the texture was
    // not cleared.
    EXPECT_EQ(texel(unread, 5, 5), 0u) << "a target never drawn into reads as zeros";
    unread->Release();
    drawn->Release();
}

TEST_F(RenderTargets, RulesForTargetsAndDepthSurfaces)
{
    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    IDirect3DSurface9* plainLevel = nullptr;
    plain->GetSurfaceLevel(0, &plainLevel);
    IDirect3DTexture9* texture = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    IDirect3DSurface9* depth = nullptr;

    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(1, plainLevel), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(0, plainLevel), D3DERR_INVALIDCALL) << "not made as a render target";
    // A render target outside the DEFAULT pool is an invalid combination, while the compressed
    // format in the next call is merely unsupported; hence the two different error codes.
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT, &texture, nullptr),
        D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device->CreateCubeTexture(0, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateDepthStencilSurface(8, 8, D3DFMT_D32, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetDepthStencilSurface(plainLevel), D3DERR_INVALIDCALL);

    // The switch is global and lasts until it is turned off. It affects render targets alone: the
    // cube created without that usage still succeeds while it is on.
    Brak::d3d9test::setRenderTargetCreationFails(true);
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3DERR_NOTAVAILABLE);
    EXPECT_EQ(D3DXCreateCubeTexture(device, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &cube),
        D3DERR_NOTAVAILABLE);
    // This cube lives in the DEFAULT pool on purpose: it is one of the objects that make Reset
    // refuse further down.
    ASSERT_EQ(D3DXCreateCubeTexture(device, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &cube), D3D_OK);
    Brak::d3d9test::setRenderTargetCreationFails(false);

    // A D16 surface: depth without stencil; without one, no depth clear.
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr), D3D_OK);
    D3DSURFACE_DESC desc{};
    depth->GetDesc(&desc);
    EXPECT_EQ(desc.Usage, D3DUSAGE_DEPTHSTENCIL);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    // D16 has no stencil bits, so asking to clear stencil is an error even though the depth clear
    // just before succeeds.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface9* none = nullptr;
    // With no depth surface set, the getter reports D3DERR_NOTFOUND, and none gets a surface only
    // after the Reset below.
    EXPECT_EQ(device->GetDepthStencilSurface(&none), D3DERR_NOTFOUND);

    // Reset puts the back buffer and the device's depth buffer back; it
    // still refuses while the caller holds a DEFAULT-pool object.
    IDirect3DSurface9* face = nullptr;
    // The face surface is a reference of its own, so it is released before Reset is tried, leaving
    // depth and cube as the objects that block it.
    cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &face);
    EXPECT_EQ(device->SetRenderTarget(0, face), D3DERR_INVALIDCALL) << "a plain cube is no render target";
    face->Release();
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
    depth->Release();
    cube->Release();
    // The managed texture and its surface are still held here, and Reset must succeed all the
    // same: only DEFAULT-pool objects stand in its way.
    EXPECT_EQ(device->Reset(&params), D3D_OK);
    // The depth surface was set to null above, so getting one now shows that Reset restored the
    // device's own.
    ASSERT_EQ(device->GetDepthStencilSurface(&none), D3D_OK);
    none->Release();
    EXPECT_TRUE(isBackBufferTarget());

    plainLevel->Release();
    plain->Release();
}

TEST_F(RenderTargets, ACubeTextureIsSampledByDirection)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(device, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8), D3D_OK);
    // Every texel of a face gets the same colour, so the later check tests which face is chosen,
    // not where on it the sample falls.
    for (DWORD f = 0; f < 6; ++f) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 4; ++x)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * UINT(locked.Pitch) + x * 4, &kFaceColours[f], 4);
        cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }

    // Six screen strips, each with one face's direction as its coordinate.
    struct Vertex {
        float x, y, z, rhw, u, v, w;
    };
    // The component of largest magnitude picks the face, and its sign the side: (0.1, 0.2, 1) goes
    // to +z. The others are small, which keeps the sample well away from the face edges, and
    // non-zero, so the direction isn't exactly on an axis.
    const float dirs[6][3] = {{1, 0.1f, 0.2f}, {-1, 0.2f, 0.1f}, {0.1f, 1, 0.2f}, {0.2f, -1, 0.1f}, {0.1f, 0.2f, 1}, {0.2f, 0.1f, -1}};
    std::vector<Vertex> vertices;
    for (int f = 0; f < 6; ++f) {
        const float x0 = float(f) * 40.0f, x1 = x0 + 40.0f;
        const float* d = dirs[f];
        // Six corners make two triangles, and all six carry the same direction, so each strip
        // should be one flat colour.
        for (auto [x, y] : {std::pair{x0, 0.0f}, {x1, 0.0f}, {x0, 40.0f}, {x1, 0.0f}, {x1, 40.0f}, {x0, 40.0f}})
            vertices.push_back({x - 0.5f, y - 0.5f, 0.5f, 1, d[0], d[1], d[2]});
    }
    IDirect3DVertexBuffer9* vb = nullptr;
    // Texture coordinates have two components unless told otherwise; this flag gives set 0 three,
    // which makes the format match the seven floats of Vertex.
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);
    ASSERT_EQ(device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
    vb->Unlock();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, cube);
    // The stage passes the texture colour through alone, so no diffuse colour is needed in the
    // vertices.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetFVF(fvf);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->BeginScene();
    // Six strips of two triangles make 12, drawn from 36 vertices.
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 12), D3D_OK);
    device->EndScene();
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetTexture(0, nullptr);
    vb->Release();
    const auto pixels = readBack();
    // Samples the middle of each 40-pixel strip: face 5 is read at x = 220.
    for (int f = 0; f < 6; ++f)
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(f) * 40 + 20, 20), kFaceColours[f])) << "face " << f;
    cube->Release();
}

TEST_F(RenderTargets, TheEnvMapRendererFillsHemisphereAndParabolicMapsAboutBothZs)
{
    ID3DXRenderToEnvMap* renderer = nullptr;
    ASSERT_EQ(D3DXCreateRenderToEnvMap(device, 16, 1, D3DFMT_X8R8G8B8, TRUE, D3DFMT_D16, &renderer), D3D_OK);
    // Face and End must both be refused before any Begin, and the refused Face must leave the back
    // buffer as the target.
    EXPECT_EQ(renderer->Face(D3DCUBEMAP_FACE_POSITIVE_X, 0), D3DERR_INVALIDCALL) << "no Begin";
    EXPECT_TRUE(isBackBufferTarget());
    EXPECT_EQ(renderer->End(0), D3DERR_INVALIDCALL);

    struct Case {
        bool parabolic;
    };
    // In each pass front is a render target and back a plain managed texture, so the renderer has
    // to fill both kinds.
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.parabolic ? "parabolic" : "hemisphere");
        IDirect3DTexture9* front = nullptr;
        IDirect3DTexture9* back = nullptr;
        ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &front, nullptr), D3D_OK);
        ASSERT_EQ(device->CreateTexture(32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &back, nullptr), D3D_OK);
        ASSERT_EQ(c.parabolic ? renderer->BeginParabolic(front, back) : renderer->BeginHemisphere(front, back), D3D_OK);
        // The faces are 16 texels wide, which the viewport shows, and clearing each one paints it
        // in its own colour. A texel of the finished map then tells which face its direction hits.
        for (DWORD f = 0; f < 6; ++f) {
            ASSERT_EQ(renderer->Face(D3DCUBEMAP_FACES(f), 0), D3D_OK);
            D3DVIEWPORT9 viewport{};
            device->GetViewport(&viewport);
            EXPECT_EQ(viewport.Width, 16u);
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kFaceColours[f], 1.0f, 0);
        }
        // The maps are read only after End, which also has to put back the target and viewport
        // that were set at Begin.
        ASSERT_EQ(renderer->End(0), D3D_OK);
        EXPECT_TRUE(isBackBufferTarget());
        D3DVIEWPORT9 viewport{};
        device->GetViewport(&viewport);
        EXPECT_EQ(viewport.Width, kWidth) << "the viewport of the Begin";

        // Centre: the axis; rims along +u and +v: +x and +y (-x and -y at
        // the first column and row).
        EXPECT_TRUE(colourNear(texel(front, 16, 16), kFaceColours[4]));
        EXPECT_TRUE(colourNear(texel(front, 31, 16), kFaceColours[0]));
        EXPECT_TRUE(colourNear(texel(front, 16, 31), kFaceColours[2]));
        EXPECT_TRUE(colourNear(texel(front, 0, 16), kFaceColours[1]));
        EXPECT_TRUE(colourNear(texel(front, 16, 0), kFaceColours[3]));
        // The back map looks along -z, so its centre is yellow, but its right rim is still +x: the
        // second map is not mirrored in u.
        EXPECT_TRUE(colourNear(texel(back, 16, 16), kFaceColours[5]));
        EXPECT_TRUE(colourNear(texel(back, 31, 16), kFaceColours[0]));
        front->Release();
        back->Release();
    }
    // The two layouts bend differently: halfway out (u = 0.5) the
    // hemisphere still looks along +z (z = 0.87 > x = 0.5), the paraboloid
    // already to the side (x = 0.8 > z = 0.6).
    IDirect3DTexture9* map = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &map, nullptr), D3D_OK);
    for (bool parabolic : {false, true}) {
        // The second map may be null when just one half is wanted.
        ASSERT_EQ(parabolic ? renderer->BeginParabolic(map, nullptr) : renderer->BeginHemisphere(map, nullptr), D3D_OK);
        for (DWORD f = 0; f < 6; ++f) {
            renderer->Face(D3DCUBEMAP_FACES(f), 0);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, kFaceColours[f], 1.0f, 0);
        }
        renderer->End(0);
        // The hemisphere has x = u and turns from +z to +x at u = 0.707; the paraboloid has x = 2u
        // / (1 + u * u) and turns at 0.414. Texel 22 is before both points, 28 after both, and 24
        // between them, so only 24 tells the layouts apart.
        EXPECT_TRUE(colourNear(texel(map, 22, 16), kFaceColours[4])) << parabolic; // u = 0.375
        EXPECT_TRUE(colourNear(texel(map, 24, 16), parabolic ? kFaceColours[0] : kFaceColours[4])) << parabolic;
        EXPECT_TRUE(colourNear(texel(map, 28, 16), kFaceColours[0])) << parabolic; // u = 0.75
    }
    map->Release();

    // Loss: the renderer lets its DEFAULT-pool objects go.
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
    // The order matters: Reset is refused while the renderer holds its surfaces, so it must let go
    // first, and OnResetDevice makes them again only once Reset has succeeded.
    renderer->OnLostDevice();
    EXPECT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(renderer->OnResetDevice(), D3D_OK);
    // A count of 0 shows that the test held the last reference, so nothing inside kept the
    // renderer alive.
    EXPECT_EQ(renderer->Release(), 0u);
}

TEST_F(RenderTargets, ACreationHookMakesTheEnvMapRendererFail)
{
    Brak::d3dx9test::setCreateRenderToEnvMapFails(true);
    // The pointer starts as a non-null dummy, not to be dereferenced, so the null check below
    // proves that the failing call writes its output.
    ID3DXRenderToEnvMap* renderer = reinterpret_cast<ID3DXRenderToEnvMap*>(1);
    EXPECT_EQ(D3DXCreateRenderToEnvMap(device, 16, 1, D3DFMT_X8R8G8B8, TRUE, D3DFMT_D16, &renderer), E_OUTOFMEMORY);
    EXPECT_EQ(renderer, nullptr);
    Brak::d3dx9test::setCreateRenderToEnvMapFails(false);
    // With the hook off again, a size of 0 must fail on its own account, and with a different code
    // from the forced failure.
    EXPECT_EQ(D3DXCreateRenderToEnvMap(device, 0, 1, D3DFMT_X8R8G8B8, TRUE, D3DFMT_D16, &renderer), D3DERR_INVALIDCALL);
}
