// Brak::JMappedImage: the texture value over an image file. It holds the
// file and reads nothing until the device exists; the texture is created
// from the file's bytes then.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/values/AbstractValue.h"

namespace Brak {

class JMappedImage : public JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
public:
    explicit JMappedImage(JMappedMemory* file);
    // Clone-map copy: the same file; no texture.
    JMappedImage(const JMappedImage& source, CloneMap* cloneMap);
    ~JMappedImage() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JMappedMemory* getFile() const { return file.get(); }

private:
    CRefPtr<JMappedMemory> file;
};

} // namespace Brak
