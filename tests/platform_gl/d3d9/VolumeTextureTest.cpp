// Volume textures: creation, level descriptions and box locks, sampling with
// three coordinates (and ADDRESSW), and loading from image files.
#include "DeviceFixture.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXTex.h"
#include "support/TextureFiles.h"

#include <cstring>
#include <string>
#include <vector>

using testsupport::colourNear;
namespace tf = testsupport::texturefiles;

namespace {

// Gives each depth slice its own solid colour and checks which colour comes back, so a wrong
// slice, pitch or third coordinate shows up as a wrong pixel. This table is the shared key:
// fillSlices writes it through a box lock, sliceColour feeds it to the image file builders, and
// the tests compare against it after a lock or after drawDepthRamp has drawn and read back the
// target. Textures must be filled or loaded before they are drawn, and the address mode for w must
// be set before the draw, since the helper leaves it alone.
const std::uint32_t kSlices[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};

// Adding the level shifts the colours from one mip to the next, so reading the wrong level is
// visible: slice 0 is red at level 0 but green at level 1. The modulo keeps any depth inside the
// table.
std::uint32_t sliceColour(unsigned, unsigned, unsigned z, unsigned level) { return kSlices[(z + level) % 4]; }

// The two helpers cover both directions: one writes texels through the lock, the other shows what
// the sampler makes of them.
class VolumeTextures : public testsupport::DeviceFixture {
protected:
    // Fills every slice of level 0 (A8R8G8B8) with its colour.
    void fillSlices(IDirect3DVolumeTexture9* texture)
    {
        D3DVOLUME_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        D3DLOCKED_BOX box{};
        // A failed ASSERT returns from this helper only; the calling test carries on after it.
        ASSERT_EQ(texture->LockBox(0, &box, nullptr, 0), D3D_OK);
        // Offsets are built from the pitches the lock reports, not from width and height, so
        // padded rows or slices would still be filled correctly. Depths above four repeat the
        // colours.
        for (UINT z = 0; z < desc.Depth; ++z)
            for (UINT y = 0; y < desc.Height; ++y)
                for (UINT x = 0; x < desc.Width; ++x)
                    std::memcpy(static_cast<BYTE*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4, &kSlices[z % 4], 4);
        ASSERT_EQ(texture->UnlockBox(0), D3D_OK);
    }

