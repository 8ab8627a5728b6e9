#include "engine/render/sound/MappedSoundData.h"

#include "engine/render/sound/SoundLayer.h"
#include "platform/dsound/WaveReader.h"

namespace Brak {

DWORD soundBufferFlags(WORD channels, bool hwAccel, const DSCAPS& caps)
{
    if (channels == 1) {
        const DWORD base = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_MUTE3DATMAXDISTANCE;
        return base | (hwAccel && caps.dwMaxHw3DStaticBuffers != 0 ? DSBCAPS_LOCDEFER : DSBCAPS_LOCSOFTWARE);
    }
    const DWORD base = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
    return base | (hwAccel && caps.dwMaxHwMixingStaticBuffers != 0 ? DSBCAPS_LOCDEFER : DSBCAPS_LOCSOFTWARE);
}

JMappedSoundData::JMappedSoundData(JMappedMemory* source) : file(source) {}

JMappedSoundData::JMappedSoundData(const JMappedSoundData& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap), file(source.file)
{
}

JMappedSoundData::~JMappedSoundData() = default;

void JMappedSoundData::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JMappedSoundData::onRestoreSound()
{
    _com_ptr_t<IDirectSound8> device = getDirectSound();
    if (value || !device || !file)
        return;
    const dsound::WaveData wave = dsound::readWave(file->getData(), file->getSize(), file->getName());
    format = wave.format;
    bufferDesc = DSBUFFERDESC{};
    bufferDesc.dwSize = DSBUFFERDESC_SIZE;
    bufferDesc.dwBufferBytes = wave.size;
    bufferDesc.lpwfxFormat = &format;
    bufferDesc.dwFlags = soundBufferFlags(format.nChannels, getHWAccel(), getSoundCaps());

    IDirectSoundBuffer* raw = nullptr;
    HRESULT hr = device->CreateSoundBuffer(&bufferDesc, &raw, nullptr);
    if (FAILED(hr))
        _com_issue_error(hr);
    _com_ptr_t<IDirectSoundBuffer> created;
    created.Attach(raw);
    if (!created)
        _com_issue_error(E_POINTER);
    void* bytes = nullptr;
    DWORD locked = 0;
    hr = created->Lock(0, wave.size, &bytes, &locked, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    if (FAILED(hr))
        _com_issue_error(hr);
    dsound::copyWaveSamples(wave, bytes, locked);
    hr = created->Unlock(bytes, locked, nullptr, 0);
    if (FAILED(hr))
        _com_issue_error(hr);

    void* p = nullptr;
    hr = created->QueryInterface(IID_IDirectSoundBuffer8, &p);
    if (FAILED(hr))
        _com_issue_error(hr);
    _com_ptr_t<IDirectSoundBuffer8> buffer8;
    buffer8.Attach(static_cast<IDirectSoundBuffer8*>(p));
    setComValue(buffer8);
}

void JMappedSoundData::onReleaseSound()
{
    if (value)
        setComValue(nullptr);
}

} // namespace Brak
