// Brak::JPictureSheetImage: the picture a 2D sheet draws, a rectangle of
// pixels in the sheet's pixel space. Subclasses supply the pixels.
//
// On the device the image is one or more textures ("tiles") and a vertex
// buffer with one quad per tile. Validating registers the image in
// device-notify registry 0: each device builds the tiles (onCreateDevice)
// and fills them once; onDestroyDevice releases them and marks the image's
// dependents changed so that they rebuild. Tiles live in the managed pool
// and survive a lost device. Images wider or higher than the device grants
// are split into tiles that overlap by 2 pixels, so that bilinear filtering
// never samples across a seam.
#pragma once

#include "engine/core/scene/NodeComponent.h"
#include "engine/core/values/DeviceNotify.h"
#include "engine/render/material/Material2.h"
#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <vector>

namespace Brak {

class JPictureSheetImage : public JNodeComponent, public ID3DDeviceNotify {
public:
    // Direct3D format codes of the sheet textures.
    enum : std::int32_t { FormatA8R8G8B8 = 21, FormatX8R8G8B8 = 22 };

    struct CRect {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
    };

    // One texture of the image: its pixel origin in the image, its size and
    // the pixels of the image it holds.
    struct CTile {
        _com_ptr_t<IDirect3DTexture9> texture;
        std::int32_t firstVertex = 0;
        std::int32_t x0 = 0;
        std::int32_t y0 = 0;
        std::int32_t textureWidth = 0;
        std::int32_t textureHeight = 0;
        std::int32_t coveredWidth = 0;
        std::int32_t coveredHeight = 0;
    };

    // One vertex of a tile quad (FVF XYZ | TEX1).
    struct CVertex {
        float x, y, z, u, v;
    };
    static constexpr DWORD kVertexFormat = 0x102;

    JPictureSheetImage() = default;
    // Clone-map copy: format, size and rectangle (never device objects).
    JPictureSheetImage(const JPictureSheetImage& source, CloneMap* cloneMap);
    ~JPictureSheetImage() override;

    // Writes the image's width x height pixels, in the requested format,
    // into the top-left corner of surface.
    virtual void fillSurface(IDirect3DSurface9* surface) = 0;
    // Fills the tiles once per device (validating first when invalid):
    // straight into a single tile of the requested format, else through a
    // scratch surface copied into each tile. Raises E_POINTER for a missing
    // surface or tile texture.
    void fillTiles();
    // Draws every tile inside a pass of material (validating first when
    // invalid): each tile's texture goes to the effect parameter of binding
    // (none: the texture is left as it is), then the changes are committed
    // and the tile's quad drawn as a fan of 2 triangles.
    void draw(JMaterial2& material, JMaterial2::JExternalSemantic* binding);

    // Builds the tiles (nothing while width or height is 0), then fills them.
    void onCreateDevice() override;
    // Releases the tiles; a filled image marks its dependents changed.
    void onDestroyDevice() override;

    // True for images prepared for multiplication (the sheet draws them with
    // the multiply blend mode).
    virtual bool isMultiply() const { return false; }

    // The tile quads sit half a pixel left of and below the rectangle.
    static constexpr float kQuadShiftX = -0.5f;
    static constexpr float kQuadShiftY = 0.5f;
    // The rectangle the tile quads cover, in the sheet's pixel space.
    CRect drawnRect() const
    {
        return {rect.left + kQuadShiftX, rect.top + kQuadShiftY, rect.right + kQuadShiftX, rect.bottom + kQuadShiftY};
    }

    const std::vector<CTile>& getTiles() const { return tiles; }
    IDirect3DVertexBuffer9* getVertexBuffer() const { return vertexBuffer.GetInterfacePtr(); }
    bool isFilled() const { return filled; }

    std::int32_t requestedFormat = FormatX8R8G8B8;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CRect rect;
    // The texture size and format the device grants for the whole image.
    std::int32_t tileWidth = 0;
    std::int32_t tileHeight = 0;
    std::int32_t grantedFormat = 0;

protected:
    // Registers the image with the device (which builds the tiles when a
    // device exists). Without a device it checks the data first, as the
    // tiles would.
    void validate() override;
    // Unregisters it (which releases the tiles), then marks the dependents.
    void invalidate() override;
    // Checks, before any tile or scratch surface is made, that the pixels can
    // be produced; stops the way the subclass reports bad data.
    virtual void checkData() {}

private:
    void buildTiles(IDirect3DDevice9& device);

    _com_ptr_t<IDirect3DVertexBuffer9> vertexBuffer;
    std::vector<CTile> tiles;
    bool filled = false;
};

// The size and format the device grants for a managed texture (no mip-level
// request, no usage). An A8R8G8B8 request answered with A1R5G5B5 is asked
// again as A4R4G4B4, and that answer is taken.
void checkTextureSize(IDirect3DDevice9* device, UINT& width, UINT& height, D3DFORMAT& format);

} // namespace Brak