    // Draws the whole target with w running from w0 at the left edge to w1
    // at the right (u, v at the centre), and reads it back.
    std::vector<std::uint32_t> drawDepthRamp(IDirect3DBaseTexture9* texture, float w0, float w1)
    {
        // The member order must match the vertex format below: a position already in target pixels
        // with its rhw, then one set of three texture coordinates.
        struct Vertex {
            float x, y, z, rhw;
            float u, v, w;
        };
        // Direct3D 9 puts pixel centres on whole coordinates, so the quad is moved by half a pixel
        // to line its edges up with the pixel edges. Column x then samples w0 + (w1 - w0) * (x +
        // 0.5) / kWidth. With w from 0 to 2 over 320 columns, column 40 gets about 0.253, just
        // inside the second of four slices.
        const float r = float(kWidth), b = float(kHeight);
        const Vertex vertices[4] = {{-0.5f, -0.5f, 0.5f, 1, 0.5f, 0.5f, w0}, {r - 0.5f, -0.5f, 0.5f, 1, 0.5f, 0.5f, w1},
            {-0.5f, b - 0.5f, 0.5f, 1, 0.5f, 0.5f, w0}, {r - 0.5f, b - 0.5f, 0.5f, 1, 0.5f, 0.5f, w1}};
        // Without the size flag, coordinate set 0 would count as two floats and w would not be
        // part of the format.
        const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(sizeof(vertices), 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof(vertices));
        vb->Unlock();
        // The grey background matches none of the slice colours, so a pixel the quad misses cannot
        // pass for a sampled one.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, texture);
        device->SetFVF(fvf);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        // Buffer and texture are unbound before the release, so nothing made or passed in here
        // stays bound for the next draw.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetTexture(0, nullptr);
        vb->Release();
        return readBack();
    }
};

TEST_F(VolumeTextures, LevelsDescriptionsAndBoxLocks)
{
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP);
    EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_MIPVOLUMEMAP);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_DXT1), D3D_OK);
    // D3DOK_NOAUTOGEN is a success code: the format is usable, only without generated mips.
    // Creating a volume with that usage is still refused, as RefusedRequests checks.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_VOLUMETEXTURE,
                  D3DFMT_A8R8G8B8),
        D3DOK_NOAUTOGEN);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_VOLUMETEXTURE,
                  D3DFMT_A8R8G8B8),
        D3DERR_NOTAVAILABLE);

    // The pitches are tight. L8 at width 5 has rows of 5 bytes, not rounded up to 8, and slices of
    // 3 * 5 = 15. DXT1 at 8x8 has two 8-byte blocks per row, 16 bytes, and two block rows per
    // slice, 32 bytes.
    const struct {
        D3DFORMAT format;
        UINT w, h, d;
        UINT rowPitch, slicePitch;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 4, 2, 8, 16, 32},
        {D3DFMT_L8, 5, 3, 2, 5, 15},
        {D3DFMT_DXT1, 8, 8, 2, 16, 32}, // blocks slice by slice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        IDirect3DVolumeTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateVolumeTexture(c.w, c.h, c.d, 0, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        // The longest of the three sides sets the chain length, depth included. For 4x2x8, 8 >> 3
        // is still 1 and 8 >> 4 is 0, so the count stops at 4.
        UINT full = 1;
        while ((c.w >> full) || (c.h >> full) || (c.d >> full))
            ++full;
        ASSERT_EQ(texture->GetLevelCount(), full);
        for (UINT level : {0u, full - 1}) {
            D3DVOLUME_DESC desc{};
            ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
            EXPECT_EQ(desc.Format, c.format);
            EXPECT_EQ(desc.Type, D3DRTYPE_VOLUME);
            EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
            // Shorter sides run out first and stay at 1: level 3 of 4x2x8 is 1x1x1, though 4 >> 3
            // and 2 >> 3 are both 0.
            EXPECT_EQ(desc.Width, std::max(1u, c.w >> level));
            EXPECT_EQ(desc.Height, std::max(1u, c.h >> level));
            EXPECT_EQ(desc.Depth, std::max(1u, c.d >> level));
        }
        D3DVOLUME_DESC desc{};
        // Levels count from 0, so the level count itself is the first index out of range.
        EXPECT_EQ(texture->GetLevelDesc(full, &desc), D3DERR_INVALIDCALL);

        D3DLOCKED_BOX whole{}, part{};
        ASSERT_EQ(texture->LockBox(0, &whole, nullptr, 0), D3D_OK);
        EXPECT_EQ(whole.RowPitch, INT(c.rowPitch));
        EXPECT_EQ(whole.SlicePitch, INT(c.slicePitch));
        EXPECT_EQ(texture->LockBox(0, &part, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
        ASSERT_EQ(texture->UnlockBox(0), D3D_OK);
        EXPECT_EQ(texture->UnlockBox(0), D3DERR_INVALIDCALL) << "not locked";
        // A box starts at its front slice, top row (block row) and left texel (block).
        const bool blocks = c.format == D3DFMT_DXT1;
        // The members are left, top, right, bottom, front, back, with the last of each pair
        // exclusive. Starting at slice 1 needs a depth of at least 2, which each case has; DXT1
        // starts at 4 because a box must begin on a block edge.
        const D3DBOX box{blocks ? 4u : 1u, blocks ? 4u : 1u, c.w, c.h, 1, c.d};
        ASSERT_EQ(texture->LockBox(0, &part, &box, 0), D3D_OK);
        // One slice, one row and one texel or block in: 32 + 16 + 4 = 52 bytes for A8R8G8B8, 15 +
        // 5 + 1 = 21 for L8, 32 + 16 + 8 = 56 for DXT1. The comparison needs the level to keep its
        // address between the two locks.
        const std::ptrdiff_t expected = blocks ? c.slicePitch + c.rowPitch + 8 : c.slicePitch + c.rowPitch + whole.RowPitch / INT(c.w);
        EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), expected);
        texture->UnlockBox(0);
        // One reaches a slice past the end, one has front equal to back, and one starts inside a
        // block. A left edge of 1 is legal for uncompressed formats, so those test the first box
        // twice instead.
        const D3DBOX outside{0, 0, c.w, c.h, 0, c.d + 1}, empty{0, 0, c.w, c.h, 1, 1}, unaligned{1, 0, c.w, c.h, 0, 1};
        for (const D3DBOX* bad : {&outside, &empty, blocks ? &unaligned : &outside})
            EXPECT_EQ(texture->LockBox(0, &part, bad, 0), D3DERR_INVALIDCALL);

        // Its interfaces: a base texture, never a 2D one.
        IDirect3DBaseTexture9* base = nullptr;
        IDirect3DTexture9* flat = nullptr;
        ASSERT_EQ(texture->QueryInterface(IID_IDirect3DBaseTexture9, reinterpret_cast<void**>(&base)), S_OK);
        EXPECT_EQ(base->GetType(), D3DRTYPE_VOLUMETEXTURE);
        base->Release();
        EXPECT_EQ(texture->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&flat)), E_NOINTERFACE);
        EXPECT_EQ(flat, nullptr);
        texture->Release();
    }
}

