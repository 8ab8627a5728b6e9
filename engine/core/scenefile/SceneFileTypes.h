// What the scene-file reader and the resource caches need of the layers
// above the engine core. The renderer builds effect materials, model
// groups, skinned models, sounds, images and effects; the UI layer reads
// layered images. Each installs its side at start-up; tests install fakes.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/Node.h"
#include "engine/core/values/AbstractValue.h"

#include <cstdint>

namespace Brak {

class CSceneReader;
class JScene;

using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;
using EffectValue = JAbstractValue<_com_ptr_t<ID3DXEffect>>;
using SoundBufferValue = JAbstractValue<_com_ptr_t<IDirectSoundBuffer8>>;

// The renderer's classes as the scene reader and the caches meet them.
class ISceneFileTypes {
public:
    // The texture value over an image file; reads nothing yet.
    virtual CRefPtr<TextureValue> createImage(JMappedMemory& file) = 0;
    // The effect value over an effect file; reads nothing yet.
    virtual CRefPtr<EffectValue> createShader(JMappedMemory& file) = 0;
    // The sound-buffer value over a wave file.
    virtual CRefPtr<SoundBufferValue> createSoundData(JMappedMemory& file) = 0;
    // Reads a texture-map definition (its marker already read): creates
    // the map, enters it into the reader's table first, reads its fields.
    virtual CRefPtr<JNodeComponent> readTextureMap(CSceneReader& reader) = 0;
    // The object as a texture map, or null.
    virtual JNodeComponent* asTextureMap(JClass* object) = 0;
    // Reads the type fields of a node chunk whose tag the core does not
    // know (model groups, skinned models, sounds): creates the node, enters
    // it first, reads its fields. Null when the tag is not one of them.
    virtual CRefPtr<JNode> readNodeChunk(CSceneReader& reader, std::uint32_t tag) = 0;

protected:
    ~ISceneFileTypes() = default;
};

// Installs the renderer's side (null: none; the reader then refuses what
// needs it with an error).
void setSceneFileTypes(ISceneFileTypes* types);
ISceneFileTypes* getSceneFileTypes();

// Reads a layered image file ("8BPS") into a new scene with one named node
// per layer.
using LayeredImageLoader = void (*)(CRefPtr<JScene>& out, const CRefPtr<JMappedMemory>& file);
// Installs the loader (null: none; layered images then fail to load).
void setLayeredImageLoader(LayeredImageLoader loader);
LayeredImageLoader getLayeredImageLoader();

// A four-character tag as the file stores it ("PATH" -> 0x48544150).
constexpr std::uint32_t makeTag(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

} // namespace Brak
