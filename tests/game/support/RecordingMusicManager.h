// A music manager that plays nothing and records what it was asked: each
// segment made (named by the bytes it was made from, a wave by its samples:
// see testsupport::namedWave), its repeat count, how
// often it was played and stopped, and every master volume set. While it
// lives, Brak::getMusicManager answers it.
#pragma once

#include "engine/render/sound/SoundLayer.h"
#include "platform/dsound/MusicManager.h"
#include "platform/dsound/WaveReader.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

namespace detail {

struct RecordingParts {
    struct Segment final : IDirectMusicSegment8 {
        std::string bytes;
        DWORD repeats = 0;
        int plays = 0;
        int stops = 0;
        DWORD lastFlags = 0;
        bool released = false;

        HRESULT QueryInterface(REFIID, void** object) override
        {
            *object = this;
            return S_OK;
        }
        ULONG AddRef() override { return 2; }
        ULONG Release() override
        {
            released = true;
            return 1;
        }
        HRESULT SetRepeats(DWORD r) override
        {
            repeats = r;
            return S_OK;
        }
        HRESULT GetRepeats(DWORD* out) override
        {
            *out = repeats;
            return S_OK;
        }
    };

    struct Performance final : IDirectMusicPerformance8 {
        std::vector<LONG> masterVolumes;

        HRESULT QueryInterface(REFIID, void** object) override
        {
            *object = this;
            return S_OK;
        }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT PlaySegmentEx(IUnknown* source, const char16_t*, IUnknown*, DWORD flags, std::int64_t, IUnknown**,
                              IUnknown*, IUnknown*) override
        {
            auto* segment = static_cast<Segment*>(static_cast<IDirectMusicSegment8*>(source));
            ++segment->plays;
            segment->lastFlags = flags;
            return S_OK;
        }
        HRESULT StopEx(IUnknown* source, std::int64_t, DWORD) override
        {
            if (source)
                ++static_cast<Segment*>(static_cast<IDirectMusicSegment8*>(source))->stops;
            return S_OK;
        }
        HRESULT IsPlaying(IUnknown*, IUnknown*) override { return S_FALSE; }
        HRESULT SetGlobalParam(REFGUID, void* param, DWORD) override
        {
            masterVolumes.push_back(*static_cast<LONG*>(param));
            return S_OK;
        }
        HRESULT GetGlobalParam(REFGUID, void*, DWORD) override { return E_NOTIMPL; }
    };

    Performance recorder;
    std::vector<std::unique_ptr<Segment>> segments;
};

} // namespace detail

// The parts live in a base built before the manager and gone after it.
// Segments made here must go (releaseMenuSounds) before the manager does.
class RecordingMusicManager : public detail::RecordingParts, public CMusicManager {
public:
    RecordingMusicManager() : CMusicManager(&recorder)
    {
        previous = Brak::setMusicManagerOverride(this);
    }
    ~RecordingMusicManager() override { Brak::setMusicManagerOverride(previous); }

    HRESULT CreateSegmentFromMemory(const void* data, std::size_t size, CMusicSegment** out) override
    {
        segments.push_back(std::make_unique<Segment>());
        std::string& bytes = segments.back()->bytes;
        bytes.assign(static_cast<const char*>(data), size);
        try {
            const Brak::dsound::WaveData wave = Brak::dsound::readWave(data, size, "segment");
            bytes.assign(reinterpret_cast<const char*>(wave.samples), wave.available);
        } catch (const Brak::dsound::CWaveError&) {
        }
        *out = makeSegment(segments.back().get());
        return S_OK;
    }

    // The segments made from these bytes, oldest first.
    std::vector<Segment*> made(const std::string& bytes) const
    {
        std::vector<Segment*> out;
        for (const auto& segment : segments)
            if (segment->bytes == bytes)
                out.push_back(segment.get());
        return out;
    }
    int playsOf(const std::string& bytes) const
    {
        int plays = 0;
        for (Segment* segment : made(bytes))
            plays += segment->plays;
        return plays;
    }

private:
    CMusicManager* previous = nullptr;
};

} // namespace testsupport