TEST_F(VolumeTextures, RefusedRequests)
{
    // The last row has sides that are accepted one by one, but 2048 * 2048 * 2048 * 4 bytes is 32
    // GiB. That is 2 to the power 35, which would wrap to 0 in 32 bits, so the size must be worked
    // out in a wider type to be refused.
    const struct {
        const char* what;
        UINT w, h, d;
        DWORD usage;
        D3DFORMAT format;
        HRESULT result;
    } cases[] = {
        {"no depth", 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
        {"side above the extent", 4096, 4, 4, 0, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
        {"made mips", 4, 4, 4, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
        {"render target", 4, 4, 4, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
        {"unknown format", 4, 4, 4, 0, D3DFORMAT(12345), D3DERR_INVALIDCALL},
        {"more memory than a volume may take", 2048, 2048, 2048, 0, D3DFMT_A8R8G8B8, D3DERR_OUTOFVIDEOMEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null address that is never followed, so the null check below proves that
        // the failing call cleared the pointer.
        IDirect3DVolumeTexture9* texture = reinterpret_cast<IDirect3DVolumeTexture9*>(this);
        EXPECT_EQ(device->CreateVolumeTexture(c.w, c.h, c.d, 1, c.usage, c.format, D3DPOOL_MANAGED, &texture, nullptr), c.result);
        EXPECT_EQ(texture, nullptr);
    }
}

// w runs 0..2 across the target: slices in turn, then again (wrap) or the
// last one held (clamp).
TEST_F(VolumeTextures, SamplingFollowsTheThirdCoordinateAndAddressW)
{
    IDirect3DVolumeTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(2, 2, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    fillSlices(texture);
    for (DWORD mode : {DWORD(D3DTADDRESS_WRAP), DWORD(D3DTADDRESS_CLAMP)}) {
        SCOPED_TRACE(mode);
        device->SetSamplerState(0, D3DSAMP_ADDRESSW, mode);
        const auto pixels = drawDepthRamp(texture, 0.0f, 2.0f);
        // Each slice spans 40 columns; probe both edges of the target too.
        for (UINT column = 0; column < 8; ++column) {
            SCOPED_TRACE(column);
            // Column here means a strip one slice wide, 0.25 in w. Strip 5 covers w 1.25 to 1.5:
            // wrapping gives slice 1, clamping gives slice 3.
            const std::uint32_t expected = column < 4 || mode == D3DTADDRESS_WRAP ? kSlices[column % 4] : kSlices[3];
            // Probes two pixels inside each side of the strip, which pins the slice boundaries
            // while leaving room for rounding there.
            for (UINT x : {column * 40 + 2, column * 40 + 37})
                for (UINT y : {0u, kHeight - 1})
                    EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), expected)) << x << "," << y;
        }
    }
    DWORD passes = 0;
    EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);

    // A changed slice reaches the next draw; a 2D texture afterwards draws as 2D.
    D3DLOCKED_BOX box{};
    // Front 3 and back 4 select the last slice alone. The locked pointer already starts there, so
    // the loop adds no slice offset.
    const D3DBOX last{0, 0, 2, 2, 3, 4};
    ASSERT_EQ(texture->LockBox(0, &box, &last, 0), D3D_OK);
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 2; ++x)
            std::memcpy(static_cast<BYTE*>(box.pBits) + y * box.RowPitch + x * 4, &kSlices[1], 4);
    texture->UnlockBox(0);
    device->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    auto pixels = drawDepthRamp(texture, 0.0f, 2.0f);
    // The rightmost column has w near 2, which clamping holds at the last slice, the one just
    // rewritten.
    EXPECT_TRUE(colourNear(pixelAt(pixels, kWidth - 1, 0), kSlices[1]));
    IDirect3DTexture9* flat = nullptr;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flat, nullptr), D3D_OK);
    D3DLOCKED_RECT rect{};
    flat->LockRect(0, &rect, nullptr, 0);
    std::memcpy(rect.pBits, &kSlices[2], 4);
    flat->UnlockRect(0);
    // The same three-coordinate vertices are used, so a leftover volume binding or a w that still
    // mattered would change the colour between the two corners.
    pixels = drawDepthRamp(flat, 0.0f, 2.0f);
    EXPECT_TRUE(colourNear(pixelAt(pixels, 0, 0), kSlices[2]));
    EXPECT_TRUE(colourNear(pixelAt(pixels, kWidth - 1, kHeight - 1), kSlices[2]));
    flat->Release();
    texture->Release();
}

