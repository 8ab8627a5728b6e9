#include "platform/dsound/MusicManager.h"

#include "platform/dsound/AlContext.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/dsound/WaveReader.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace Brak::dsound {

namespace {

// The reference count and QueryInterface of an object with one interface.
template <class I, const IID& Iid>
class Counted : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != Iid)
            return E_NOINTERFACE;
        *object = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    std::atomic<ULONG> refs{1};
};

class Segment final : public Counted<IDirectMusicSegment8, IID_IDirectMusicSegment8> {
public:
    Segment(std::shared_ptr<Context> context, ALuint buffer) : context(std::move(context)), buffer(buffer) {}


    HRESULT SetRepeats(DWORD r) override
    {
        if (r != DMUS_SEG_REPEAT_INFINITE && r > DMUS_SEG_REPEAT_MAX)
            return E_INVALIDARG;
        repeats = r;
        return S_OK;
    }
    HRESULT GetRepeats(DWORD* out) override
    {
        if (!out)
            return E_POINTER;
        *out = repeats;
        return S_OK;
    }

    const std::shared_ptr<Context> context;
    const ALuint buffer;
    DWORD repeats = 0;

private:
    ~Segment()
    {
        context->makeCurrent();
        openAl().alDeleteBuffers(1, &buffer);
    }
};

class Performance final : public Counted<IDirectMusicPerformance8, IID_IDirectMusicPerformance8> {
public:
    explicit Performance(std::shared_ptr<Context> context) : context(std::move(context)) {}


    HRESULT PlaySegmentEx(IUnknown* source, const char16_t* name, IUnknown* transition, DWORD flags,
                          std::int64_t startTime, IUnknown** segmentState, IUnknown* from,
                          IUnknown* audioPath) override
    {
        if (segmentState)
            *segmentState = nullptr;
        Segment* segment = asSegment(source);
        if (!segment || name || transition || startTime != 0 || from || audioPath || (flags & ~DMUS_SEGF_SECONDARY))
            return E_INVALIDARG;
        context->makeCurrent();
        sweep();
        if (!(flags & DMUS_SEGF_SECONDARY)) {
            for (Playing& p : playing)
                if (!p.secondary)
                    stop(p);
            sweep();
        }
        openAl().alGetError();
        ALuint s = 0;
        openAl().alGenSources(1, &s);
        if (openAl().alGetError() != AL_NO_ERROR)
            return E_OUTOFMEMORY;
        openAl().alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        openAl().alSource3f(s, AL_POSITION, 0, 0, 0);
        openAl().alSourcef(s, AL_ROLLOFF_FACTOR, 0);
        openAl().alSourcef(s, AL_GAIN, gainOf(masterVolume));
        if (segment->repeats == DMUS_SEG_REPEAT_INFINITE) {
            openAl().alSourcei(s, AL_BUFFER, ALint(segment->buffer));
            openAl().alSourcei(s, AL_LOOPING, AL_TRUE);
        } else {
            const std::vector<ALuint> queue(segment->repeats + 1, segment->buffer);
            openAl().alSourceQueueBuffers(s, ALsizei(queue.size()), queue.data());
        }
        openAl().alSourcePlay(s);
        if (openAl().alGetError() != AL_NO_ERROR) {
            openAl().alDeleteSources(1, &s);
            return E_FAIL;
        }
        segment->AddRef();
        playing.push_back({segment, s, (flags & DMUS_SEGF_SECONDARY) != 0});
        return S_OK;
    }

    HRESULT StopEx(IUnknown* object, std::int64_t, DWORD) override
    {
        Segment* segment = asSegment(object);
        if (object && !segment)
            return E_INVALIDARG;
        context->makeCurrent();
        for (Playing& p : playing)
            if (!segment || p.segment == segment)
                stop(p);
        sweep();
        return S_OK;
    }

    HRESULT IsPlaying(IUnknown* object, IUnknown*) override
    {
        Segment* segment = asSegment(object);
        if (!segment)
            return E_INVALIDARG;
        context->makeCurrent();
        sweep();
        return std::any_of(playing.begin(), playing.end(), [&](const Playing& p) { return p.segment == segment; })
                   ? S_OK
                   : S_FALSE;
    }

    HRESULT SetGlobalParam(REFGUID type, void* param, DWORD size) override
    {
        if (type != GUID_PerfMasterVolume)
            return E_NOTIMPL;
        if (!param || size != sizeof(LONG))
            return E_INVALIDARG;
        masterVolume = *static_cast<const LONG*>(param);
        context->makeCurrent();
        for (const Playing& p : playing)
            openAl().alSourcef(p.source, AL_GAIN, gainOf(masterVolume));
        return S_OK;
    }

