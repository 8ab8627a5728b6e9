// The music player: wave segments played over the sound buffers of a
// DirectSound device, on its OpenAL context, under a master volume of their
// own. A segment plays once plus its repeat count, or for ever; a secondary
// segment mixes over whatever plays, a primary one replaces the primary
// segment playing. No thread: OpenAL mixes the queued samples.
#pragma once

#include "platform/dsound/DSoundInterfaces.h"

#include <cstdint>
#include <memory>

constexpr DWORD DMUS_APATH_DYNAMIC_STEREO = 7;
constexpr DWORD DMUS_SEGF_SECONDARY = 0x80;
constexpr DWORD DMUS_SEG_REPEAT_INFINITE = 0xFFFFFFFF;
// The largest finite repeat count accepted.
constexpr DWORD DMUS_SEG_REPEAT_MAX = 1000;
constexpr HRESULT DMUS_E_NOT_INIT = makeHResult(0x88781186u);

// {D2AC28B1-B39B-11D1-8704-00600893B1BD}: a LONG, hundredths of a decibel.
inline constexpr GUID GUID_PerfMasterVolume = {0xD2AC28B1, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {C6784488-41A3-418F-AA15-B35093BA42D4}
inline constexpr IID IID_IDirectMusicSegment8 = {0xC6784488, 0x41A3, 0x418F, {0xAA, 0x15, 0xB3, 0x50, 0x93, 0xBA, 0x42, 0xD4}};
// {679C4137-C62E-4147-B2B4-9D569ACB254C}
inline constexpr IID IID_IDirectMusicPerformance8 = {0x679C4137, 0xC62E, 0x4147, {0xB2, 0xB4, 0x9D, 0x56, 0x9A, 0xCB, 0x25, 0x4C}};

struct IDirectMusicSegment8 : IUnknown {
    // Plays repeats + 1 times, or for ever with DMUS_SEG_REPEAT_INFINITE.
    virtual HRESULT SetRepeats(DWORD repeats) = 0;
    virtual HRESULT GetRepeats(DWORD* repeats) = 0;

protected:
    ~IDirectMusicSegment8() = default;
};

struct IDirectMusicPerformance8 : IUnknown {
    // Starts source (a segment) now; name, transition, from and audioPath
    // must be null and startTime 0. Without DMUS_SEGF_SECONDARY it replaces
    // the primary segment playing.
    virtual HRESULT PlaySegmentEx(IUnknown* source, const char16_t* name, IUnknown* transition, DWORD flags,
                                  std::int64_t startTime, IUnknown** segmentState, IUnknown* from,
                                  IUnknown* audioPath) = 0;
    // Stops every playing copy of the segment (null: of all segments).
    virtual HRESULT StopEx(IUnknown* segment, std::int64_t stopTime, DWORD flags) = 0;
    // S_OK while a copy of the segment plays, else S_FALSE.
    virtual HRESULT IsPlaying(IUnknown* segment, IUnknown* segmentState) = 0;
    // GUID_PerfMasterVolume only.
    virtual HRESULT SetGlobalParam(REFGUID type, void* param, DWORD size) = 0;
    virtual HRESULT GetGlobalParam(REFGUID type, void* param, DWORD size) = 0;

protected:
    ~IDirectMusicPerformance8() = default;
};

class CMusicManager;

// A segment and the performance that plays it.
class CMusicSegment {
public:
    ~CMusicSegment();
    CMusicSegment(const CMusicSegment&) = delete;
    CMusicSegment& operator=(const CMusicSegment&) = delete;

    HRESULT Play(DWORD flags = DMUS_SEGF_SECONDARY, IUnknown* audioPath = nullptr);
    HRESULT Stop(DWORD flags = 0);
    HRESULT SetRepeats(DWORD repeats);
    bool IsPlaying();
    IDirectMusicSegment8* GetSegment() const { return segment; }

private:
    friend class CMusicManager;
    CMusicSegment(IDirectMusicPerformance8* performance, IDirectMusicSegment8* segment);
    IDirectMusicPerformance8* performance;
    IDirectMusicSegment8* segment;
};

class CMusicManager {
public:
    CMusicManager() = default;
    virtual ~CMusicManager();
    CMusicManager(const CMusicManager&) = delete;
    CMusicManager& operator=(const CMusicManager&) = delete;

    // Plays on device, which must come from DirectSoundCreate8; window is not
    // used. Fails with E_INVALIDARG for another device or no channels,
    // E_NOTIMPL for an audio path other than DMUS_APATH_DYNAMIC_STEREO.
    HRESULT Initialize(HWND window, DWORD channels = 128, DWORD defaultPathType = DMUS_APATH_DYNAMIC_STEREO,
                       IDirectSound8* device = nullptr);
    // Not counted; null before a successful Initialize.
    IDirectMusicPerformance8* GetPerformance() const { return performance; }
    // A segment of a wave file's bytes (copied; the bytes may go). It plays
    // once. An unreadable file gives the wave reader's error code (E_FAIL or
    // DSERR_BADFORMAT) and no segment.
    virtual HRESULT CreateSegmentFromMemory(const void* data, std::size_t size, CMusicSegment** segment);

protected:
    // A manager over a performance of the caller's (tests); takes one
    // reference to it.
    explicit CMusicManager(IDirectMusicPerformance8* ownPerformance) : performance(ownPerformance) {}
    // A segment object over segment (takes one reference to it) played by
    // this manager's performance.
    CMusicSegment* makeSegment(IDirectMusicSegment8* segment) const;

private:
    IDirectMusicPerformance8* performance = nullptr;
};