TEST_F(VolumeTextures, LoadedFromFiles)
{
    const std::string volume = tf::dds({.width = 4, .height = 4, .depth = 4, .mips = 3}, sliceColour);
    // A size of 0 or D3DX_DEFAULT takes the file's own side here, and a mip count of 0 or
    // D3DX_DEFAULT asks for the full chain. Point filtering from 4 slices to 8 doubles each slice,
    // and the chain 8, 4, 2, 1 gives four levels. The DXT1 file keeps its single stored level
    // through D3DX_FROM_FILE, while the 4x2 picture gets three levels from its longest side.
    const struct {
        const char* what;
        std::string file;
        UINT w, h, d, mips;
        D3DFORMAT format;
        DWORD filter;
        UINT madeW, madeH, madeD, madeLevels;
        D3DFORMAT made;
        std::vector<std::uint32_t> slices; // level 0, front to back
    } cases[] = {
        {"as stored", volume, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, D3DFMT_FROM_FILE, D3DX_DEFAULT, 4, 4,
            4, 3, D3DFMT_A8R8G8B8, {kSlices[0], kSlices[1], kSlices[2], kSlices[3]}},
        {"resampled, whole chain", volume, 2, 2, 8, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_FILTER_POINT, 2, 2, 8, 4,
            D3DFMT_A8R8G8B8,
            {kSlices[0], kSlices[0], kSlices[1], kSlices[1], kSlices[2], kSlices[2], kSlices[3], kSlices[3]}},
        {"compressed: described as DXT1", volume, 0, 0, 0, 0, D3DFMT_DXT1, D3DX_DEFAULT, 4, 4, 4, 3, D3DFMT_DXT1,
            {kSlices[0], kSlices[1], kSlices[2], kSlices[3]}},
        {"a DXT1 volume file", tf::dds({.width = 8, .height = 4, .depth = 2, .format = tf::DdsFormat::DXT1}, sliceColour),
            0, 0, 0, D3DX_FROM_FILE, D3DFMT_FROM_FILE, D3DX_DEFAULT, 8, 4, 2, 1, D3DFMT_DXT1, {kSlices[0], kSlices[1]}},
        {"a 2D file: one slice", tf::tga(4, 2, 24, sliceColour), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DX_DEFAULT, 4, 2, 1, 3,
            D3DFMT_R8G8B8, {kSlices[0]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DVolumeTexture9* texture = nullptr;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(device, c.file.data(), UINT(c.file.size()), c.w, c.h, c.d,
                      c.mips, 0, c.format, D3DPOOL_MANAGED, c.filter, D3DX_DEFAULT, 0, &info, nullptr, &texture),
            D3D_OK);
        EXPECT_EQ(texture->GetLevelCount(), c.madeLevels);
        D3DVOLUME_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.made);
        EXPECT_EQ(desc.Width, c.madeW);
        EXPECT_EQ(desc.Height, c.madeH);
        EXPECT_EQ(desc.Depth, c.madeD);
        // Level 0 as locked, decoded from the described format.
        D3DLOCKED_BOX box{};
        ASSERT_EQ(texture->LockBox(0, &box, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Holds one decoded slice and is reused for each, as the decoder takes a flat image.
        std::vector<std::uint32_t> slice(std::size_t(desc.Width) * desc.Height);
        for (UINT z = 0; z < desc.Depth; ++z) {
            SCOPED_TRACE(z);
            // Decoding by the described format lets one comparison serve the 32-bit, 24-bit and
            // DXT1 cases alike.
            ASSERT_TRUE(Brak::d3d9::decodeToArgb(desc.Format, static_cast<const BYTE*>(box.pBits) + z * box.SlicePitch,
                box.RowPitch, desc.Width, desc.Height, slice.data()));
            EXPECT_TRUE(colourNear(slice.front(), c.slices[z]));
            EXPECT_TRUE(colourNear(slice.back(), c.slices[z]));
        }
        texture->UnlockBox(0);
        // And as drawn: the middle of each slice.
        device->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        // With w from 0 to 1 each slice is shown once. A depth of 8 gives strips of 40 columns
        // probed at 20, 60 and so on, as far as possible from the neighbouring slices.
        const auto pixels = drawDepthRamp(texture, 0.0f, 1.0f);
        const UINT columns = kWidth / desc.Depth;
        for (UINT z = 0; z < desc.Depth; ++z)
            EXPECT_TRUE(colourNear(pixelAt(pixels, z * columns + columns / 2, kHeight / 2), c.slices[z])) << "slice " << z;
        texture->Release();
    }
}

TEST_F(VolumeTextures, TruncatedOrBrokenFilesMakeNoTexture)
{
    const std::string volume = tf::dds({.width = 4, .height = 4, .depth = 4}, sliceColour);
    // A DDS file opens with a 4-byte mark and a 124-byte header, so 100 bytes end inside the
    // header.
    const std::string shortData = tf::truncated(volume, 1), shortHeader = volume.substr(0, 100);
    D3DXIMAGE_INFO info{};
    // Short data is refused by the info already, as a short header is; and
    // neither makes a texture.
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(shortData.data(), UINT(shortData.size()), &info), D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(shortHeader.data(), UINT(shortHeader.size()), &info), D3DXERR_INVALIDDATA);
    for (const std::string* bytes : {&shortData, &shortHeader}) {
        // Non-null beforehand for the same reason as in RefusedRequests: the loader itself must
        // reset it on failure.
        IDirect3DVolumeTexture9* texture = reinterpret_cast<IDirect3DVolumeTexture9*>(this);
        EXPECT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(device, bytes->data(), UINT(bytes->size()), 0, 0, 0, 0, 0,
                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
            D3DXERR_INVALIDDATA);
        EXPECT_EQ(texture, nullptr);
    }
}

} // namespace
