/*
 * Keeps a picture in one or more managed textures and draws them as a grid of quads.
 * onCreateDevice checks the data, has buildTiles make the textures and vertices, then has
 * fillTiles write the pixels through fillSurface, which a subclass such as JPSDLayerImage
 * supplies. draw shows the tiles inside a material pass begun by its caller, and onDestroyDevice
 * releases them. These steps share tiles, vertexBuffer and filled; fillTiles does nothing until
 * buildTiles has made a tile list.
 */
#include "engine/ui/image/PictureSheetImage.h"

#include "engine/render/core/DirectXException.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3dx9/D3DXTex.h"

#include <algorithm>
#include <cassert>

namespace Brak {

namespace {

bool isBlockCompressed(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// Tiles along one side: neighbours overlap by 2 pixels.
std::int32_t tileCount(std::int32_t size, std::int32_t tile)
{
    // With 64-pixel tiles, 126 pixels need (126 - 3) / 62 + 1 = 2 tiles, starting at 0 and 62; 127
    // pixels need 3. Sizes up to 2 are answered apart, since a tile of 2 would divide by zero.
    return size <= 2 ? 1 : (size - 3) / (tile - 2) + 1;
}

// GetSurfaceLevel already adds a reference, so the smart pointer takes it over without another
// AddRef. A texture that could not be created is reported here, as a null pointer.
_com_ptr_t<IDirect3DSurface9> levelZero(IDirect3DTexture9* texture)
{
    IDirect3DSurface9* surface = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &surface)) || !surface)
        raiseComError(E_POINTER);
    return _com_ptr_t<IDirect3DSurface9>(surface, false);
}

} // namespace

void checkTextureSize(IDirect3DDevice9* device, UINT& width, UINT& height, D3DFORMAT& format)
{
    const UINT askedWidth = width, askedHeight = height;
    D3DFORMAT granted = format;
    D3DXCheckTextureRequirements(device, &width, &height, nullptr, 0, &granted, D3DPOOL_MANAGED);
    // A1R5G5B5 has a single alpha bit, which would lose partial transparency, so A4R4G4B4 is tried
    // instead. The asked size is restored first because the first check may have changed it.
    if (format == D3DFMT_A8R8G8B8 && granted == D3DFMT_A1R5G5B5) {
        width = askedWidth;
        height = askedHeight;
        granted = D3DFMT_A4R4G4B4;
        D3DXCheckTextureRequirements(device, &width, &height, nullptr, 0, &granted, D3DPOOL_MANAGED);
    }
    format = granted;
}

// Tiles, vertex buffer and filled flag are not copied; the copy has to build its own.
JPictureSheetImage::JPictureSheetImage(const JPictureSheetImage& source, CloneMap* cloneMap)
    : JNodeComponent(source, cloneMap), ID3DDeviceNotify(), requestedFormat(source.requestedFormat),
      width(source.width), height(source.height), rect(source.rect)
{
}

JPictureSheetImage::~JPictureSheetImage() = default;

void JPictureSheetImage::validate()
{
    // Without a device, what its textures would refuse is refused now.
    if (!getDevice() && width > 0 && height > 0)
        checkData();
    registerDeviceNotify(this, 0);
}

void JPictureSheetImage::invalidate()
{
    unregisterDeviceNotify(this, 0);
    JNodeComponent::invalidate();
}

void JPictureSheetImage::onCreateDevice()
{
    if (width <= 0 || height <= 0)
        return;
    // Comes first so that unusable data is reported before any device resource is made.
    checkData();
    buildTiles(requireDevice());
    fillTiles();
}

