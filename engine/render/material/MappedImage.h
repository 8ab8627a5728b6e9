// Brak::JMappedImage: the texture value over an image file. It holds the
// file and reads nothing until a device exists; the texture is created from
// the file's bytes then, with the texture settings in force, and dropped
// with the device. The file is kept (unmapped) for the next device.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/values/AbstractValue.h"
#include "engine/render/core/TextureSettings.h"
#include "platform/d3dx9/D3DXTex.h"

namespace Brak {

// How an image is loaded: its size after degradation, the format after
// compression and the filter handed to the loader.
struct CImageLoadPlan {
    UINT width = 1;
    UINT height = 1;
    UINT depth = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD filter = 0;
};

// Compression mode 1 turns R8G8B8 into DXT1 and A8R8G8B8 into DXT5, mode 2
// into R5G6B5 and A4R4G4B4 (filter TRIANGLE, else TRIANGLE|DITHER); other
// formats stay. Degradation d shifts every side right by d, at least 1.
CImageLoadPlan planImageLoad(const D3DXIMAGE_INFO& info, const CTextureSettings& settings);

// The D3DX loaders that make a texture from the file's bytes, one per
// creation path; tests wrap them to see what they are handed.
struct CImageLoaders {
    decltype(&D3DXCreateTextureFromFileInMemoryEx) createTexture = &D3DXCreateTextureFromFileInMemoryEx;
    decltype(&D3DXCreateVolumeTextureFromFileInMemoryEx) createVolumeTexture = &D3DXCreateVolumeTextureFromFileInMemoryEx;
    decltype(&D3DXLoadSurfaceFromFileInMemory) loadSurface = &D3DXLoadSurfaceFromFileInMemory;
};
// Back to the D3DX functions with imageLoaders() = CImageLoaders().
CImageLoaders& imageLoaders();

class JMappedImage : public JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
public:
    explicit JMappedImage(JMappedMemory* file);
    // Clone-map copy: the same file; no texture.
    JMappedImage(const JMappedImage& source, CloneMap* cloneMap);
    ~JMappedImage() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JMappedMemory* getFile() const { return file.get(); }

    // Creates the texture (managed pool). A volume image that fails to load
    // leaves the value null; any other failure raises CDirectX_Exception.
    void onCreateDevice() override;

private:
    CRefPtr<JMappedMemory> file;
};

} // namespace Brak
