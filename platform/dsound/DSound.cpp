// DirectSound on OpenAL Soft. One OpenAL device and context per DirectSound
// object, shared by its buffers and their samples, so whichever is released
// last closes it. Every call makes its context current first: a test may hold
// two devices at once.
#include "platform/dsound/DSoundInterfaces.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/dsound/AlContext.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Brak::dsound {

namespace {

std::mutex switchesMutex;
TestSwitches switches;

TestSwitches currentSwitches()
{
    std::lock_guard lock(switchesMutex);
    return switches;
}

bool validPcm(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= DSBFREQUENCY_MIN &&
           f.nSamplesPerSec <= DSBFREQUENCY_MAX && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

// Samples shared by a buffer and its duplicates; the OpenAL buffer holds the
// uploaded copy.
struct Samples {
    std::shared_ptr<Context> context;
    WAVEFORMATEX format{};
    std::vector<BYTE> bytes;
    ALuint buffer = 0;

    ~Samples()
    {
        context->makeCurrent();
        if (buffer)
            openAl().alDeleteBuffers(1, &buffer);
    }
    ALenum alFormat() const
    {
        if (format.nChannels == 1)
            return format.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
        return format.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    }
    bool upload()
    {
        context->makeCurrent();
        openAl().alGetError();
        openAl().alBufferData(buffer, alFormat(), bytes.data(), ALsizei(bytes.size()), ALsizei(format.nSamplesPerSec));
        return openAl().alGetError() == AL_NO_ERROR;
    }
};

template <class Self>
class Counted {
protected:
    ULONG addRef() { return ++refs; }
    ULONG release()
    {
        const ULONG left = --refs;
        if (left == 0)
            delete static_cast<Self*>(this);
        return left;
    }

private:
    std::atomic<ULONG> refs{1};
};

DS3DBUFFER default3D()
{
    DS3DBUFFER p{};
    p.dwSize = sizeof(DS3DBUFFER);
    p.dwInsideConeAngle = DS3D_MAXCONEANGLE;
    p.dwOutsideConeAngle = DS3D_MAXCONEANGLE;
    p.vConeOrientation = {0, 0, 1};
    p.flMinDistance = 1.0f;
    p.flMaxDistance = 1e9f;
    p.dwMode = DS3DMODE_NORMAL;
    return p;
}

class SecondaryBuffer final : public IDirectSoundBuffer8,
                              public IDirectSound3DBuffer,
                              DeferredSettings,
                              Counted<SecondaryBuffer> {
public:
    SecondaryBuffer(std::shared_ptr<Samples> samples, DWORD flags) : samples(std::move(samples)), flags(flags) {}
    SecondaryBuffer(const SecondaryBuffer& original)
        : samples(original.samples), flags(original.flags), volume(original.volume), frequency(original.frequency),
          params(original.params)
    {
    }
    ~SecondaryBuffer()
    {
        context().deferred.erase(this);
        dropSource();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8)
            *object = static_cast<IDirectSoundBuffer8*>(this);
        else if (riid == IID_IDirectSound3DBuffer && (flags & DSBCAPS_CTRL3D))
            *object = static_cast<IDirectSound3DBuffer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }

    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = 0;
        if (!isPlaying())
            return DS_OK;
        *status = DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
        if (flags & DSBCAPS_LOCDEFER)
            *status |= inHardware ? DSBSTATUS_LOCHARDWARE : DSBSTATUS_LOCSOFTWARE;
        return DS_OK;
    }

    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override
    {
        const DWORD at = isPlaying() ? sourceOffset() : position;
        if (playCursor)
            *playCursor = at;
        if (writeCursor)
            *writeCursor = at;
        return DS_OK;
    }

    HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
                 DWORD lockFlags) override
    {
        const DWORD size = DWORD(samples->bytes.size());
        if (lockFlags & DSBLOCK_FROMWRITECURSOR)
            GetCurrentPosition(nullptr, &offset);
        if (lockFlags & DSBLOCK_ENTIREBUFFER)
            bytes = size;
        if (!audio1 || !bytes1 || offset >= size || bytes == 0 || bytes > size)
            return DSERR_INVALIDPARAM;
        const DWORD first = std::min(bytes, size - offset);
        if (first < bytes && (!audio2 || !bytes2))
            return DSERR_INVALIDPARAM;
        *audio1 = samples->bytes.data() + offset;
        *bytes1 = first;
        if (audio2)
            *audio2 = first < bytes ? samples->bytes.data() : nullptr;
        if (bytes2)
            *bytes2 = bytes - first;
        return DS_OK;
    }

    HRESULT Unlock(void* audio1, DWORD, void*, DWORD) override
    {
        if (!audio1)
            return DSERR_INVALIDPARAM;
        // OpenAL refuses new data for a buffer that a source is playing.
        return samples->upload() ? DS_OK : DSERR_INVALIDCALL;
    }

    HRESULT Play(DWORD reserved, DWORD priority, DWORD playFlags) override
    {
        constexpr DWORD deferredOnly = DSBPLAY_LOCHARDWARE | DSBPLAY_LOCSOFTWARE | DSBPLAY_TERMINATEBY_TIME |
                                       DSBPLAY_TERMINATEBY_DISTANCE | DSBPLAY_TERMINATEBY_PRIORITY;
        if (reserved != 0 || (playFlags & ~(DSBPLAY_LOOPING | deferredOnly)))
            return DSERR_INVALIDPARAM;
        if (!(flags & DSBCAPS_LOCDEFER) && (priority != 0 || (playFlags & deferredOnly)))
            return DSERR_INVALIDPARAM;
        if ((playFlags & DSBPLAY_LOCHARDWARE) && (playFlags & DSBPLAY_LOCSOFTWARE))
            return DSERR_INVALIDPARAM;
        const bool hardware = (playFlags & DSBPLAY_LOCHARDWARE) != 0;
        if (hardware) {
            const TestSwitches s = currentSwitches();
            if (s.failHardwarePlay || s.hardwareBuffers == 0)
                return DSERR_HWUNAVAIL;
        }
        looping = (playFlags & DSBPLAY_LOOPING) != 0;
        if (isPlaying()) {
            openAl().alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
            return DS_OK;
        }
        context().makeCurrent();
        openAl().alGetError();
        openAl().alGenSources(1, &source);
        if (openAl().alGetError() != AL_NO_ERROR) {
            source = 0;
            return DSERR_ALLOCATED; // no voice free: the sound stays silent
        }
        openAl().alSourcei(source, AL_BUFFER, ALint(samples->buffer));
        openAl().alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        applyAll();
        openAl().alSourcei(source, AL_BYTE_OFFSET, ALint(position));
        openAl().alSourcePlay(source);
        if (openAl().alGetError() != AL_NO_ERROR) {
            dropSource();
            return DSERR_GENERIC;
        }
        inHardware = hardware;
        return DS_OK;
    }

    HRESULT SetCurrentPosition(DWORD at) override
    {
        if (at >= samples->bytes.size())
            return DSERR_INVALIDPARAM;
        position = at - at % samples->format.nBlockAlign;
        if (isPlaying())
            openAl().alSourcei(source, AL_BYTE_OFFSET, ALint(position));
        return DS_OK;
    }

    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }

    HRESULT GetVolume(LONG* out) override
    {
        if (!out)
            return DSERR_INVALIDPARAM;
        if (!(flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        *out = volume;
        return DS_OK;
    }

    HRESULT SetVolume(LONG v) override
    {
        if (!(flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        volume = v;
        if (source)
            applyGain();
        return DS_OK;
    }

    HRESULT SetFrequency(DWORD f) override
    {
        if (!(flags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        if (f != DSBFREQUENCY_ORIGINAL && (f < DSBFREQUENCY_MIN || f > DSBFREQUENCY_MAX))
            return DSERR_INVALIDPARAM;
        frequency = f;
        if (source) {
            context().makeCurrent();
            openAl().alSourcef(source, AL_PITCH, pitch());
        }
        return DS_OK;
    }

    HRESULT GetFrequency(DWORD* f) override
    {
        if (!f)
            return DSERR_INVALIDPARAM;
        if (!(flags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        *f = frequency == DSBFREQUENCY_ORIGINAL ? samples->format.nSamplesPerSec : frequency;
        return DS_OK;
    }

    HRESULT Stop() override
    {
        if (isPlaying())
            position = sourceOffset();
        dropSource();
        return DS_OK;
    }

    HRESULT GetAllParameters(DS3DBUFFER* out) override
    {
        if (!out || out->dwSize != sizeof(DS3DBUFFER))
            return DSERR_INVALIDPARAM;
        *out = params;
        return DS_OK;
    }

    HRESULT SetAllParameters(const DS3DBUFFER* p, DWORD apply) override
    {
        if (!p || p->dwSize != sizeof(DS3DBUFFER) || apply > DS3D_DEFERRED)
            return DSERR_INVALIDPARAM;
        if (p->dwInsideConeAngle > DS3D_MAXCONEANGLE || p->dwOutsideConeAngle > DS3D_MAXCONEANGLE ||
            p->dwMode > DS3DMODE_DISABLE || p->lConeOutsideVolume < DSBVOLUME_MIN ||
            p->lConeOutsideVolume > DSBVOLUME_MAX || !(p->flMinDistance > 0) || !(p->flMaxDistance > 0))
            return DSERR_INVALIDPARAM;
        if (apply == DS3D_DEFERRED) {
            pending = *p;
            context().deferred.insert(this);
            return DS_OK;
        }
        params = *p;
        if (source)
            applyAll();
        return DS_OK;
    }

    // The listener's CommitDeferredSettings.
    void commit() override
    {
        if (pending) {
            params = *pending;
            pending.reset();
            if (source)
                applyAll();
        }
    }

private:
    Context& context() const { return *samples->context; }

    // A source that reached the end of a one-shot is given back, and the
    // buffer is rewound.
    bool isPlaying()
    {
        if (!source)
            return false;
        context().makeCurrent();
        ALint state = AL_STOPPED;
        openAl().alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING)
            return true;
        dropSource();
        position = 0;
        return false;
    }

    DWORD sourceOffset() const
    {
        context().makeCurrent();
        ALint offset = 0;
        openAl().alGetSourcei(source, AL_BYTE_OFFSET, &offset);
        return DWORD(std::max(offset, 0));
    }

    void dropSource()
    {
        if (!source)
            return;
        context().makeCurrent();
        openAl().alSourceStop(source);
        openAl().alDeleteSources(1, &source);
        source = 0;
    }

    float pitch() const
    {
        return frequency == DSBFREQUENCY_ORIGINAL ? 1.0f : float(frequency) / float(samples->format.nSamplesPerSec);
    }

    bool positional() const { return (flags & DSBCAPS_CTRL3D) && params.dwMode != DS3DMODE_DISABLE; }

    void applyGain()
    {
        context().makeCurrent();
        float gain = gainOf(volume);
        if (positional() && (flags & DSBCAPS_MUTE3DATMAXDISTANCE)) {
            const D3DVECTOR& v = params.vPosition;
            // The listener sits at the origin, so head-relative and world
            // positions measure the same distance.
            if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) > params.flMaxDistance)
                gain = 0.0f;
        }
        openAl().alSourcef(source, AL_GAIN, gain);
    }

    void applyAll()
    {
        context().makeCurrent();
        openAl().alSourcef(source, AL_PITCH, pitch());
        if (!positional()) {
            // Played as it is: centred, no distance, no Doppler.
            openAl().alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
            openAl().alSource3f(source, AL_POSITION, 0, 0, 0);
            openAl().alSource3f(source, AL_VELOCITY, 0, 0, 0);
            openAl().alSourcef(source, AL_ROLLOFF_FACTOR, 0);
        } else {
            const DS3DBUFFER& p = params;
            openAl().alSourcei(source, AL_SOURCE_RELATIVE, p.dwMode == DS3DMODE_HEADRELATIVE ? AL_TRUE : AL_FALSE);
            openAl().alSource3f(source, AL_POSITION, p.vPosition.x, p.vPosition.y, -p.vPosition.z);
            openAl().alSource3f(source, AL_VELOCITY, p.vVelocity.x, p.vVelocity.y, -p.vVelocity.z);
            openAl().alSource3f(source, AL_DIRECTION, p.vConeOrientation.x, p.vConeOrientation.y, -p.vConeOrientation.z);
            openAl().alSourcef(source, AL_CONE_INNER_ANGLE, float(p.dwInsideConeAngle));
            openAl().alSourcef(source, AL_CONE_OUTER_ANGLE, float(p.dwOutsideConeAngle));
            openAl().alSourcef(source, AL_CONE_OUTER_GAIN, gainOf(p.lConeOutsideVolume));
            openAl().alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
            openAl().alSourcef(source, AL_REFERENCE_DISTANCE, p.flMinDistance);
            openAl().alSourcef(source, AL_MAX_DISTANCE, std::max(p.flMaxDistance, p.flMinDistance));
        }
        applyGain();
    }

    std::shared_ptr<Samples> samples;
    DWORD flags;
    LONG volume = 0;
    DWORD frequency = DSBFREQUENCY_ORIGINAL;
    DS3DBUFFER params = default3D();
    std::optional<DS3DBUFFER> pending;
    ALuint source = 0; // only while playing
    DWORD position = 0;
    bool looping = false;
    bool inHardware = false;

    friend Counted<SecondaryBuffer>;
};

// The primary buffer: the mix's format (recorded only) and master volume (the
// listener's gain), and the listener.
class PrimaryBuffer final : public IDirectSoundBuffer8, public IDirectSound3DListener, Counted<PrimaryBuffer> {
public:
    PrimaryBuffer(std::shared_ptr<Context> context, DWORD flags) : context(std::move(context)), flags(flags)
    {
        format = {WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8)
            *object = static_cast<IDirectSoundBuffer8*>(this);
        else if (riid == IID_IDirectSound3DListener && (flags & DSBCAPS_CTRL3D))
            *object = static_cast<IDirectSound3DListener*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }

    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    // The mix always runs.
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetFrequency(DWORD*) override { return DSERR_CONTROLUNAVAIL; }

    HRESULT SetFormat(const WAVEFORMATEX* f) override
    {
        if (!f)
            return DSERR_INVALIDPARAM;
        if (!validPcm(*f))
            return DSERR_BADFORMAT;
        format = *f;
        return DS_OK;
    }

    HRESULT GetVolume(LONG* out) override
    {
        if (!out)
            return DSERR_INVALIDPARAM;
        if (!(flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        context->makeCurrent();
        ALfloat gain = 1.0f;
        openAl().alGetListenerf(AL_GAIN, &gain);
        *out = gain <= 0.0f ? DSBVOLUME_MIN
                            : std::clamp(LONG(std::lround(2000.0 * std::log10(gain))), DSBVOLUME_MIN, DSBVOLUME_MAX);
        return DS_OK;
    }

    HRESULT SetVolume(LONG v) override
    {
        if (!(flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        context->makeCurrent();
        openAl().alListenerf(AL_GAIN, gainOf(v));
        return DS_OK;
    }

    HRESULT CommitDeferredSettings() override
    {
        const std::set<DeferredSettings*> buffers = std::exchange(context->deferred, {});
        for (DeferredSettings* b : buffers)
            b->commit();
        return DS_OK;
    }

private:
    std::shared_ptr<Context> context;
    DWORD flags;
    WAVEFORMATEX format;

    friend Counted<PrimaryBuffer>;
};

class DirectSound final : public IDirectSound8, Counted<DirectSound> {
public:
    explicit DirectSound(std::shared_ptr<Context> context) : context(std::move(context)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDirectSound8)
            return E_NOINTERFACE;
        *object = static_cast<IDirectSound8*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }

    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        return DS_OK;
    }

    HRESULT GetCaps(DSCAPS* caps) override
    {
        if (!caps || caps->dwSize != sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        *caps = context->caps;
        const DWORD hw = currentSwitches().hardwareBuffers;
        caps->dwMaxHwMixingAllBuffers = caps->dwMaxHwMixingStaticBuffers = caps->dwFreeHwMixingAllBuffers =
            caps->dwFreeHwMixingStaticBuffers = hw;
        caps->dwMaxHw3DAllBuffers = caps->dwMaxHw3DStaticBuffers = caps->dwFreeHw3DAllBuffers =
            caps->dwFreeHw3DStaticBuffers = hw;
        return DS_OK;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown* outer) override
    {
        if (!out)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (!desc || (desc->dwSize != DSBUFFERDESC_SIZE && desc->dwSize != sizeof(DSBUFFERDESC)) || outer)
            return DSERR_INVALIDPARAM;
        const DWORD flags = desc->dwFlags;
        constexpr DWORD known = DSBCAPS_PRIMARYBUFFER | DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE |
                                DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2 |
                                DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCDEFER;
        const DWORD location = flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE | DSBCAPS_LOCDEFER);
        if ((flags & ~known) || (location & (location - 1)) ||
            ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_CTRLPAN)))
            return DSERR_INVALIDPARAM;
        if ((flags & DSBCAPS_LOCHARDWARE) && currentSwitches().hardwareBuffers == 0)
            return DSERR_HWUNAVAIL;

        if (flags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat ||
                (flags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCDEFER | DSBCAPS_STATIC)))
                return DSERR_INVALIDPARAM;
            *out = static_cast<IDirectSoundBuffer8*>(new PrimaryBuffer(context, flags));
            return DS_OK;
        }

        if (!desc->lpwfxFormat || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
            return DSERR_INVALIDPARAM;
        const WAVEFORMATEX& format = *desc->lpwfxFormat;
        if (!validPcm(format))
            return DSERR_BADFORMAT;
        // Only mono sounds are positional.
        if ((flags & DSBCAPS_CTRL3D) && format.nChannels != 1)
            return DSERR_INVALIDPARAM;

        auto samples = std::make_shared<Samples>();
        samples->context = context;
        samples->format = format;
        samples->format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        samples->format.cbSize = 0;
        // Whole sample frames only.
        const std::size_t size = (std::size_t(desc->dwBufferBytes) + format.nBlockAlign - 1) / format.nBlockAlign *
                                 format.nBlockAlign;
        try {
            samples->bytes.assign(size, format.wBitsPerSample == 8 ? 0x80 : 0x00);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        context->makeCurrent();
        openAl().alGetError();
        openAl().alGenBuffers(1, &samples->buffer);
        if (openAl().alGetError() != AL_NO_ERROR) {
            samples->buffer = 0;
            return DSERR_OUTOFMEMORY;
        }
        if (!samples->upload())
            return DSERR_OUTOFMEMORY;
        *out = static_cast<IDirectSoundBuffer8*>(new SecondaryBuffer(std::move(samples), flags));
        return DS_OK;
    }

    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override
    {
        if (!duplicate)
            return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        auto* source = dynamic_cast<SecondaryBuffer*>(original);
        if (!source)
            return original ? DSERR_INVALIDCALL : DSERR_INVALIDPARAM;
        *duplicate = static_cast<IDirectSoundBuffer8*>(new SecondaryBuffer(*source));
        return DS_OK;
    }

    const Context& getContext() const { return *context; }
    std::shared_ptr<Context> sharedContext() const { return context; }

private:
    std::shared_ptr<Context> context;

    friend Counted<DirectSound>;
};

// While the sound device opens, OpenAL Soft's log and ALSA's error messages
// stay off the terminal: on a machine without a sound card they only say, in
// many lines, that there is none. OpenAL reads its log level once, at its
// first call; a level the user set is kept. ALSA gets its usual handler back
// afterwards.
class CQuietOpening {
public:
    CQuietOpening()
    {
        if (!std::getenv("ALSOFT_LOGLEVEL"))
            setLevel_ = ::setenv("ALSOFT_LOGLEVEL", "0", 0) == 0;
        asound_ = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (asound_)
            setHandler_ = reinterpret_cast<SetHandler>(::dlsym(asound_, "snd_lib_error_set_handler"));
        if (setHandler_)
            setHandler_(&silent);
    }
    ~CQuietOpening()
    {
        if (setHandler_)
            setHandler_(nullptr);
        if (asound_)
            ::dlclose(asound_);
        if (setLevel_)
            ::unsetenv("ALSOFT_LOGLEVEL");
    }
    CQuietOpening(const CQuietOpening&) = delete;
    CQuietOpening& operator=(const CQuietOpening&) = delete;

private:
    using Handler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
    using SetHandler = int (*)(Handler);
    static void silent(const char*, int, const char*, int, const char*, ...) {}

    bool setLevel_ = false;
    void* asound_ = nullptr;
    SetHandler setHandler_ = nullptr;
};

std::shared_ptr<Context> openContext(bool loopback)
{
    if (!haveOpenAl())
        return nullptr;
    CQuietOpening quiet;
    auto c = std::make_shared<Context>();
    if (loopback) {
        if (!openAl().alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            return nullptr;
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(openAl().alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        c->render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(openAl().alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!open || !c->render)
            return nullptr;
        c->device = open(nullptr);
        if (!c->device)
            return nullptr;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                     ALC_FREQUENCY, ALCint(kLoopbackRate), ALC_HRTF_SOFT, ALC_FALSE, 0};
        c->context = openAl().alcCreateContext(c->device, attributes);
    } else {
        c->device = openAl().alcOpenDevice(nullptr);
        if (!c->device)
            return nullptr;
        c->context = openAl().alcCreateContext(c->device, nullptr);
    }
    if (!c->context)
        return nullptr;
    c->makeCurrent();
    openAl().alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);

    DSCAPS& caps = c->caps;
    caps.dwSize = sizeof(DSCAPS);
    caps.dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                   DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                   DSCAPS_SECONDARY16BIT;
    caps.dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps.dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps.dwPrimaryBuffers = 1;
    return c;
}

} // namespace

float gainOf(LONG millibels) { return millibels <= DSBVOLUME_MIN ? 0.0f : std::pow(10.0f, millibels / 2000.0f); }

std::shared_ptr<Context> contextOf(IDirectSound8* device)
{
    auto* ds = dynamic_cast<DirectSound*>(device);
    return ds ? ds->sharedContext() : nullptr;
}

void setTestSwitches(const TestSwitches& s)
{
    std::lock_guard lock(switchesMutex);
    switches = s;
}

TestSwitches getTestSwitches() { return currentSwitches(); }

bool renderLoopback(IDirectSound8* device, std::int16_t* out, std::size_t frames)
{
    auto* ds = dynamic_cast<DirectSound*>(device);
    if (!ds || !ds->getContext().render)
        return false;
    const Context& c = ds->getContext();
    c.makeCurrent();
    c.render(c.device, out, ALCsizei(frames));
    return true;
}

} // namespace Brak::dsound

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, IUnknown* outer)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer || (device && *device != GUID_NULL))
        return DSERR_INVALIDPARAM;
    auto context = Brak::dsound::openContext(Brak::dsound::currentSwitches().loopback);
    if (!context)
        return DSERR_NODRIVER;
    *out = new Brak::dsound::DirectSound(std::move(context));
    return DS_OK;
}
