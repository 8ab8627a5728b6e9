/*
 * Turns one layer's stored channel data into pixels on demand. getLayerData gathers the mapped
 * bytes and the layer's settings; checkData and decode both start from it and unmap the view
 * afterwards, so neither leaves the file window mapped. fillSurface wraps decode in a surface
 * lock.
 */
#include "engine/ui/image/PSDLayerImage.h"

namespace Brak {

JPSDLayerImage::JPSDLayerImage(const JPSDLayerImage& source, CloneMap* cloneMap)
    : JPictureSheetImage(source, cloneMap), data(source.data), channelCount(source.channelCount),
      channels(source.channels), opacity(source.opacity), multiply(source.multiply)
{
}

JPSDLayerImage::~JPSDLayerImage() = default;

void JPSDLayerImage::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

CLayerData JPSDLayerImage::getLayerData()
{
    CLayerData layer;
    if (data) {
        layer.data = data->getData();
        layer.size = data->getSize();
        layer.fileName = data->getName();
    }
    // Points into this object's own table, so the returned descriptor must not outlive the image.
    layer.channels = channels.data();
    layer.channelCount = channelCount;
    layer.width = width;
    layer.height = height;
    layer.opacity = opacity;
    layer.multiply = multiply;
    return layer;
}

void JPSDLayerImage::checkData()
{
    checkLayerData(getLayerData());
    if (data)
        data->unmap();
}

void JPSDLayerImage::decode(std::uint8_t* bits, std::ptrdiff_t pitch)
{
    decodeLayer(getLayerData(), bits, pitch);
    if (data)
        data->unmap();
}

void JPSDLayerImage::fillSurface(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    // A larger surface is accepted, since decode gets the locked pitch to step between rows.
    if (desc.Width < UINT(width) || desc.Height < UINT(height))
        return;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, 0)))
        return;
    decode(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch);
    surface->UnlockRect();
}

} // namespace Brak
