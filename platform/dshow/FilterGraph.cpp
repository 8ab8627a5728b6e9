// The filter graph on FFmpeg. The source filter opens the file with
// libavformat and offers one output pin per video or audio stream; Connect
// puts a libavcodec decoder between a video pin and a renderer, Render gives
// an audio pin a renderer that decodes its sound for the audio output. Run
// starts a worker thread that reads, decodes and converts the frames
// (libswscale) and hands them to the renderer as bottom-up bitmaps at their
// presentation times; Stop sets a flag the worker checks between packets
// and joins it.
#include "platform/dshow/DShow.h"

#include "platform/dshow/Pins.h"
#include "platform/win32/SharedLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

namespace platform::dshow {
namespace {

// Each of these lists is expanded twice in FfmpegLibraries, once to declare a member pointer and
// once to bind it. A function called through ffmpeg() has to be named in the list of the library
// that exports it; av_inv_q is inline in FFmpeg's header and needs no entry.
#define BRAK_AVUTIL_FUNCTIONS(X) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_unref) \
    X(av_log_set_level) \
    X(av_rescale_q)

#define BRAK_AVCODEC_FUNCTIONS(X) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_unref) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_decoder) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_send_packet)

#define BRAK_AVFORMAT_FUNCTIONS(X) \
    X(av_read_frame) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_open_input) \
    X(avformat_seek_file)

#define BRAK_SWSCALE_FUNCTIONS(X) \
    X(sws_getCachedContext) \
    X(sws_freeContext) \
    X(sws_scale)

#define BRAK_SWRESAMPLE_FUNCTIONS(X) \
    X(swr_alloc_set_opts2) \
    X(swr_convert) \
    X(swr_free) \
    X(swr_get_out_samples) \
    X(swr_init)

// FFmpeg, opened when the first file is.
struct FfmpegLibraries {
// decltype takes the pointer's type from the FFmpeg headers without using the function itself, so
// calls are checked by the compiler while the program does not link against the library.
#define BRAK_DECLARE(name) decltype(&::name) name = nullptr;
    BRAK_AVUTIL_FUNCTIONS(BRAK_DECLARE)
    BRAK_AVCODEC_FUNCTIONS(BRAK_DECLARE)
    BRAK_AVFORMAT_FUNCTIONS(BRAK_DECLARE)
    BRAK_SWSCALE_FUNCTIONS(BRAK_DECLARE)
    BRAK_SWRESAMPLE_FUNCTIONS(BRAK_DECLARE)
#undef BRAK_DECLARE
    std::string error;

    // Opens the five libraries, fills the pointers and keeps one error text, that of the first
    // library in the list that is not ok. The constructor reports nothing itself; AddSourceFilter
    // tests error before it uses a pointer.
    FfmpegLibraries()
    {
        platform::CSharedLibrary avutil(BRAK_SONAME_LIBAVUTIL);
        platform::CSharedLibrary avcodec(BRAK_SONAME_LIBAVCODEC);
        platform::CSharedLibrary avformat(BRAK_SONAME_LIBAVFORMAT);
        platform::CSharedLibrary swscale(BRAK_SONAME_LIBSWSCALE);
        platform::CSharedLibrary swresample(BRAK_SONAME_LIBSWRESAMPLE);
#define BRAK_BIND_AVUTIL(name) avutil.bind(name, #name);
#define BRAK_BIND_AVCODEC(name) avcodec.bind(name, #name);
#define BRAK_BIND_AVFORMAT(name) avformat.bind(name, #name);
#define BRAK_BIND_SWSCALE(name) swscale.bind(name, #name);
#define BRAK_BIND_SWRESAMPLE(name) swresample.bind(name, #name);
        BRAK_AVUTIL_FUNCTIONS(BRAK_BIND_AVUTIL)
        BRAK_AVCODEC_FUNCTIONS(BRAK_BIND_AVCODEC)
        BRAK_AVFORMAT_FUNCTIONS(BRAK_BIND_AVFORMAT)
        BRAK_SWSCALE_FUNCTIONS(BRAK_BIND_SWSCALE)
        BRAK_SWRESAMPLE_FUNCTIONS(BRAK_BIND_SWRESAMPLE)
#undef BRAK_BIND_AVUTIL
#undef BRAK_BIND_AVCODEC
#undef BRAK_BIND_AVFORMAT
#undef BRAK_BIND_SWSCALE
#undef BRAK_BIND_SWRESAMPLE
        for (const platform::CSharedLibrary* library : {&avutil, &avcodec, &avformat, &swscale, &swresample})
            if (error.empty() && !library->ok())
                error = library->error();
    }
};

// The static is built on the first call, and the language makes that construction thread-safe.
// Later calls, from the worker as well, only read it.
const FfmpegLibraries& ffmpeg()
{
    static const FfmpegLibraries libraries;
    return libraries;
}

// Largest width or height that gets a pin. At 4096 x 4096 and 4 bytes a pixel a bitmap takes
// 67108864 bytes, which still fits the int and LONG sizes used further down.
constexpr int MaxFrameSide = 4096;
constexpr REFERENCE_TIME MaxFrameGap = 10000000;  // 1 s

// Read in Connect only, so a change affects later connections and leaves existing ones as they
// are.
std::atomic<bool> rgb24Only{false};
// Counts over all graphs of the process; Run does not reset it.
std::atomic<std::uint64_t> deliveredFrames{0};
// Guards audioOutput and stays locked while the output is being called. The output must therefore
// not call setAudioOutput itself, as that would lock the same mutex twice.
std::mutex audioOutputMutex;
AudioOutput audioOutput;
// One text per thread: a failure is visible only to the thread that made the failing call. Success
// does not clear it, so it means something only right after an error.
thread_local std::string lastError;

void setError(std::string text) { lastError = std::move(text); }

// Keeps the low byte of each character, so codes up to 0xFF come out as one byte each. A null
// pointer gives an empty string.
std::string narrow(LPCWSTR text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text & 0xFF);
    return out;
}