void JPictureSheetImage::buildTiles(IDirect3DDevice9& device)
{
    UINT grantedWidth = UINT(width), grantedHeight = UINT(height);
    D3DFORMAT format = D3DFORMAT(requestedFormat);
    // Asks for the whole picture; what the device grants becomes the tile size, so a picture
    // within its limits gets a single tile.
    checkTextureSize(&device, grantedWidth, grantedHeight, format);
    tileWidth = std::int32_t(grantedWidth);
    tileHeight = std::int32_t(grantedHeight);
    grantedFormat = std::int32_t(format);
    // The device grants at least 64 pixels a side; 2 or less would leave
    // tiles that advance by nothing.
    assert((width <= 2 || tileWidth > 2) && (height <= 2 || tileHeight > 2));
    if ((width > 2 && tileWidth <= 2) || (height > 2 && tileHeight <= 2))
        return;
    const std::int32_t nx = tileCount(width, tileWidth), ny = tileCount(height, tileHeight);

    D3DCAPS9 caps{};
    device.GetDeviceCaps(&caps);
    const bool anySize = !(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
    const bool conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && !isBlockCompressed(format);
    const bool squareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;

    IDirect3DVertexBuffer9* buffer = nullptr;
    device.CreateVertexBuffer(UINT(nx * ny) * 4 * sizeof(CVertex), D3DUSAGE_WRITEONLY, kVertexFormat, D3DPOOL_MANAGED,
        &buffer, nullptr);
    vertexBuffer.Attach(buffer);
    CVertex* vertices = nullptr;
    if (vertexBuffer)
        vertexBuffer->Lock(0, 0, reinterpret_cast<void**>(&vertices), 0);

    // Vertices are in units of rect, not pixels: 200 pixels over a rect 100 wide give a scale of
    // 0.5.
    const float scaleX = (rect.right - rect.left) / float(width);
    const float scaleY = (rect.bottom - rect.top) / float(height);
    tiles.assign(std::size_t(nx) * std::size_t(ny), CTile{});
    std::int32_t k = 0;
    for (std::int32_t ix = 0; ix < nx; ++ix) {
        for (std::int32_t iy = 0; iy < ny; ++iy, ++k) {
            // Tiles are stored row by row but visited column by column, so firstVertex ties the
            // two orders together. In a grid 3 wide and 2 high, ix = 1, iy = 0 is tiles[1] with k
            // = 2 and first vertex 8.
            CTile& tile = tiles[std::size_t(iy) * std::size_t(nx) + std::size_t(ix)];
            tile.firstVertex = 4 * k;
            tile.x0 = (tileWidth - 2) * ix;
            tile.y0 = (tileHeight - 2) * iy;
            // Each tile asks for all that remains of the picture, and the check cuts it to the
            // device's limit. At width 3000 with 2048-pixel tiles, the second starts at 2046 and
            // asks for 954.
            const UINT askedWidth = UINT(width - tile.x0), askedHeight = UINT(height - tile.y0);
            UINT w = askedWidth, h = askedHeight;
            D3DXCheckTextureRequirements(&device, &w, &h, nullptr, 0, nullptr, D3DPOOL_MANAGED);
            // Undoes rounding up where the device can take the exact size; a square-only device
            // then needs both sides raised to the larger.
            if (anySize || conditional) {
                w = std::min(w, askedWidth);
                h = std::min(h, askedHeight);
                if (squareOnly)
                    w = h = std::max(w, h);
            }
            IDirect3DTexture9* texture = nullptr;
            device.CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr);
            tile.texture.Attach(texture);
            tile.textureWidth = std::int32_t(w);
            tile.textureHeight = std::int32_t(h);
            // The part of the texture that holds picture pixels: 954 of 1024 when the width was
            // rounded up to a power of two.
            tile.coveredWidth = std::int32_t(std::min(askedWidth, w));
            tile.coveredHeight = std::int32_t(std::min(askedHeight, h));
            if (!vertices)
                continue;

            const bool lastColumn = ix == nx - 1, lastRow = iy == ny - 1;
            // An inner quad ends where the next one starts, so quads meet without overlapping.
            const std::int32_t xe = lastColumn ? width : tile.x0 + tileWidth - 2;
            const std::int32_t ye = lastRow ? height : tile.y0 + tileHeight - 2;
            const float left = rect.left + float(tile.x0) * scaleX + kQuadShiftX;
            const float right = rect.left + float(xe) * scaleX + kQuadShiftX;
            const float top = rect.top + float(tile.y0) * scaleY + kQuadShiftY;
            const float bottom = rect.top + float(ye) * scaleY + kQuadShiftY;
            // The two sides of a seam name the same picture column: a 2048 tile at 0 ends at texel
            // 2047, and its neighbour at 2046 begins at texel 1, also column 2047. The spare
            // column on either side gives texture filtering real neighbours.
            const float u0 = float(ix > 0 ? 1 : 0) / float(w);
            const float u1 = float(lastColumn ? tile.coveredWidth : tile.coveredWidth - 1) / float(w);
            const float v0 = float(iy > 0 ? 1 : 0) / float(h);
            const float v1 = float(lastRow ? tile.coveredHeight : tile.coveredHeight - 1) / float(h);
            CVertex* quad = vertices + 4 * k;
            quad[0] = {left, top, 0, u0, v0};
            quad[1] = {right, top, 0, u1, v0};
            quad[2] = {right, bottom, 0, u1, v1};
            quad[3] = {left, bottom, 0, u0, v1};
        }
    }
    if (vertices)
        vertexBuffer->Unlock();
}

