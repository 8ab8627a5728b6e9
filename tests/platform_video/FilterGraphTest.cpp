// The filter graph on real clips: red over blue, 64x48, one second.
#include "platform/com/ComCreate.h"
#include "platform/dshow/BaseClasses.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/dsound/StreamVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string clip(const char* name) { return std::string(BRAK_VIDEO_CLIPS) + "/" + name; }

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct Frame {
    REFERENCE_TIME start;
    std::vector<BYTE> pixels;
};

// Accepts its preferred subtype (or every RGB subtype) and keeps every frame.
class RecordingRenderer : public CBaseVideoRenderer {
public:
    RecordingRenderer(const GUID& preferred, bool acceptOnlyRgb24 = false)
        : CBaseVideoRenderer(GUID_NULL, "test", nullptr, nullptr), preferred(preferred), onlyRgb24(acceptOnlyRgb24)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        offered.push_back(type->subtype);
        if (*type->FormatType() != FORMAT_VideoInfo || *type->Type() != MEDIATYPE_Video)
            return E_FAIL;
        if (onlyRgb24)
            return *type->Subtype() == MEDIASUBTYPE_RGB24 ? S_OK : E_FAIL;
        return *type->Subtype() == preferred || *type->Subtype() == MEDIASUBTYPE_RGB24 ? S_OK : E_FAIL;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position != 0)
            return E_UNEXPECTED;
        type->SetType(&MEDIATYPE_Video);
        type->SetSubtype(&preferred);
        return S_OK;
    }
    HRESULT SetMediaType(const CMediaType* type) override
    {
        accepted = *type;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        REFERENCE_TIME start = 0, end = 0;
        EXPECT_EQ(sample->GetPointer(&data), S_OK);
        EXPECT_EQ(sample->GetTime(&start, &end), S_OK);
        std::lock_guard lock(mutex);
        frames.push_back({start, std::vector<BYTE>(data, data + sample->GetActualDataLength())});
        return S_OK;
    }
    std::vector<Frame> takeFrames()
    {
        std::lock_guard lock(mutex);
        return frames;
    }

    GUID preferred;
    bool onlyRgb24;
    std::vector<GUID> offered;
    CMediaType accepted;

private:
    std::mutex mutex;
    std::vector<Frame> frames;
};

// The graph as the video player builds it: the renderer, the source, the
// first unconnected output pin that connects to the renderer, then every
// other output pin rendered.
struct Graph {
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IMediaPosition* position = nullptr;
    RecordingRenderer* renderer = nullptr;