// Resolves name on disk: '\' separators and letters in any case. Empty
// when no file matches.
std::string resolveFile(std::string name)
{
    namespace fs = std::filesystem;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::error_code ec;
    // Most direct case first: a name that already fits needs no directory scan.
    if (fs::is_regular_file(name, ec))
        return name;
    fs::path path(name);
    // The walk rebuilds the path one part at a time from the root or the current directory. For
    // example "Movies\Intro.avi" can end as "./movies/INTRO.AVI".
    fs::path current = path.is_absolute() ? path.root_path() : fs::path(".");
    for (const fs::path& part : path.relative_path()) {
        if (part.empty() || part == ".")
            continue;
        // The exact spelling wins over one that differs in case. The choice is final for this
        // part: a later part that is missing does not bring the walk back here.
        fs::path exact = current / part;
        if (fs::exists(exact, ec)) {
            current = exact;
            continue;
        }
        bool found = false;
        const std::string wanted = part.string();
        // The error_code overloads keep the scan from throwing. A directory that cannot be read
        // ends the loop, and the name counts as not found.
        for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string candidate = it->path().filename().string();
            // The sizes must agree before std::equal runs, because it is given no end for the
            // second range. The lambda takes unsigned char since std::tolower is undefined for
            // negative values.
            if (candidate.size() == wanted.size() &&
                std::equal(candidate.begin(), candidate.end(), wanted.begin(),
                           [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); })) {
                // The first match is taken; if several entries differ only in case, the order of
                // the directory listing decides.
                current = it->path();
                found = true;
                break;
            }
        }
        if (!found)
            return {};
    }
    // The last part may have matched a directory, which is no use as a file and gives the empty
    // result too.
    return fs::is_regular_file(current, ec) ? current.string() : std::string();
}

// A filter with a fixed set of pins and its own count.
class Filter : public IBaseFilter {
public:
    virtual ~Filter() = default;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IBaseFilter) {
            AddRef();
            *object = static_cast<IBaseFilter*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT EnumPins(IEnumPins** out) override
    {
        if (!out)
            return E_POINTER;
        std::vector<PinBase*> list;
        // The enumerator receives plain pointers; the pins themselves stay owned by the filter.
        for (auto& p : pins)
            list.push_back(p.get());
        *out = new PinEnumerator(this, std::move(list));
        return S_OK;
    }
    HRESULT FindPin(LPCWSTR id, IPin** out) override
    {
        std::vector<PinBase*> list;
        for (auto& p : pins)
            list.push_back(p.get());
        return findPin(this, list, id, out);
    }

    // The filter owns its pins. Because each is allocated separately, a PinBase pointer stored as
    // another pin's link stays valid when the vector grows, but not beyond the filter's life.
    std::vector<std::unique_ptr<PinBase>> pins;

private:
    // Starts at 0, so whoever creates a filter with new must call AddRef before anything can call
    // Release.
    std::atomic<ULONG> references{0};
};

class SourceFilter;

class StreamPin : public PinBase {
public:
    StreamPin(SourceFilter* owner, int stream, bool video, std::u16string id);
    // Index into the source's format->streams, which is also what packets carry as stream_index.
    // It can differ from the pin's position, since some streams get no pin.
    int stream;
    bool video;
};

class SourceFilter : public Filter {
public:
    // Closing the input also frees its AVStream objects, so pointers taken from format->streams
    // end with this filter. A SourceFilter exists only after FFmpeg was loaded, so the function
    // pointer is set.
    ~SourceFilter() override { ffmpeg().avformat_close_input(&format); }
    AVFormatContext* format = nullptr;
    // The name as the caller gave it, not the resolved path; it serves the error texts.
    std::string fileName;
};

StreamPin::StreamPin(SourceFilter* owner, int stream, bool video, std::u16string id)
    : PinBase(owner, PINDIR_OUTPUT, std::move(id)), stream(stream), video(video)
{
}

// Decodes one video stream into the renderer's format.
class DecoderFilter : public Filter {
public:
    // The order is fixed: input() and output() rely on it, and findFilterConnectedTo looks at
    // pins[0] for the incoming link.
    DecoderFilter()
    {
        pins.push_back(std::make_unique<PinBase>(this, PINDIR_INPUT, u"In"));
        pins.push_back(std::make_unique<PinBase>(this, PINDIR_OUTPUT, u"Out"));
    }
    // Both calls accept null, so Connect can release a decoder that was only partly set up.
    ~DecoderFilter() override
    {
        ffmpeg().avcodec_free_context(&codec);
        ffmpeg().sws_freeContext(scaler);
    }
    PinBase* input() { return pins[0].get(); }
    PinBase* output() { return pins[1].get(); }

    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    // No packet has the index -1, so nothing is sent here until Connect sets it.
    int stream = -1;
    AVPixelFormat target = AV_PIX_FMT_BGR24;
    // Output size, taken from the container's parameters in Connect. Frames that decode to another
    // size are scaled to it, so the renderer sees one size throughout.
    int width = 0;
    int height = 0;
    // Bytes per output row, rounded up to a multiple of 4 as in videoType; the two must agree, or
    // the rows would not lie where the media type says.
    int pitch = 0;
};

