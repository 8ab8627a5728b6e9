// A DirectSound device that plays nothing and records what the sound layer
// asks of it: the buffers made, the Play calls and the primary volume.
#pragma once

#include "platform/dsound/DSoundInterfaces.h"

#include <memory>
#include <vector>

namespace soundtest {

// The defaulted comparison lets a test match a whole list of calls at once, in order.
struct PlayCall {
    DWORD priority, flags;
    bool operator==(const PlayCall&) const = default;
};

// Held through shared_ptr by the device and its buffers, so a test that copies the pointer can
// read it after those objects have deleted themselves.
struct Record {
    // The copied descriptions still point at the caller's format, which may be gone by the time a
    // test looks; formats keeps the contents, at the same index.
    std::vector<DSBUFFERDESC> descs;
    std::vector<WAVEFORMATEX> formats; // of each CreateSoundBuffer
    WAVEFORMATEX primaryFormat{};
    std::vector<LONG> primaryVolumes;
    std::vector<PlayCall> plays; // of every secondary buffer
    // Makes Play refuse calls that carry DSBPLAY_LOCHARDWARE; a retry without that flag succeeds.
    bool failHardwarePlay = false;
};

// One object for a secondary or primary buffer, its 3D part and, on the
// primary buffer, the listener.
class Buffer final : public IDirectSoundBuffer8, public IDirectSound3DBuffer, public IDirectSound3DListener {
public:
    Buffer(std::shared_ptr<Record> record, DWORD flags, DWORD bytes) : record(std::move(record)), flags(flags), data(bytes) {}

    // A buffer made with DSBCAPS_CTRL3D offers the listener if it is the primary one and the 3D
    // buffer otherwise. The casts matter: the object has three interface bases, and the void
    // pointer must carry the address of the one asked for.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8)
            *object = static_cast<IDirectSoundBuffer8*>(this);
        else if (riid == IID_IDirectSound3DBuffer && (flags & DSBCAPS_CTRL3D) && !primary())
            *object = static_cast<IDirectSound3DBuffer*>(this);
        else if (riid == IID_IDirectSound3DListener && (flags & DSBCAPS_CTRL3D) && primary())
            *object = static_cast<IDirectSound3DListener*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override
    {
        // Copied first because the member no longer exists after delete this.
        const ULONG left = --count;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetStatus(DWORD* status) override
    {
        *status = playing ? DSBSTATUS_PLAYING : 0;
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        if (play)
            *play = 0;
        if (write)
            *write = 0;
        return DS_OK;
    }
    // Hands out the whole buffer as one piece, whatever offset and size were asked for, so callers
    // find no wrapped second part.
    HRESULT Lock(DWORD, DWORD, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2, DWORD) override
    {
        *audio1 = data.data();
        *bytes1 = DWORD(data.size());
        if (audio2)
            *audio2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD priority, DWORD playFlags) override
    {
        // Recorded before the refusal below, so a failed hardware attempt appears in the list
        // ahead of its retry.
        record->plays.push_back({priority, playFlags});
        if (record->failHardwarePlay && (playFlags & DSBPLAY_LOCHARDWARE))
            return DSERR_HWUNAVAIL;
        playing = true;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD) override { return DS_OK; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        record->primaryFormat = *format;
        return DS_OK;
    }
    // A fixed, recognisable value: -300 hundredths of a decibel is -3 dB. Finding it in
    // primaryVolumes shows that the old volume was read and written back.
    HRESULT GetVolume(LONG* volume) override
    {
        *volume = -300;
        return DS_OK;
    }
    HRESULT SetVolume(LONG volume) override
    {
        if (primary())
            record->primaryVolumes.push_back(volume);
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD) override { return DS_OK; }
    HRESULT GetFrequency(DWORD* f) override
    {
        *f = 22050;
        return DS_OK;
    }
    HRESULT Stop() override
    {
        playing = false;
        return DS_OK;
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DS_OK; }
    HRESULT GetAllParameters(DS3DBUFFER* params) override
    {
        *params = DS3DBUFFER{};
        return DS_OK;
    }
    HRESULT SetAllParameters(const DS3DBUFFER*, DWORD) override { return DS_OK; }
    HRESULT CommitDeferredSettings() override { return DS_OK; }

    bool primary() const { return (flags & DSBCAPS_PRIMARYBUFFER) != 0; }

    std::shared_ptr<Record> record;
    DWORD flags;

private:
    // Private, so that the object can be neither a local variable nor deleted from outside; the
    // last Release ends it.
    ~Buffer() = default;
    std::vector<BYTE> data;
    // The creator's reference; a new buffer is handed out without a further AddRef.
    ULONG count = 1;
    bool playing = false;
};

// Makes recording buffers and claims as many hardware buffers as the test wants.
class Device final : public IDirectSound8 {
public:
    explicit Device(DWORD hardwareBuffers) : hardwareBuffers(hardwareBuffers) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDirectSound8)
            return E_NOINTERFACE;
        *object = static_cast<IDirectSound8*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override
    {
        const ULONG left = --count;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown*) override
    {
        record->descs.push_back(*desc);
        record->formats.push_back(desc->lpwfxFormat ? *desc->lpwfxFormat : WAVEFORMATEX{});
        *out = new Buffer(record, desc->dwFlags, desc->dwBufferBytes);
        return DS_OK;
    }
    HRESULT GetCaps(DSCAPS* caps) override
    {
        *caps = DSCAPS{};
        caps->dwSize = sizeof(DSCAPS);
        caps->dwMaxHw3DStaticBuffers = hardwareBuffers;
        caps->dwMaxHwMixingStaticBuffers = hardwareBuffers;
        return DS_OK;
    }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override
    {
        // The step through IDirectSoundBuffer8 leads back to the right base, and holds only for
        // originals that are Buffer objects. The copy is not added to descs, whose last entry
        // therefore stays the last CreateSoundBuffer request.
        auto* source = static_cast<Buffer*>(static_cast<IDirectSoundBuffer8*>(original));
        *duplicate = new Buffer(record, source->flags, 4);
        return DS_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }

    std::shared_ptr<Record> record = std::make_shared<Record>();

private:
    ~Device() = default;
    DWORD hardwareBuffers;
    ULONG count = 1;
};

} // namespace soundtest
