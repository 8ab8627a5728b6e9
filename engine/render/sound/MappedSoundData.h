// Brak::JMappedSoundData: the sound-buffer value over a wave file. When a
// sound device exists it holds a buffer with the file's samples, made once
// and shared by every sound node through duplicates.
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
    // The description the buffer was made with (lpwfxFormat points at
    // getFormat()); zero before the first buffer.
    const DSBUFFERDESC& getBufferDesc() const { return bufferDesc; }
    const WAVEFORMATEX& getFormat() const { return format; }

    // Makes the buffer on the current device, unless it holds one or there
    // is no device: the flags follow the channel count, hwAccel and the
    // device's hardware buffers; the samples are copied, and a rest the
    // file does not hold is silence. An unreadable file raises the wave
    // reader's COM error naming it.
    void onRestoreSound() override;
    // Drops the buffer.
    void onReleaseSound() override;

protected:
    void validate() override {}

private:
    CRefPtr<JMappedMemory> file;
    DSBUFFERDESC bufferDesc{};
    WAVEFORMATEX format{};
};

// The flags of a data buffer: positional (3D, muted at maximum distance)
// for mono data, volume and frequency for all; deferred placement when
// hwAccel is on and the caps report hardware buffers of the kind, else
// software.
DWORD soundBufferFlags(WORD channels, bool hwAccel, const DSCAPS& caps);

} // namespace Brak