// Decodes an audio stream to 16-bit interleaved samples for the audio
// output; without one the samples are dropped.
class AudioSinkFilter : public Filter {
public:
    AudioSinkFilter() { pins.push_back(std::make_unique<PinBase>(this, PINDIR_INPUT, u"In")); }
    ~AudioSinkFilter() override
    {
        ffmpeg().avcodec_free_context(&codec);
        ffmpeg().swr_free(&resampler);
    }
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    // Stays -1 when Render found no usable decoder; the worker passes over such a sink and drops
    // the packets.
    int stream = -1;
    // 1 or 2. It gives both the size of the sample buffer and the count reported to the audio
    // output.
    int channels = 0;
};

// Wraps the worker's frame buffer without copying it. The counts below are constants because
// nothing is freed through them; a renderer that needs the picture after Receive returns has to
// copy it, as the next frame overwrites the same buffer.
class Sample : public IMediaSample {
public:
    Sample(BYTE* data, LONG size, REFERENCE_TIME start, REFERENCE_TIME end) : data(data), size(size), start(start), end(end) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    // Lives on the worker's stack for one delivery.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE** buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = data;
        return S_OK;
    }
    LONG GetSize() override { return size; }
    LONG GetActualDataLength() override { return size; }
    HRESULT GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override
    {
        if (!s || !e)
            return E_POINTER;
        *s = start;
        *e = end;
        return S_OK;
    }

private:
    BYTE* data;
    LONG size;
    REFERENCE_TIME start;
    REFERENCE_TIME end;
};

struct SubtypeInfo {
    const GUID* subtype;
    WORD bits;
    AVPixelFormat format;
};

// Finds the pixel size and FFmpeg format for a DirectShow subtype, or null for one that is not
// listed. Connect leaves out a renderer's preference that gives null.
const SubtypeInfo* subtypeInfo(const GUID& subtype)
{
    // DirectShow keeps RGB24 and RGB32 pixels in memory as blue, green, red, hence the BGR names
    // on FFmpeg's side.
    static const SubtypeInfo table[] = {
        {&MEDIASUBTYPE_RGB565, 16, AV_PIX_FMT_RGB565LE},
        {&MEDIASUBTYPE_RGB555, 16, AV_PIX_FMT_RGB555LE},
        {&MEDIASUBTYPE_RGB32, 32, AV_PIX_FMT_BGR0},
        {&MEDIASUBTYPE_RGB24, 24, AV_PIX_FMT_BGR24},
    };
    for (const SubtypeInfo& info : table)
        if (*info.subtype == subtype)
            return &info;
    return nullptr;
}

CMediaType videoType(const SubtypeInfo& info, int width, int height)
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(info.subtype);
    type.SetFormatType(&FORMAT_VideoInfo);
    // Bitmap rows are padded to 4 bytes: 33 pixels at 24 bits take 99 bytes, and (99 + 3) & ~3
    // gives 100.
    const int pitch = (width * (info.bits / 8) + 3) & ~3;
    VIDEOINFOHEADER vih{};
    vih.rcSource = {0, 0, width, height};
    vih.rcTarget = vih.rcSource;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    // A positive height declares a bottom-up bitmap, which is how deliverFrames writes the rows.
    // Changing the sign here alone would turn the picture upside down.
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = info.bits;
    // With BI_RGB a 16-bit bitmap means 5-5-5, so 5-6-5 has to be marked as BI_BITFIELDS.
    vih.bmiHeader.biCompression = info.format == AV_PIX_FMT_RGB565LE ? BI_BITFIELDS : BI_RGB;
    vih.bmiHeader.biSizeImage = static_cast<DWORD>(pitch * height);
    type.lSampleSize = vih.bmiHeader.biSizeImage;
    type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
    return type;
}

class FilterGraph;

class FilterEnumerator : public IEnumFilters {
public:
    // Takes a reference on each filter, so the listed filters outlive their graph for as long as
    // the enumerator exists; the destructor gives the references back.
    explicit FilterEnumerator(std::vector<IBaseFilter*> filters) : filters(std::move(filters))
    {
        for (IBaseFilter* f : this->filters)
            f->AddRef();
    }
    virtual ~FilterEnumerator()
    {
        for (IBaseFilter* f : filters)
            f->Release();
    }
    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Next(ULONG count, IBaseFilter** out, ULONG* fetched) override
    {
        return nextItems(filters, next, count, out, fetched);
    }
    HRESULT Reset() override
    {
        next = 0;
        return S_OK;
    }

private:
    std::vector<IBaseFilter*> filters;
    std::size_t next = 0;
    // Starts at 1, the caller's reference, unlike the filters and the graph, which start at 0.
    ULONG references = 1;
};