void JPictureSheetImage::fillTiles()
{
    ensureValid();
    if (filled || tiles.empty())
        return;
    // A lone texture in the requested format is written directly. Otherwise the picture is first
    // made whole in a scratch surface, which is not bound by the device's size and format limits,
    // then cut up and converted.
    if (tiles.size() == 1 && grantedFormat == requestedFormat) {
        fillSurface(levelZero(tiles[0].texture));
    } else {
        IDirect3DSurface9* created = nullptr;
        requireDevice().CreateOffscreenPlainSurface(UINT(width), UINT(height), D3DFORMAT(requestedFormat),
            D3DPOOL_SCRATCH, &created, nullptr);
        if (!created)
            raiseComError(E_POINTER);
        const _com_ptr_t<IDirect3DSurface9> scratch(created, false);
        fillSurface(scratch);
        for (const CTile& tile : tiles) {
            const _com_ptr_t<IDirect3DSurface9> level = levelZero(tile.texture);
            // Neighbouring source rectangles share two columns or rows. Source and target sizes
            // are equal, so nothing is scaled.
            const RECT from{tile.x0, tile.y0, tile.x0 + tile.coveredWidth, tile.y0 + tile.coveredHeight};
            const RECT to{0, 0, tile.coveredWidth, tile.coveredHeight};
            D3DXLoadSurfaceFromSurface(level, nullptr, &to, scratch, nullptr, &from, D3DX_FILTER_NONE, 0);
        }
    }
    // Set last, so that leaving through raiseComError does not mark the tiles as filled.
    filled = true;
}

void JPictureSheetImage::draw(JMaterial2& material, JMaterial2::JExternalSemantic* binding)
{
    ensureValid();
    if (tiles.empty() || !vertexBuffer)
        return;
    IDirect3DDevice9& device = requireDevice();
    device.SetFVF(kVertexFormat);
    device.SetStreamSource(0, vertexBuffer, 0, sizeof(CVertex));
    beginScene();
    JMaterial2::EffectValue* effect = material.getEffect();
    ID3DXEffect* fx = effect ? effect->getValue().GetInterfacePtr() : nullptr;
    D3DXHANDLE texture = nullptr;
    for (const CTile& tile : tiles) {
        material.bindSemantics();
        // Set after bindSemantics, so the tile's texture has the last word on this parameter.
        texture = binding ? binding->getHandle() : nullptr;
        if (fx && texture)
            fx->SetTexture(texture, tile.texture);
        // Within an active effect pass, a changed parameter reaches the device only through
        // CommitChanges; without it, tiles would not get their own textures.
        if (fx)
            fx->CommitChanges();
        // The four corners were written in order around the quad, so a fan of two triangles covers
        // it.
        device.DrawPrimitive(D3DPT_TRIANGLEFAN, UINT(tile.firstVertex), 2);
    }
    // Neither the effect nor the device keeps a tile or the buffer alive (a
    // bound buffer would keep the device alive).
    if (fx && texture)
        fx->SetTexture(texture, nullptr);
    device.SetStreamSource(0, nullptr, 0, 0);
}

void JPictureSheetImage::onDestroyDevice()
{
    tiles.clear();
    vertexBuffer = nullptr;
    if (filled) {
        filled = false;
        // Calls the base version because this class's own invalidate would also unregister the
        // image from device notices.
        JNodeComponent::invalidate();
    }
}

} // namespace Brak