    HRESULT GetGlobalParam(REFGUID type, void* param, DWORD size) override
    {
        if (type != GUID_PerfMasterVolume)
            return E_NOTIMPL;
        if (!param || size != sizeof(LONG))
            return E_INVALIDARG;
        *static_cast<LONG*>(param) = masterVolume;
        return S_OK;
    }

    const std::shared_ptr<Context> context;

private:
    struct Playing {
        Segment* segment; // counted
        ALuint source;    // 0 once stopped
        bool secondary;
    };

    ~Performance()
    {
        context->makeCurrent();
        for (Playing& p : playing)
            stop(p);
        sweep();
    }

    Segment* asSegment(IUnknown* object) const
    {
        auto* s = dynamic_cast<Segment*>(object);
        return s && s->context == context ? s : nullptr;
    }

    static void stop(Playing& p)
    {
        if (!p.source)
            return;
        openAl().alSourceStop(p.source);
        openAl().alDeleteSources(1, &p.source);
        p.source = 0;
    }

    // Forgets the segments that stopped or came to their end.
    void sweep()
    {
        for (Playing& p : playing) {
            ALint state = AL_STOPPED;
            if (p.source)
                openAl().alGetSourcei(p.source, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING) {
                stop(p);
                p.segment->Release();
                p.segment = nullptr;
            }
        }
        std::erase_if(playing, [](const Playing& p) { return !p.segment; });
    }

    std::vector<Playing> playing;
    LONG masterVolume = 0;
};

} // namespace

} // namespace Brak::dsound

CMusicSegment::CMusicSegment(IDirectMusicPerformance8* performance, IDirectMusicSegment8* segment)
    : performance(performance), segment(segment)
{
    performance->AddRef();
}

CMusicSegment::~CMusicSegment()
{
    performance->StopEx(segment, 0, 0);
    segment->Release();
    performance->Release();
}

HRESULT CMusicSegment::Play(DWORD flags, IUnknown* audioPath)
{
    return performance->PlaySegmentEx(segment, nullptr, nullptr, flags, 0, nullptr, nullptr, audioPath);
}

HRESULT CMusicSegment::Stop(DWORD flags) { return performance->StopEx(segment, 0, flags); }

HRESULT CMusicSegment::SetRepeats(DWORD repeats) { return segment->SetRepeats(repeats); }

bool CMusicSegment::IsPlaying() { return performance->IsPlaying(segment, nullptr) == S_OK; }

CMusicManager::~CMusicManager()
{
    if (performance)
        performance->Release();
}

CMusicSegment* CMusicManager::makeSegment(IDirectMusicSegment8* segment) const
{
    return new CMusicSegment(performance, segment);
}

HRESULT CMusicManager::Initialize(HWND, DWORD channels, DWORD defaultPathType, IDirectSound8* device)
{
    if (performance)
        return E_UNEXPECTED;
    if (Brak::dsound::getTestSwitches().failMusicInitialise)
        return E_FAIL;
    auto context = Brak::dsound::contextOf(device);
    if (!context || channels == 0)
        return E_INVALIDARG;
    if (defaultPathType != DMUS_APATH_DYNAMIC_STEREO)
        return E_NOTIMPL;
    performance = new Brak::dsound::Performance(std::move(context));
    return S_OK;
}

HRESULT CMusicManager::CreateSegmentFromMemory(const void* data, std::size_t size, CMusicSegment** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!performance)
        return DMUS_E_NOT_INIT;
    Brak::dsound::WaveData wave;
    try {
        wave = Brak::dsound::readWave(data, size, "wave segment");
    } catch (const Brak::dsound::CWaveError& e) {
        return e.Error();
    }
    std::vector<BYTE> samples;
    try {
        samples.resize((std::size_t(wave.size) / wave.format.nBlockAlign) * wave.format.nBlockAlign);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    Brak::dsound::copyWaveSamples(wave, samples.data(), samples.size());
    const auto& context = static_cast<Brak::dsound::Performance*>(performance)->context;
    context->makeCurrent();
    Brak::dsound::openAl().alGetError();
    ALuint buffer = 0;
    Brak::dsound::openAl().alGenBuffers(1, &buffer);
    if (Brak::dsound::openAl().alGetError() != AL_NO_ERROR)
        return E_OUTOFMEMORY;
    const WAVEFORMATEX& f = wave.format;
    const ALenum format = f.nChannels == 1 ? (f.wBitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                           : (f.wBitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    Brak::dsound::openAl().alBufferData(buffer, format, samples.data(), ALsizei(samples.size()), ALsizei(f.nSamplesPerSec));
    if (Brak::dsound::openAl().alGetError() != AL_NO_ERROR) {
        Brak::dsound::openAl().alDeleteBuffers(1, &buffer);
        return E_OUTOFMEMORY;
    }
    auto* segment = new Brak::dsound::Segment(context, buffer);
    *out = new CMusicSegment(performance, segment);
    return S_OK;
}