// Two threads meet here. The controlling thread changes the filter list and the state, and only
// while stopped can filters be added or linked; the worker started by Run reads them without a
// lock. The mutex covers just stopping and events, the two things both threads touch during
// playback.
class FilterGraph : public IGraphBuilder, public IMediaControl, public IMediaEvent, public IMediaPosition {
public:
    virtual ~FilterGraph()
    {
        // The worker uses the filters and their codecs, so it has to be gone before anything is
        // unlinked or released.
        Stop();
        for (auto& entry : filters) {
            // Break the links first: the ends refer to each other.
            IEnumPins* list = nullptr;
            if (SUCCEEDED(entry.first->EnumPins(&list))) {
                IPin* pin = nullptr;
                while (list->Next(1, &pin, nullptr) == S_OK) {
                    // A caller may still hold a filter after the graph is gone, and its pin would
                    // then point to a freed one. The cast requires that every filter added to the
                    // graph has pins derived from PinBase.
                    static_cast<PinBase*>(pin)->connected = nullptr;
                    pin->Release();
                }
                list->Release();
            }
        }
        for (auto& entry : filters)
            entry.first->Release();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // The interfaces are separate base objects with different addresses, so each needs its own
        // cast. IUnknown goes through IGraphBuilder every time, since COM compares that pointer to
        // tell objects apart.
        if (riid == IID_IUnknown || riid == IID_IGraphBuilder)
            *object = static_cast<IGraphBuilder*>(this);
        else if (riid == IID_IMediaControl)
            *object = static_cast<IMediaControl*>(this);
        else if (riid == IID_IMediaEvent)
            *object = static_cast<IMediaEvent*>(this);
        else if (riid == IID_IMediaPosition)
            *object = static_cast<IMediaPosition*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    // IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override
    {
        if (!filter)
            return E_POINTER;
        // The worker walks the list without a lock, so it must not grow during playback. The state
        // stays running after the last frame too, until Stop is called.
        if (running())
            return VFW_E_WRONG_STATE;
        // The graph's own reference, released in its destructor; the caller keeps its own.
        filter->AddRef();
        filters.emplace_back(filter, name ? name : u"");
        return S_OK;
    }

    HRESULT EnumFilters(IEnumFilters** out) override
    {
        if (!out)
            return E_POINTER;
        std::vector<IBaseFilter*> list;
        for (auto& entry : filters)
            list.push_back(entry.first);
        *out = new FilterEnumerator(std::move(list));
        return S_OK;
    }

    HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** out) override;
    HRESULT Connect(IPin* output, IPin* input) override;
    HRESULT Render(IPin* output) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Stop() override
    {
        // Still true after the worker has reached the end by itself. Joining is needed then as
        // well, because Run assigns a new thread to worker, and assigning over a joinable thread
        // terminates the program.
        if (worker.joinable()) {
            {
                // Setting the flag under the mutex closes the gap between the worker's test of
                // stopping and its wait; otherwise the wake-up could fall in between and be lost
                // until the frame was due.
                std::lock_guard lock(mutex);
                stopping = true;
            }
            wake.notify_all();
            // The mutex is free again here, as the worker needs it to see the flag. Stop must not
            // run on the worker itself, for instance from inside the renderer's Receive, because a
            // thread cannot join itself.
            worker.join();
            // The sound queued so far stops with the picture.
            std::lock_guard lock(audioOutputMutex);
            // The call with a null pointer and zero counts tells the output to drop its sound. It
            // comes after the join, so playSound cannot queue more behind it.
            if (audioOutput)
                audioOutput(nullptr, 0, 0, 0);
        }
        state = State_Stopped;
        return S_OK;
    }
    HRESULT GetState(LONG timeoutMs, OAFilterState* out) override
    {
        (void)timeoutMs;
        if (!out)
            return E_POINTER;
        *out = state;
        return S_OK;
    }

