#include "engine/render/material/MappedImage.h"

#include "engine/core/text/ErrorLogLine.h"
#include "engine/render/core/DirectXException.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/win32/System.h"

#include <string>

namespace Brak {

namespace {

UINT reduced(UINT size, int degradation)
{
    if (degradation <= 0)
        return size ? size : 1;
    const UINT shifted = degradation >= 32 ? 0 : size >> degradation;
    return shifted ? shifted : 1;
}

} // namespace

CImageLoaders& imageLoaders()
{
    static CImageLoaders loaders;
    return loaders;
}

CImageLoadPlan planImageLoad(const D3DXIMAGE_INFO& info, const CTextureSettings& settings)
{
    CImageLoadPlan plan;
    plan.format = info.Format;
    plan.filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
    if (settings.textureCompression == 2) {
        plan.filter = D3DX_FILTER_TRIANGLE;
        if (info.Format == D3DFMT_R8G8B8)
            plan.format = D3DFMT_R5G6B5;
        else if (info.Format == D3DFMT_A8R8G8B8)
            plan.format = D3DFMT_A4R4G4B4;
    } else if (settings.textureCompression == 1) {
        if (info.Format == D3DFMT_R8G8B8)
            plan.format = D3DFMT_DXT1;
        else if (info.Format == D3DFMT_A8R8G8B8)
            plan.format = D3DFMT_DXT5;
    }
    plan.width = reduced(info.Width, settings.textureResDegradation);
    plan.height = reduced(info.Height, settings.textureResDegradation);
    plan.depth = reduced(info.Depth, settings.textureResDegradation);
    return plan;
}

JMappedImage::JMappedImage(JMappedMemory* source) : file(source) {}

JMappedImage::JMappedImage(const JMappedImage& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap), file(source.file)
{
}

JMappedImage::~JMappedImage() = default;

void JMappedImage::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JMappedImage::onCreateDevice()
{
    IDirect3DDevice9& device = requireDevice();
    if (!file)
        return;
    const std::uint8_t* data = file->getData();
    const UINT size = file->getSize();
    // A failure raises naming the file.
    auto check = [&](HRESULT hr) { return checkTextureFile(hr, *file); };

    D3DXIMAGE_INFO info{};
    check(D3DXGetImageInfoFromFileInMemory(data, size, &info));
    const CImageLoadPlan plan = planImageLoad(info, getTextureSettings());

    _com_ptr_t<IDirect3DBaseTexture9> texture;
    if (info.ResourceType == D3DRTYPE_VOLUMETEXTURE) {
        IDirect3DVolumeTexture9* volume = nullptr;
        const HRESULT hr = imageLoaders().createVolumeTexture(&device, data, size, plan.width, plan.height,
            plan.depth, D3DX_DEFAULT, 0, plan.format, D3DPOOL_MANAGED, plan.filter, D3DX_DEFAULT, 0, nullptr, nullptr,
            &volume);
        if (SUCCEEDED(hr))
            texture.Attach(volume);
        else // the value stays empty; not an error, but said
            writeErrorLogNote("texture", textureFileContext(*file) + ": " + CDirectX_Exception(hr).what() +
                                    "; the texture is left empty");
    } else {
        bool created = false;
        if (info.MipLevels == 1) {
            UINT width = plan.width;
            UINT height = plan.height;
            UINT levels = info.MipLevels;
            D3DFORMAT format = plan.format;
            const HRESULT hr = check(
                checkTextureRequirements(&width, &height, &levels, D3DUSAGE_AUTOGENMIPMAP, &format, D3DPOOL_MANAGED));
            if (hr == D3D_OK) {
                IDirect3DTexture9* created2d = nullptr;
                check(device.CreateTexture(width, height, levels, D3DUSAGE_AUTOGENMIPMAP, format, D3DPOOL_MANAGED,
                    &created2d, nullptr));
                _com_ptr_t<IDirect3DTexture9> owned(created2d, false);
                IDirect3DSurface9* level0 = nullptr;
                check(owned->GetSurfaceLevel(0, &level0));
                _com_ptr_t<IDirect3DSurface9> surface(level0, false);
                check(imageLoaders().loadSurface(surface, nullptr, nullptr, data, size, nullptr, plan.filter, 0,
                    nullptr));
                texture = _com_ptr_t<IDirect3DBaseTexture9>(static_cast<IDirect3DBaseTexture9*>(owned));
                created = true;
            }
        }
        if (!created) {
            IDirect3DTexture9* created2d = nullptr;
            check(imageLoaders().createTexture(&device, data, size, plan.width, plan.height, D3DX_DEFAULT, 0,
                plan.format, D3DPOOL_MANAGED, plan.filter, D3DX_DEFAULT, 0, nullptr, nullptr, &created2d));
            texture.Attach(created2d);
        }
    }
    setComValue(texture);
    file->unmap();
}

} // namespace Brak