    explicit Graph(RecordingRenderer* r) : renderer(r)
    {
        renderer->AddRef();
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&builder)), S_OK);
    }
    ~Graph()
    {
        if (control) {
            control->Stop();
            control->Release();
        }
        if (events)
            events->Release();
        if (position)
            position->Release();
        if (builder)
            builder->Release();
        renderer->Release();
    }

    std::vector<IPin*> unconnectedOutputs()
    {
        std::vector<IPin*> pins;
        IEnumFilters* filters = nullptr;
        EXPECT_EQ(builder->EnumFilters(&filters), S_OK);
        IBaseFilter* filter = nullptr;
        while (filters->Next(1, &filter, nullptr) == S_OK) {
            IEnumPins* list = nullptr;
            EXPECT_EQ(filter->EnumPins(&list), S_OK);
            IPin* pin = nullptr;
            while (list->Next(1, &pin, nullptr) == S_OK) {
                PIN_DIRECTION dir{};
                IPin* other = nullptr;
                pin->QueryDirection(&dir);
                if (dir == PINDIR_OUTPUT && FAILED(pin->ConnectedTo(&other)))
                    pins.push_back(pin);
                else
                    pin->Release();
                if (other)
                    other->Release();
            }
            list->Release();
            filter->Release();
        }
        filters->Release();
        return pins;
    }

    HRESULT build(const std::string& file)
    {
        HRESULT hr = builder->AddFilter(renderer, u"SURFACERENDERER");
        if (FAILED(hr))
            return hr;
        IBaseFilter* source = nullptr;
        hr = builder->AddSourceFilter(widen(file).c_str(), u"SOURCE", &source);
        if (FAILED(hr))
            return hr;
        source->Release();
        IPin* in = nullptr;
        EXPECT_EQ(renderer->FindPin(u"In", &in), S_OK);
        hr = VFW_E_CANNOT_CONNECT;
        for (IPin* pin : unconnectedOutputs()) {
            if (FAILED(hr))
                hr = builder->Connect(pin, in);
            pin->Release();
        }
        in->Release();
        if (FAILED(hr))
            return hr;
        for (IPin* pin : unconnectedOutputs()) {
            EXPECT_EQ(builder->Render(pin), S_OK);
            pin->Release();
        }
        EXPECT_EQ(builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
        EXPECT_EQ(builder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
        EXPECT_EQ(builder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
        return S_OK;
    }

    // Runs until EC_COMPLETE; false when it does not come within 10 s.
    bool runToEnd()
    {
        EXPECT_EQ(control->Run(), S_OK);
        for (int step = 0; step < 250; ++step) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (events->GetEvent(&code, &p1, &p2, 40) == S_OK) {
                events->FreeEventParams(code, p1, p2);
                if (code == EC_COMPLETE)
                    return true;
            }
        }
        return false;
    }
};

void requireClips()
{
    if (!std::filesystem::exists(clip("redblue.wmv")))
        GTEST_SKIP() << "no test clips (the ffmpeg tool is missing)";
}

struct Rgb {
    int r, g, b;
};

Rgb pixel(const std::vector<BYTE>& frame, const GUID& subtype, int pitch, int x, int row)
{
    const BYTE* p = frame.data() + std::size_t(row) * std::size_t(pitch);
    if (subtype == MEDIASUBTYPE_RGB32)
        return {p[x * 4 + 2], p[x * 4 + 1], p[x * 4]};
    if (subtype == MEDIASUBTYPE_RGB24)
        return {p[x * 3 + 2], p[x * 3 + 1], p[x * 3]};
    const int v = p[x * 2] | (p[x * 2 + 1] << 8);
    if (subtype == MEDIASUBTYPE_RGB565)
        return {(v >> 11) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31};
    return {((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31};
}

void expectColour(Rgb got, Rgb want, const char* where)
{
    EXPECT_NEAR(got.r, want.r, 48) << where;
    EXPECT_NEAR(got.g, want.g, 48) << where;
    EXPECT_NEAR(got.b, want.b, 48) << where;
}

struct SubtypeCase {
    const char* name;
    GUID subtype;
    int bytes;
};

void PrintTo(const SubtypeCase& c, std::ostream* out) { *out << c.name; }

class PlaysEverySubtype : public testing::TestWithParam<std::tuple<SubtypeCase, const char*>> {};

TEST_P(PlaysEverySubtype, ToItsEndWithUprightFramesAtRisingTimes)
{
    requireClips();
    const auto& [c, file] = GetParam();
    auto* renderer = new RecordingRenderer(c.subtype);
    Graph graph(renderer);
    ASSERT_EQ(graph.build(clip(file)), S_OK) << platform::dshow::lastErrorText();
    EXPECT_EQ(renderer->accepted.subtype, c.subtype);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(renderer->accepted.Format());
    ASSERT_NE(vih, nullptr);
    EXPECT_EQ(vih->bmiHeader.biWidth, 64);
    EXPECT_EQ(vih->bmiHeader.biHeight, 48);  // bottom-up
    const int pitch = 64 * c.bytes;

    double duration = 0;
    EXPECT_EQ(graph.position->get_Duration(&duration), S_OK);
    EXPECT_NEAR(duration, 1.0, 0.2);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(graph.runToEnd());
    // Frames come at their presentation times, not as fast as they decode.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    OAFilterState state = -1;
    EXPECT_EQ(graph.control->GetState(INFINITE_TIMEOUT, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(graph.control->Stop(), S_OK);
    EXPECT_EQ(graph.control->GetState(INFINITE_TIMEOUT, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    const std::vector<Frame> frames = renderer->takeFrames();
    ASSERT_EQ(frames.size(), 25u);  // the decoder's last frames too
    EXPECT_EQ(frames.front().start, 0);  // the stream's own times start later
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_NEAR(double(frames[i].start - frames[i - 1].start), 400000.0, 10000.0) << "frame " << i;
    for (const Frame& f : {frames.front(), frames.back()}) {
        ASSERT_EQ(f.pixels.size(), std::size_t(pitch * 48));
        // Row 0 of a bottom-up bitmap is the bottom of the picture.
        for (int x : {0, 63}) {
            expectColour(pixel(f.pixels, c.subtype, pitch, x, 0), {0, 0, 255}, "bottom row");
            expectColour(pixel(f.pixels, c.subtype, pitch, x, 12), {0, 0, 255}, "lower half");
            expectColour(pixel(f.pixels, c.subtype, pitch, x, 36), {255, 0, 0}, "upper half");
            expectColour(pixel(f.pixels, c.subtype, pitch, x, 47), {255, 0, 0}, "top row");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, PlaysEverySubtype,
                         testing::Combine(testing::Values(SubtypeCase{"RGB32", MEDIASUBTYPE_RGB32, 4}, SubtypeCase{"RGB24", MEDIASUBTYPE_RGB24, 3},
                                                          SubtypeCase{"RGB565", MEDIASUBTYPE_RGB565, 2},
                                                          SubtypeCase{"RGB555", MEDIASUBTYPE_RGB555, 2}),
                                          testing::Values("redblue.wmv", "redblue_silent.wmv")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::string(std::get<1>(info.param)) == "redblue.wmv" ? "_WithSound" : "_Silent");
                         });

TEST(FilterGraph, ConnectOffersTheRenderersSubtypeThenRgb24)
{
    requireClips();
    struct Case {
        GUID preferred;
        bool rendererTakesOnlyRgb24;
        bool decoderOffersOnlyRgb24;
        std::vector<GUID> offered;
    };
    const Case cases[] = {
        {MEDIASUBTYPE_RGB32, false, false, {MEDIASUBTYPE_RGB32}},
        {MEDIASUBTYPE_RGB565, true, false, {MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB24}},
        {MEDIASUBTYPE_RGB24, false, false, {MEDIASUBTYPE_RGB24}},
        {MEDIASUBTYPE_RGB32, false, true, {MEDIASUBTYPE_RGB24}},
    };
    for (const Case& c : cases) {
        platform::dshow::setDecoderOffersRgb24Only(c.decoderOffersOnlyRgb24);
        auto* renderer = new RecordingRenderer(c.preferred, c.rendererTakesOnlyRgb24);
        Graph graph(renderer);
        EXPECT_EQ(graph.build(clip("redblue.wmv")), S_OK);
        EXPECT_EQ(renderer->offered, c.offered);
        EXPECT_EQ(renderer->accepted.subtype, c.offered.back());
        platform::dshow::setDecoderOffersRgb24Only(false);
    }
}

TEST(FilterGraph, PinsAreWalkedAndLinkedBothWays)
{
    requireClips();
    auto* renderer = new RecordingRenderer(MEDIASUBTYPE_RGB32);
    Graph graph(renderer);
    ASSERT_EQ(graph.build(clip("redblue.wmv")), S_OK);
    // Nothing is left unconnected: the audio pin was rendered.
    EXPECT_TRUE(graph.unconnectedOutputs().empty());
    IPin* in = nullptr;
    ASSERT_EQ(renderer->FindPin(u"In", &in), S_OK);
    PIN_DIRECTION dir{};
    EXPECT_EQ(in->QueryDirection(&dir), S_OK);
    EXPECT_EQ(dir, PINDIR_INPUT);
    IPin* decoderOut = nullptr;
    ASSERT_EQ(in->ConnectedTo(&decoderOut), S_OK);
    IPin* back = nullptr;
    ASSERT_EQ(decoderOut->ConnectedTo(&back), S_OK);
    EXPECT_EQ(back, in);
    // A connected pin takes no second connection.
    EXPECT_EQ(graph.builder->Connect(decoderOut, in), VFW_E_ALREADY_CONNECTED);
    back->Release();
    decoderOut->Release();
    in->Release();
    IPin* none = nullptr;
    EXPECT_EQ(renderer->FindPin(u"Out", &none), VFW_E_NOT_FOUND);
}

TEST(FilterGraph, FindsTheFileWithOtherSeparatorsAndCase)
{
    requireClips();
    auto* renderer = new RecordingRenderer(MEDIASUBTYPE_RGB32);
    Graph graph(renderer);
    std::string name = std::string(BRAK_VIDEO_CLIPS) + "\\RedBlue.WMV";
    EXPECT_EQ(graph.build(name), S_OK) << platform::dshow::lastErrorText();
}

TEST(FilterGraph, StopEndsPlaybackEarly)
{
    requireClips();
    auto* renderer = new RecordingRenderer(MEDIASUBTYPE_RGB32);
    Graph graph(renderer);
    ASSERT_EQ(graph.build(clip("redblue.wmv")), S_OK);
    ASSERT_EQ(graph.control->Run(), S_OK);
    for (int i = 0; i < 200 && renderer->takeFrames().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(graph.control->Stop(), S_OK);
    const std::size_t seen = renderer->takeFrames().size();
    EXPECT_GE(seen, 1u);
    EXPECT_LT(seen, 25u);
    // The worker is gone: no more frames, and no completion.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(renderer->takeFrames().size(), seen);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(graph.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
}

TEST(FilterGraph, BadFilesFailWithAnErrorNamingTheFile)
{
    const std::string folder = testing::TempDir() + "dshow_bad";
    std::filesystem::create_directories(folder);
    std::mt19937 random(7);
    {
        std::ofstream noise(folder + "/noise.wmv", std::ios::binary);
        for (int i = 0; i < 20000; ++i)
            noise.put(char(random()));
        std::ofstream(folder + "/empty.wmv", std::ios::binary);
    }
    struct Case {
        std::string name;
        HRESULT expected;
    };
    const Case cases[] = {
        {folder + "/missing.wmv", VFW_E_NOT_FOUND},
        {folder + "/noise.wmv", VFW_E_INVALID_FILE_FORMAT},
        {folder + "/empty.wmv", VFW_E_INVALID_FILE_FORMAT},
    };
    for (const Case& c : cases) {
        auto* renderer = new RecordingRenderer(MEDIASUBTYPE_RGB32);
        Graph graph(renderer);
        EXPECT_EQ(graph.build(c.name), c.expected) << c.name;
        EXPECT_NE(std::string(platform::dshow::lastErrorText()).find(c.name), std::string::npos) << platform::dshow::lastErrorText();
    }
}

TEST(FilterGraph, ATruncatedClipEndsCleanly)
{
    requireClips();
    std::ifstream in(clip("redblue.wmv"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = testing::TempDir() + "dshow_cut.wmv";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    auto* renderer = new RecordingRenderer(MEDIASUBTYPE_RGB32);
    Graph graph(renderer);
    const HRESULT hr = graph.build(cut);
    if (SUCCEEDED(hr)) {
        EXPECT_TRUE(graph.runToEnd());
        EXPECT_LT(renderer->takeFrames().size(), 25u);
    } else {
        EXPECT_NE(std::string(platform::dshow::lastErrorText()).find(cut), std::string::npos);
    }
}

TEST(FilterGraph, CreatesOnlyTheFilterGraph)
{
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    IUnknown* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaEvent, reinterpret_cast<void**>(&graph)), S_OK);
    EXPECT_EQ(graph->QueryInterface(IID_IBaseFilter, &object), E_NOINTERFACE);
    graph->Release();
}

} // namespace

namespace {

TEST(FilterGraph, TheToneGoesToTheAudioOutputAsItDecodes)
{
    requireClips();
    struct Case {
        const char* file;
        bool sound;
    };
    for (const Case c : {Case{"redblue.wmv", true}, Case{"redblue_silent.wmv", false}}) {
        std::mutex mutex;
        std::size_t frames = 0;
        int rate = 0, channels = 0, peak = 0, stops = 0;
        std::size_t framesAfterStop = 0;
        platform::dshow::setAudioOutput([&](const std::int16_t* samples, std::size_t count, int r, int ch) {
            std::lock_guard lock(mutex);
            if (!samples) {
                ++stops;
                return;
            }
            if (stops > 0)
                framesAfterStop += count;
            frames += count;
            rate = r;
            channels = ch;
            for (std::size_t i = 0; i < count * std::size_t(ch); ++i)
                peak = std::max(peak, std::abs(int(samples[i])));
        });
        auto* renderer = new RecordingRenderer(MEDIASUBTYPE_RGB32);
        {
            Graph graph(renderer);
            ASSERT_EQ(graph.build(clip(c.file)), S_OK);
            EXPECT_TRUE(graph.runToEnd());
        }
        platform::dshow::setAudioOutput(nullptr);
        std::lock_guard lock(mutex);
        // Stopping the graph tells the output once, after the last samples.
        EXPECT_EQ(stops, 1) << c.file;
        EXPECT_EQ(framesAfterStop, 0u);
        if (c.sound) {
            EXPECT_EQ(rate, 22050);
            EXPECT_EQ(channels, 1);
            EXPECT_NEAR(double(frames), 22050.0, 2205.0);
            EXPECT_GT(peak, 4000);  // a tone, not silence
        } else {
            EXPECT_EQ(frames, 0u);
        }
    }
}

} // namespace

namespace {

TEST(FilterGraph, AGapInTheTimesIsCutToASecond)
{
    requireClips();
    auto* renderer = new RecordingRenderer(MEDIASUBTYPE_RGB32);
    Graph graph(renderer);
    ASSERT_EQ(graph.build(clip("gap.wmv")), S_OK);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(graph.runToEnd());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    const std::vector<Frame> frames = renderer->takeFrames();
    ASSERT_EQ(frames.size(), 10u);
    // The stream's own times are kept.
    EXPECT_GT(frames.back().start, REFERENCE_TIME(3600) * 10000000);
}

TEST(FilterGraph, AStreamVoiceQueuesTheToneAndDropsItWhenTheGraphStops)
{
    requireClips();
    Brak::dsound::TestSwitches switches;
    switches.loopback = true;
    Brak::dsound::setTestSwitches(switches);
    IDirectSound8* raw = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &raw, nullptr), DS_OK);
    {
        // Nothing mixes the loopback device here: the queue only grows.
        Brak::dsound::StreamVoice voice(raw);
        platform::dshow::setAudioOutput([&](const std::int16_t* samples, std::size_t count, int rate, int channels) {
            if (samples)
                voice.feed(samples, count, rate, channels);
            else
                voice.stop();
        });
        auto* renderer = new RecordingRenderer(MEDIASUBTYPE_RGB32);
        {
            Graph graph(renderer);
            ASSERT_EQ(graph.build(clip("redblue.wmv")), S_OK);
            EXPECT_TRUE(graph.runToEnd());
            EXPECT_GT(voice.queued(), 0);
        }
        EXPECT_EQ(voice.queued(), 0);
        platform::dshow::setAudioOutput(nullptr);
    }
    raw->Release();
    Brak::dsound::setTestSwitches({});
}

} // namespace