    // IMediaEvent
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override
    {
        if (!code || !param1 || !param2)
            return E_POINTER;
        // Waits for the worker's event. A negative timeout waits without limit, 0 just looks, and
        // a timeout that runs out gives E_ABORT. Stop notifies the same condition, but the wait
        // goes on while the queue is empty.
        std::unique_lock lock(mutex);
        const auto ready = [this] { return !events.empty(); };
        if (timeoutMs < 0)
            wake.wait(lock, ready);
        else if (!wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return E_ABORT;
        // Oldest first, and each event is handed out once.
        std::tie(*code, *param1, *param2) = events.front();
        events.pop_front();
        return S_OK;
    }
    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override
    {
        (void)code, (void)param1, (void)param2;
        // The parameters are plain numbers, so there is nothing to free.
        return S_OK;
    }

    // IMediaPosition
    HRESULT get_Duration(double* length) override
    {
        if (!length)
            return E_POINTER;
        // FFmpeg counts the duration in AV_TIME_BASE units, millionths of a second: 90500000 gives
        // 90.5. Without a source, or with an unknown duration, which FFmpeg marks by a negative
        // value, the answer is 0.
        const SourceFilter* source = firstSource();
        *length = source && source->format->duration > 0 ? source->format->duration / double(AV_TIME_BASE) : 0.0;
        return S_OK;
    }
    HRESULT get_CurrentPosition(double* time) override
    {
        // Wall-clock seconds since Run, not the time of the frame on screen; 0 while stopped.
        if (!time)
            return E_POINTER;
        *time = state == State_Running ? std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count() : 0.0;
        return S_OK;
    }

private:
    bool running() const { return state != State_Stopped; }
    // The first source added is the one that Run plays and get_Duration describes.
    SourceFilter* firstSource()
    {
        for (auto& entry : filters)
            if (auto* source = dynamic_cast<SourceFilter*>(entry.first))
                return source;
        return nullptr;
    }
    template <class F>
    F* findFilterConnectedTo(int stream)
    {
        // Finds the filter of type F whose first pin is fed by the given stream. F must have its
        // input as pins[0]; a link to something other than a StreamPin is passed over.
        for (auto& entry : filters)
            if (auto* f = dynamic_cast<F*>(entry.first); f && f->pins[0]->connected) {
                auto* pin = dynamic_cast<StreamPin*>(f->pins[0]->connected);
                if (pin && pin->stream == stream)
                    return f;
            }
        return nullptr;
    }
    void post(LONG code, LONG_PTR p1 = 0, LONG_PTR p2 = 0)
    {
        {
            std::lock_guard lock(mutex);
            events.emplace_back(code, p1, p2);
        }
        wake.notify_all();
    }
    void stream(SourceFilter* source, DecoderFilter* decoder, CBaseVideoRenderer* renderer);
    static void playSound(AudioSinkFilter* audio, AVFrame* frame, std::vector<std::int16_t>& samples);
    bool deliverFrames(SourceFilter* source, DecoderFilter* decoder, CBaseVideoRenderer* renderer, AVFrame* frame,
                       std::vector<BYTE>& buffer);

    std::atomic<ULONG> references{0};
    // Holds one reference per filter, which also keeps the raw pointers given to the worker valid.
    std::vector<std::pair<IBaseFilter*, std::u16string>> filters;
    // Set by Run and Stop only; the worker leaves it alone when it reaches the end.
    OAFilterState state = State_Stopped;
    std::thread worker;
    std::mutex mutex;
    // Serves both directions: Stop wakes the worker out of its frame wait, and the worker wakes a
    // caller in GetEvent. Hence notify_all, with each side testing its own condition.
    std::condition_variable wake;
    bool stopping = false;
    std::deque<std::tuple<LONG, LONG_PTR, LONG_PTR>> events;
    std::chrono::steady_clock::time_point runStart;
    // The two timestamps count in the video stream's time base, while lastStart and skipped count
    // in units of 100 ns. AV_NOPTS_VALUE means that no frame has been seen in this run.
    std::int64_t firstTimestamp = AV_NOPTS_VALUE;
    std::int64_t lastTimestamp = AV_NOPTS_VALUE;
    REFERENCE_TIME lastStart = AV_NOPTS_VALUE;
    REFERENCE_TIME skipped = 0;  // the cut gaps, for the worker's clock
    bool ranBefore = false;
};

HRESULT FilterGraph::AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** out)
{
    if (!fileName || !out)
        return E_POINTER;
    *out = nullptr;
    if (running())
        return VFW_E_WRONG_STATE;
    // Must precede the first FFmpeg call, since a missing library leaves its pointers null.
    // Connect and Render need no such test: they work on a StreamPin, and those are made only
    // below.
    if (!ffmpeg().error.empty()) {
        platform::reportLibraryError(ffmpeg().error);
        setError(ffmpeg().error);
        return E_FAIL;
    }
    static std::once_flag quiet;
    std::call_once(quiet, [] { ffmpeg().av_log_set_level(AV_LOG_QUIET); });

    const std::string name = narrow(fileName);
    const std::string path = resolveFile(name);
    if (path.empty()) {
        setError("Video file \"" + name + "\" not found");
        return VFW_E_NOT_FOUND;
    }
    AVFormatContext* format = nullptr;
    // On failure FFmpeg frees the context itself, so there is nothing to clean up yet.
    if (ffmpeg().avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        setError("Video file \"" + name + "\" is not in a known format");
        return VFW_E_INVALID_FILE_FORMAT;
    }
    // From here on the filter owns the open file, and releasing it is enough on every failing
    // path.
    auto* source = new SourceFilter;
    source->AddRef();
    source->format = format;
    source->fileName = name;
    if (ffmpeg().avformat_find_stream_info(format, nullptr) < 0) {
        source->Release();
        setError("Video file \"" + name + "\" is corrupt");
        return VFW_E_INVALID_FILE_FORMAT;
    }
    int videos = 0, audios = 0;
    // Only audio and video of acceptable size get a pin. If stream 0 is data and stream 1 is
    // video, pins[0] carries stream 1. The digit in the pin's name wraps after 9, so names are
    // unique for up to ten pins of a kind.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0 && par->width <= MaxFrameSide &&
            par->height <= MaxFrameSide)
            source->pins.push_back(std::make_unique<StreamPin>(source, int(i), true, u"Video " + std::u16string(1, char16_t(u'0' + videos++ % 10))));
        else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            source->pins.push_back(std::make_unique<StreamPin>(source, int(i), false, u"Audio " + std::u16string(1, char16_t(u'0' + audios++ % 10))));
    }
    if (source->pins.empty()) {
        source->Release();
        setError("Video file \"" + name + "\" holds no video or audio stream");
        return VFW_E_INVALID_FILE_FORMAT;
    }
    // Sets only the major type, which lets a caller tell video pins from audio pins before
    // connecting.
    for (auto& pin : source->pins)
        pin->mediaType.SetType(static_cast<StreamPin*>(pin.get())->video ? &MEDIATYPE_Video : &MEDIATYPE_Audio);
    // Takes the graph's reference on top of the one made above. Its two reasons to refuse, a null
    // filter and a running graph, are already excluded.
    AddFilter(source, filterName);
    *out = source;  // the caller's reference
    return S_OK;
}

