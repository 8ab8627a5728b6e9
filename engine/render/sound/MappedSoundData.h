// Brak::JMappedSoundData: the sound-buffer value over a wave file. It holds
// the file; the sound layer creates the buffer from the file's bytes.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/values/AbstractValue.h"

namespace Brak {

class JMappedSoundData : public JAbstractValue<_com_ptr_t<IDirectSoundBuffer8>> {
public:
    explicit JMappedSoundData(JMappedMemory* file);
    // Clone-map copy: the same file; no buffer.
    JMappedSoundData(const JMappedSoundData& source, CloneMap* cloneMap);
    ~JMappedSoundData() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JMappedMemory* getFile() const { return file.get(); }

private:
    CRefPtr<JMappedMemory> file;
};

} // namespace Brak
