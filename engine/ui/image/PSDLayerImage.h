// Brak::JPSDLayerImage: one pixel layer of a layered image, decoded from
// the file's channel data when its pixels are wanted.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/ui/image/LayerDecoder.h"
#include "engine/ui/image/PictureSheetImage.h"

#include <array>

namespace Brak {

class JPSDLayerImage : public JPictureSheetImage {
public:
    JPSDLayerImage() = default;
    // Clone-map copy: shares the file view; copies the channel table,
    // opacity, multiply flag and the base fields.
    JPSDLayerImage(const JPSDLayerImage& source, CloneMap* cloneMap);
    ~JPSDLayerImage() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    bool isMultiply() const override { return multiply; }

    // The decoder's view of this layer (the data mapped on demand).
    CLayerData getLayerData();
    // Stops through the fatal report when the data cannot hold the layer.
    void checkData() override;
    // Decodes width x height pixels to bits; the view is unmapped after.
    void decode(std::uint8_t* bits, std::ptrdiff_t pitch);
    // Decodes into the locked surface (nothing when it is smaller than the
    // layer).
    void fillSurface(IDirect3DSurface9* surface) override;

    // The layer's channel data: a window of the layered file.
    CRefPtr<JMappedMemory> data;
    int channelCount = 0;
    std::array<CLayerChannel, 4> channels{};
    std::uint8_t opacity = 255;
    bool multiply = false;
};

} // namespace Brak