HRESULT FilterGraph::Connect(IPin* output, IPin* input)
{
    // A cast of null gives null, so the pointers can be cast before they are tested; nothing is
    // read through them until after the checks.
    auto* from = dynamic_cast<StreamPin*>(static_cast<PinBase*>(output));
    auto* to = dynamic_cast<RendererPin*>(static_cast<PinBase*>(input));
    if (!output || !input)
        return E_POINTER;
    if (running())
        return VFW_E_WRONG_STATE;
    if (from && from->connected)
        return VFW_E_ALREADY_CONNECTED;
    if (to && to->connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!from || !to || !from->video)
        return VFW_E_CANNOT_CONNECT;

    auto* source = static_cast<SourceFilter*>(from->owner);
    const AVStream* st = source->format->streams[from->stream];
    const AVCodec* codec = ffmpeg().avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        setError("Video file \"" + source->fileName + "\": no decoder for its video stream");
        return VFW_E_UNSUPPORTED_STREAM;
    }
    // The reference taken here passes to the filter list on success; every failing path below has
    // to release it.
    auto* decoder = new DecoderFilter;
    decoder->AddRef();
    decoder->codec = ffmpeg().avcodec_alloc_context3(codec);
    // The stream's parameters must be in the context before it is opened, since decoders read
    // their setup data from there.
    if (!decoder->codec || ffmpeg().avcodec_parameters_to_context(decoder->codec, st->codecpar) < 0 ||
        ffmpeg().avcodec_open2(decoder->codec, codec, nullptr) < 0) {
        decoder->Release();
        setError("Video file \"" + source->fileName + "\": its video decoder does not open");
        return VFW_E_UNSUPPORTED_STREAM;
    }
    decoder->stream = from->stream;
    decoder->width = st->codecpar->width;
    decoder->height = st->codecpar->height;

    // Offer the renderer's own subtype first, then RGB24.
    std::vector<const SubtypeInfo*> offers;
    CMediaType preferred;
    if (!rgb24Only && SUCCEEDED(to->renderer->GetMediaType(0, &preferred)))
        if (const SubtypeInfo* info = subtypeInfo(preferred.subtype))
            offers.push_back(info);
    // Keeps RGB24 from being offered twice. A renderer that prefers RGB565 is offered RGB565 and
    // then RGB24; one that prefers RGB24 gets a single offer.
    if (offers.empty() || *offers[0]->subtype != MEDIASUBTYPE_RGB24)
        offers.push_back(subtypeInfo(MEDIASUBTYPE_RGB24));
    for (const SubtypeInfo* info : offers) {
        CMediaType type = videoType(*info, decoder->width, decoder->height);
        // Compares with S_OK rather than using SUCCEEDED, because a refusal may be S_FALSE, which
        // counts as success there.
        if (to->renderer->CheckMediaType(&type) != S_OK)
            continue;
        // Once a type was accepted by the check, a failure to set it ends the connection; the
        // remaining offers are not tried.
        const HRESULT hr = to->renderer->SetMediaType(&type);
        if (FAILED(hr)) {
            decoder->Release();
            return hr;
        }
        decoder->target = info->format;
        decoder->pitch = (decoder->width * (info->bits / 8) + 3) & ~3;
        // Links are made only after the renderer has taken the type, so a failed Connect leaves
        // both pins unconnected. Each link is stored at both ends.
        from->connected = decoder->input();
        decoder->input()->connected = from;
        decoder->input()->mediaType = from->mediaType;
        decoder->output()->connected = to;
        to->connected = decoder->output();
        decoder->output()->mediaType = to->mediaType = type;
        filters.emplace_back(decoder, u"Video Decoder");  // takes the reference
        return S_OK;
    }
    decoder->Release();
    setError("Video file \"" + source->fileName + "\": the renderer takes none of the decoder's formats");
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT FilterGraph::Render(IPin* output)
{
    if (!output)
        return E_POINTER;
    if (running())
        return VFW_E_WRONG_STATE;
    auto* from = dynamic_cast<StreamPin*>(static_cast<PinBase*>(output));
    if (!from)
        return VFW_E_CANNOT_RENDER;
    if (from->connected)
        return VFW_E_ALREADY_CONNECTED;
    if (from->video) {
        // There is no default video renderer.
        setError("Video file \"" + static_cast<SourceFilter*>(from->owner)->fileName + "\": no renderer for its video");
        return VFW_E_CANNOT_RENDER;
    }
    // The sink is made even if the sound cannot be decoded, so that a clip with an unknown audio
    // format still plays its picture.
    auto* sink = new AudioSinkFilter;
    sink->AddRef();
    // A stream without a usable decoder is taken and dropped.
    const AVStream* st = static_cast<SourceFilter*>(from->owner)->format->streams[from->stream];
    if (const AVCodec* codec = ffmpeg().avcodec_find_decoder(st->codecpar->codec_id)) {
        sink->codec = ffmpeg().avcodec_alloc_context3(codec);
        const int channels = st->codecpar->ch_layout.nb_channels;
        // Mono and stereo only. The resampler keeps the channel layout and the rate and changes
        // just the sample format, for example planar float at 48000 Hz to interleaved 16-bit at
        // 48000 Hz.
        if (sink->codec && channels >= 1 && channels <= 2 && ffmpeg().avcodec_parameters_to_context(sink->codec, st->codecpar) >= 0 &&
            ffmpeg().avcodec_open2(sink->codec, codec, nullptr) >= 0 &&
            ffmpeg().swr_alloc_set_opts2(&sink->resampler, &sink->codec->ch_layout, AV_SAMPLE_FMT_S16, sink->codec->sample_rate,
                                &sink->codec->ch_layout, sink->codec->sample_fmt, sink->codec->sample_rate, 0, nullptr) >= 0 &&
            ffmpeg().swr_init(sink->resampler) >= 0) {
            sink->stream = from->stream;
            sink->channels = channels;
        } else {
            // Leaves the sink without a decoder and its stream at -1; it is still connected below,
            // and Render still succeeds.
            ffmpeg().avcodec_free_context(&sink->codec);
            ffmpeg().swr_free(&sink->resampler);
        }
    }
    from->connected = sink->pins[0].get();
    sink->pins[0]->connected = from;
    filters.emplace_back(sink, u"Audio Renderer");
    return S_OK;
}

