// Filter-graph playback: the interfaces, media types and codes the video
// player uses. The graph, its source and decoder run on FFmpeg; decoding
// and frame delivery happen on the graph's own worker thread.
#pragma once

#include "platform/com/Unknown.h"

#include <cstddef>
#include <cstdint>
#include <functional>

using LONG_PTR = std::intptr_t;
using REFERENCE_TIME = std::int64_t;  // 100 ns units
using OAFilterState = LONG;
using LPCWSTR = const char16_t*;

constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = makeHResult(0x80040207u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = makeHResult(0x80040204u);
constexpr HRESULT VFW_E_NOT_CONNECTED = makeHResult(0x80040209u);
constexpr HRESULT VFW_E_NOT_FOUND = makeHResult(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = makeHResult(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_RENDER = makeHResult(0x80040218u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = makeHResult(0x8004022Au);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = makeHResult(0x8004022Fu);
constexpr HRESULT VFW_E_WRONG_STATE = makeHResult(0x80040227u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = makeHResult(0x80040265u);
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;

constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_ERRORABORT = 0x03;
constexpr LONG INFINITE_TIMEOUT = -1;

constexpr OAFilterState State_Stopped = 0;
constexpr OAFilterState State_Paused = 1;
constexpr OAFilterState State_Running = 2;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// {E436EBB3-524F-11CE-9F53-0020AF0BA770}
inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaPosition = {0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// 'vids' and 'auds'
inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_RGB565 = {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555 = {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: bottom-up rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

struct IBaseFilter;

struct IPin : IUnknown {
    // The pin at the other end, with a new reference; VFW_E_NOT_CONNECTED
    // when there is none.
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    // The media type of the connection (the format is copied into type,
    // valid while the pin stays connected).
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;

protected:
    ~IPin() = default;
};

struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumPins() = default;
};

struct IBaseFilter : IUnknown {
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;

protected:
    ~IBaseFilter() = default;
};

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumFilters() = default;
};

struct IGraphBuilder : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    // Connects an output pin to an input pin, inserting a decoder when the
    // output is compressed.
    virtual HRESULT Connect(IPin* output, IPin* input) = 0;
    // Gives an output pin its default path.
    virtual HRESULT Render(IPin* output) = 0;
    // Opens a media file ('\' or '/' separators, letters in any case) as
    // a source filter with one output pin per video or audio stream.
    virtual HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;

protected:
    ~IMediaControl() = default;
};

struct IMediaEvent : IUnknown {
    // E_ABORT when no event arrives within the time-out (-1: none).
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEvent() = default;
};

struct IMediaPosition : IUnknown {
    // Seconds.
    virtual HRESULT get_Duration(double* length) = 0;
    virtual HRESULT get_CurrentPosition(double* time) = 0;

protected:
    ~IMediaPosition() = default;
};

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    virtual LONG GetActualDataLength() = 0;
    // Presentation times from the start of the stream.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;

protected:
    ~IMediaSample() = default;
};

// The class factory behind CoCreateInstance.
namespace platform::dshow {

HRESULT createFilterGraph(REFIID riid, void** object);

// Test switch: the decoder offers RGB24 only, not the renderer's subtype.
void setDecoderOffersRgb24Only(bool only);

// Frames handed to renderers since the program started (tests).
std::uint64_t framesDelivered();

// Where a playing clip's sound goes: 16-bit interleaved frames at their
// rate, on the graph's worker thread, as they are decoded. Without an
// output the sound is decoded and dropped. A running graph's Stop calls it
// once more with no samples (null, 0 frames): drop whatever is queued.
using AudioOutput = std::function<void(const std::int16_t* samples, std::size_t frames, int rate, int channels)>;
void setAudioOutput(AudioOutput output);

// The description of the last failure of AddSourceFilter, Connect or
// Render on this thread, naming the file.
const char* lastErrorText();

} // namespace platform::dshow