HRESULT FilterGraph::Run()
{
    // Also the case after the clip has ended: without a Stop in between, a second Run does not
    // start it again.
    if (state == State_Running)
        return S_OK;
    SourceFilter* source = firstSource();
    DecoderFilter* decoder = nullptr;
    CBaseVideoRenderer* renderer = nullptr;
    if (source) {
        // Picks the first video stream that has a decoder; further connected video streams are not
        // played. The assignment in the condition leaves decoder null if none matches.
        for (auto& pin : source->pins) {
            auto* sp = static_cast<StreamPin*>(pin.get());
            if (sp->video && (decoder = findFilterConnectedTo<DecoderFilter>(sp->stream)) != nullptr)
                break;
        }
        if (decoder)
            renderer = static_cast<RendererPin*>(decoder->output()->connected)->renderer;
        // A later run starts from the beginning of the file. The decoder was sent the
        // end-of-stream packet if the last run finished, and it takes no more packets until it is
        // flushed.
        if (ranBefore) {
            ffmpeg().avformat_seek_file(source->format, -1, INT64_MIN, 0, INT64_MAX, 0);
            if (decoder)
                ffmpeg().avcodec_flush_buffers(decoder->codec);
        }
    }
    ranBefore = true;
    {
        // Clears the stop flag and any old events, so an EC_COMPLETE left from the last run cannot
        // be taken for the end of this one.
        std::lock_guard lock(mutex);
        stopping = false;
        events.clear();
    }
    // Needs no lock: the old worker has been joined and the new one does not exist yet. These
    // resets must stay ahead of the thread's start.
    firstTimestamp = AV_NOPTS_VALUE;
    lastTimestamp = AV_NOPTS_VALUE;
    lastStart = AV_NOPTS_VALUE;
    skipped = 0;
    runStart = std::chrono::steady_clock::now();
    state = State_Running;
    worker = std::thread([this, source, decoder, renderer] { stream(source, decoder, renderer); });
    return S_OK;
}

void FilterGraph::stream(SourceFilter* source, DecoderFilter* decoder, CBaseVideoRenderer* renderer)
{
    AVPacket* packet = ffmpeg().av_packet_alloc();
    AVFrame* frame = ffmpeg().av_frame_alloc();
    std::vector<BYTE> buffer;
    std::vector<std::int16_t> samples;
    AudioSinkFilter* audio = nullptr;
    // With several usable audio sinks the last one in the list is played.
    for (auto& entry : filters)
        if (auto* sink = dynamic_cast<AudioSinkFilter*>(entry.first); sink && sink->stream >= 0)
            audio = sink;
    bool stopped = !packet || !frame;
    // Without a source the loop is passed over and the run completes at once.
    while (source && !stopped) {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                break;
        }
        if (ffmpeg().av_read_frame(source->format, packet) < 0)
            break;  // end of the stream, or a read error: both end it
        if (decoder && packet->stream_index == decoder->stream) {
            const int sent = ffmpeg().avcodec_send_packet(decoder->codec, packet);
            ffmpeg().av_packet_unref(packet);
            // Any other error ends the reading, but not as a stop: the frames still held are
            // drained and EC_COMPLETE follows.
            if (sent < 0 && sent != AVERROR(EAGAIN))
                break;
            // Takes out the finished frames after each packet, which makes room in the decoder for
            // the next. This is also where the worker waits for the presentation time, and so what
            // paces the reading.
            if (!deliverFrames(source, decoder, renderer, frame, buffer))
                stopped = true;
        } else if (audio && packet->stream_index == audio->stream) {
            // Sound is passed on as soon as its packet is read, without a wait of its own. A
            // packet that fails to decode is dropped and the picture goes on.
            const int sent = ffmpeg().avcodec_send_packet(audio->codec, packet);
            ffmpeg().av_packet_unref(packet);
            if (sent >= 0)
                playSound(audio, frame, samples);
        } else {
            ffmpeg().av_packet_unref(packet);
        }
    }
    if (decoder && !stopped) {
        // Drain the frames the decoder still holds.
        ffmpeg().avcodec_send_packet(decoder->codec, nullptr);
        stopped = !deliverFrames(source, decoder, renderer, frame, buffer);
    }
    // Both free functions accept a null object, which covers an allocation that failed above.
    ffmpeg().av_frame_free(&frame);
    ffmpeg().av_packet_free(&packet);
    if (!stopped) {
        std::unique_lock lock(mutex);
        // A stop noticed at the top of the loop leaves stopped false, so the flag is tested again;
        // a clip that was stopped must not report that it completed.
        if (!stopping) {
            events.emplace_back(EC_COMPLETE, S_OK, 0);
            // Unlocked before the notify, so the woken thread does not run straight into a held
            // mutex.
            lock.unlock();
            wake.notify_all();
        }
    }
}

// Converts the decoded sound and hands it to the audio output.
void FilterGraph::playSound(AudioSinkFilter* audio, AVFrame* frame, std::vector<std::int16_t>& samples)
{
    while (ffmpeg().avcodec_receive_frame(audio->codec, frame) >= 0) {
        // An upper limit in samples per channel, including what the resampler still holds. For
        // stereo and a room of 1024 the buffer gets 2048 values.
        const int room = ffmpeg().swr_get_out_samples(audio->resampler, frame->nb_samples);
        if (room > 0) {
            samples.resize(std::size_t(room) * std::size_t(audio->channels));
            // swr_convert expects an array with one pointer per plane. Interleaved output has one
            // plane, so the address of a single pointer will do.
            auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
            const int got = ffmpeg().swr_convert(audio->resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
            // Locked for each frame rather than for the whole loop, so setAudioOutput can change
            // the output between two frames.
            std::lock_guard lock(audioOutputMutex);
            if (got > 0 && audioOutput)
                audioOutput(samples.data(), std::size_t(got), audio->codec->sample_rate, audio->channels);
        }
        ffmpeg().av_frame_unref(frame);
    }
}

// Delivers every frame the decoder has ready. False when playback stops.
bool FilterGraph::deliverFrames(SourceFilter* source, DecoderFilter* decoder, CBaseVideoRenderer* renderer, AVFrame* frame,
                                std::vector<BYTE>& buffer)
{
    const AVStream* st = source->format->streams[decoder->stream];
    for (;;) {
        // EAGAIN means the decoder wants another packet, AVERROR_EOF that it has been drained; in
        // both cases playback goes on.
        const int got = ffmpeg().avcodec_receive_frame(decoder->codec, frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return true;  // a broken frame: skip it
        // Timestamps need not start at 0: the first frame's is the origin.
        std::int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            ts = lastTimestamp == AV_NOPTS_VALUE ? 0 : lastTimestamp + 1;
        // Taking the smaller value keeps a late first frame late: with a stream start of 900 and a
        // first frame at 1000 the origin is 900, and the frame appears 100 ticks in. A first frame
        // at 800 makes the origin 800.
        if (firstTimestamp == AV_NOPTS_VALUE)
            firstTimestamp = st->start_time != AV_NOPTS_VALUE ? std::min(st->start_time, ts) : ts;
        lastTimestamp = ts;
        // Converts ticks to units of 100 ns: 45000 ticks of 1/90000 s are half a second, 5000000.
        // Frames timed before the origin are moved to 0.
        REFERENCE_TIME start = std::max<std::int64_t>(0, ffmpeg().av_rescale_q(ts - firstTimestamp, st->time_base, AVRational{1, 10000000}));
        // A gap of more than a second (a broken or hostile clip) is cut to
        // a second, so playback never stalls.
        if (lastStart != AV_NOPTS_VALUE && start > lastStart + MaxFrameGap)
            skipped += start - lastStart - MaxFrameGap;
        // Keeps the uncut time, so that each gap is measured from the real previous frame and
        // counted once.
        lastStart = start;
        REFERENCE_TIME length = frame->pkt_duration > 0 ? ffmpeg().av_rescale_q(frame->pkt_duration, st->time_base, AVRational{1, 10000000}) : 0;
        // Without a duration on the frame, one frame at the average rate is used: 25 per second
        // gives 400000. If that is unknown too, the sample ends at the time it starts.
        if (length <= 0 && st->avg_frame_rate.num > 0)
            length = ffmpeg().av_rescale_q(1, av_inv_q(st->avg_frame_rate), AVRational{1, 10000000});

        // Returns the same scaler while size and format stay the same and replaces it when they
        // change, so a stream may switch resolution midway. The old pointer must not be used after
        // this call.
        decoder->scaler = ffmpeg().sws_getCachedContext(decoder->scaler, frame->width, frame->height, AVPixelFormat(frame->format), decoder->width,
                                               decoder->height, decoder->target, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!decoder->scaler) {
            ffmpeg().av_frame_unref(frame);
            continue;
        }
        // The frame buffer is made for the first decoded frame, not for the
        // size the container claims.
        if (buffer.empty())
            buffer.resize(std::size_t(decoder->pitch) * std::size_t(decoder->height));
        // Bottom-up: the picture's first row goes to the buffer's last.
        std::uint8_t* rows[4] = {buffer.data() + std::size_t(decoder->pitch) * std::size_t(decoder->height - 1), nullptr, nullptr, nullptr};
        // The negative pitch makes the scaler step backwards. With a pitch of 100 and 3 rows, the
        // picture's rows go to offsets 200, 100 and 0.
        int pitches[4] = {-decoder->pitch, 0, 0, 0};
        ffmpeg().sws_scale(decoder->scaler, frame->data, frame->linesize, 0, frame->height, rows, pitches);
        ffmpeg().av_frame_unref(frame);

        {
            std::unique_lock lock(mutex);
            // Takes the cut gaps off the clock. If the last frame was at 2 s and this one is at 10
            // s, skipped grows by 7 s and the frame is due at 3 s. The factor 100 turns 100 ns
            // units into nanoseconds.
            const auto due = runStart + std::chrono::nanoseconds((start - skipped) * 100);
            // Returns early when Stop sets the flag. A frame whose time has already passed is not
            // waited for and is still delivered, not dropped.
            wake.wait_until(lock, due, [this] { return stopping; });
            if (stopping)
                return false;
        }
        // Carries the stream's own times, with the gaps left in; only the wait above is shortened.
        Sample sample(buffer.data(), LONG(buffer.size()), start, start + length);
        // Called on the worker thread without the mutex held, so a slow renderer does not block
        // Stop from setting its flag.
        renderer->Receive(&sample);
        ++deliveredFrames;
    }
}

} // namespace

HRESULT createFilterGraph(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    auto* graph = new FilterGraph;
    // The count goes to 1 here and to 2 when the query succeeds, and the Release leaves the
    // caller's one. If the interface is unknown, the Release brings it to 0 and deletes the graph.
    graph->AddRef();
    const HRESULT hr = graph->QueryInterface(riid, object);
    graph->Release();
    return hr;
}

void setDecoderOffersRgb24Only(bool only) { rgb24Only = only; }

std::uint64_t framesDelivered() { return deliveredFrames; }

void setAudioOutput(AudioOutput output)
{
    // Waits for a call in progress, so the previous output is not called again once this returns.
    // An empty function makes the sound be dropped.
    std::lock_guard lock(audioOutputMutex);
    audioOutput = std::move(output);
}

// The pointer is good until the next error is set on the same thread; the text is empty if there
// has been none.
const char* lastErrorText() { return lastError.c_str(); }

} // namespace platform::dshow
