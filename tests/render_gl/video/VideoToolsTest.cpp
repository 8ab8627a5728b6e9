// Video playback into the back buffer of a headless device, and the
// surface renderer on its own.
#include "engine/render/sound/SoundLayer.h"
#include "engine/render/video/SurfaceRenderer.h"
#include "engine/render/video/VideoTools.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/win32/Input.h"
#include "platform_gl/d3d9/DeviceFixture.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The time of every swap (every Present) of this test program.
std::mutex swapLock;
// Guarded by swapLock, since the presenting thread and the reading test need not be the same. The
// list keeps growing from test to test, so a test either clears it before playing or compares two
// counts.
std::vector<Clock::time_point> swapTimes;

} // namespace

// Stands in front of SDL's own for the whole program, so the tests see each
// frame the player presents.
extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    // RTLD_NEXT finds the next definition after this one, which is SDL's; calling the function by
    // name here would recurse without end. The static makes the lookup happen once, on the first
    // swap.
    static const auto real = reinterpret_cast<void (*)(SDL_Window*)>(::dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    // The real swap runs before the lock is taken, so a swap that blocks does not hold up readers,
    // and the time recorded is that of the finished swap.
    real(window);
    std::lock_guard lock(swapLock);
    swapTimes.push_back(Clock::now());
}

namespace {

// Takes swapLock itself. The mutex is not recursive, so a caller must not already hold it.
std::size_t swapCount()
{
    std::lock_guard lock(swapLock);
    return swapTimes.size();
}

std::string clip(const char* name) { return std::string(BRAK_VIDEO_CLIPS) + "/" + name; }

bool haveClips() { return std::filesystem::exists(clip("redblue.wmv")); }

// With the ARGB layout a shift of 16 gives red, 8 green and 0 blue.
int channel(std::uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

class VideoTools : public testsupport::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // An Escape or focus event left in SDL's queue by an earlier test would end playback
        // early, so each test starts with an empty queue.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        // The switch is set through a free function and outlasts the fixture, so it is reset here,
        // where it also happens after a test that left early on a failed ASSERT.
        platform::dshow::setDecoderOffersRgb24Only(false);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        DeviceFixture::TearDown();
    }
    void fillBackBuffer(D3DCOLOR colour)
    {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    }
    // Red over blue, stretched to the whole buffer: the edge rows and
    // columns and the rows either side of the middle.
    void expectRedOverBlue()
    {
        const std::vector<std::uint32_t> pixels = readBack();
        // The middle rows are taken 8 away from the edge between the colours, where stretching may
        // mix red and blue. The first and last rows and columns would still show the fill colour
        // if the picture did not reach the borders.
        const UINT rows[] = {0, kHeight / 2 - 8, kHeight / 2 + 8, kHeight - 1};
        for (UINT y : rows)
            for (UINT x : {0u, kWidth / 2, kWidth - 1}) {
                const std::uint32_t p = pixels[std::size_t(y) * kWidth + x];
                const bool top = y < kHeight / 2;
                // A tolerance of 48 accepts 207 to 255 for a full channel and 0 to 48 for an empty
                // one, which leaves room for video compression and for 16-bit back buffers.
                EXPECT_NEAR(channel(p, 16), top ? 255 : 0, 48) << x << "," << y;
                EXPECT_NEAR(channel(p, 8), 0, 48) << x << "," << y;
                EXPECT_NEAR(channel(p, 0), top ? 0 : 255, 48) << x << "," << y;
            }
    }
    void recreate(D3DFORMAT format)
    {
        // Release has to return 0: a reference still held elsewhere would keep the old device
        // alive on the same window. The pointer is then cleared, so a failed CreateDevice does not
        // leave it at the released device.
        ASSERT_EQ(device->Release(), 0u);
        device = nullptr;
        params = defaultParameters();
        params.BackBufferFormat = format;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
    }
    // Fills in only the event type and the key symbol; everything else stays zero. SDL_PushEvent
    // copies the event and may be called from other threads, which the Escape test relies on.
    static void pushKey(SDL_Keycode sym, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    }
};

TEST_F(VideoTools, PlaysTheClipToItsEndUprightAndStretched)
{
    if (!haveClips())
        GTEST_SKIP() << "no test clips";
    struct Case {
        D3DFORMAT backBuffer;
        bool rgb24Only;
    };
    for (const Case c : {Case{D3DFMT_X8R8G8B8, false}, Case{D3DFMT_X8R8G8B8, true}, Case{D3DFMT_R5G6B5, false}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.backBuffer << (c.rgb24Only ? " RGB24 only" : ""));
        recreate(c.backBuffer);
        platform::dshow::setDecoderOffersRgb24Only(c.rgb24Only);
        // Green appears nowhere in the clip's expected picture, so any sampled pixel the player
        // did not write fails the check.
        fillBackBuffer(0xFF00FF00);
        auto* tools = new Brak::JVideoTools(device);
        tools->addRef();
        const auto started = Clock::now();
        EXPECT_EQ(tools->play(clip("redblue.wmv")), S_OK);
        // A lower bound on the time shows that play blocks while the clip runs at its own pace
        // instead of racing through the frames.
        EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(900));
        // Released before the next round, because recreate needs the device's last reference to
        // go.
        tools->release();
        expectRedOverBlue();
    }
}

TEST_F(VideoTools, AtMostOneFrameIsPresentedPerWaitStep)
{
    if (!haveClips())
        GTEST_SKIP() << "no test clips";
    auto* tools = new Brak::JVideoTools(device);
    tools->addRef();
    {
        std::lock_guard lock(swapLock);
        swapTimes.clear();
    }
    // The counter is a running total for the process, so the test works with the difference across
    // play.
    const std::uint64_t before = platform::dshow::framesDelivered();
    const auto started = Clock::now();
    EXPECT_EQ(tools->play(clip("fast.wmv")), S_OK);
    const auto elapsed = Clock::now() - started;
    tools->release();
    const std::uint64_t delivered = platform::dshow::framesDelivered() - before;
    std::size_t presented = 0;
    {
        std::lock_guard lock(swapLock);
        presented = swapTimes.size();
    }
    // 100 frames a second arrive; the loop waits 40 ms a step and shows at
    // most the newest frame after each.
    const auto steps = std::size_t(elapsed / std::chrono::milliseconds(40)) + 1;
    // Enough frames must arrive for the comparison below to mean something; with few deliveries,
    // presenting fewer than were delivered would prove little.
    EXPECT_GE(delivered, 50u);
    EXPECT_GE(presented, 5u);
    // Dividing the durations gives whole steps, and the added one covers a step begun but not
    // finished: 1000 ms allows 1000 / 40 + 1 = 26 swaps.
    EXPECT_LE(presented, steps) << delivered << " frames delivered in " << elapsed / std::chrono::milliseconds(1) << " ms";
    EXPECT_LT(presented, delivered);
}

TEST_F(VideoTools, EscapeSkipsAfterItsRelease)
{
    if (!haveClips())
        GTEST_SKIP() << "no test clips";
    auto* tools = new Brak::JVideoTools(device);
    tools->addRef();
    const std::uint64_t before = platform::dshow::framesDelivered();
    Clock::time_point released;
    std::thread user([&] {
        // Escape goes down after the first frame and up 150 ms later.
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        // Waiting for a delivered frame makes sure the key arrives during playback. The time limit
        // lets the thread finish, and the join below return, even if no frame ever comes.
        while (platform::dshow::framesDelivered() == before && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pushKey(SDLK_ESCAPE, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Taken before the key-up is pushed, so playback ended by that event cannot have an
        // earlier end time.
        released = Clock::now();
        pushKey(SDLK_ESCAPE, false);
    });
    EXPECT_EQ(tools->play(clip("redblue.wmv")), S_OK);
    const auto ended = Clock::now();
    // The join must come before released is read: it is a plain variable written by the other
    // thread.
    user.join();
    // Not before the release, and long before the clip's 25 frames.
    EXPECT_GE(ended, released);
    EXPECT_LT(platform::dshow::framesDelivered() - before, 20u);
    tools->release();
}

TEST_F(VideoTools, TheClipIsHeardOnTheSoundDeviceUntilPlaybackEnds)
{
    if (!haveClips())
        GTEST_SKIP() << "no test clips";
    Brak::dsound::TestSwitches s;
    s.loopback = true;
    // The switches are set before DirectSoundCreate8 so that the device is created with loopback
    // on.
    Brak::dsound::setTestSwitches(s);
    IDirectSound8* raw = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &raw, nullptr), DS_OK);
    _com_ptr_t<IDirectSound8> sound;
    // Attach takes over the reference that DirectSoundCreate8 returned without adding another.
    sound.Attach(raw);
    Brak::setSoundDevice(sound, nullptr, true, 2, 22050, 16);

    // The loopback device mixes only when asked: a listener mixes 50 ms
    // every 50 ms while the clip plays and keeps the loudest block.
    auto rms = [&](std::size_t frames) {
        // Two interleaved 16-bit channels per frame; the result is the root of the mean square
        // over both together.
        std::vector<std::int16_t> samples(2 * frames);
        Brak::dsound::renderLoopback(sound, samples.data(), frames);
        double sum = 0;
        for (std::int16_t v : samples)
            sum += double(v) * v;
        return std::sqrt(sum / double(samples.size()));
    };
    std::atomic<bool> playing{true};
    double loudest = 0;
    std::thread listener([&] {
        while (playing) {
            // 1102 frames at 22050 Hz are about 50 ms, matching the sleep below. Only this thread
            // writes loudest, and the test reads it after the join, so it needs no lock.
            loudest = std::max(loudest, rms(1102));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    auto* tools = new Brak::JVideoTools(device);
    tools->addRef();
    EXPECT_EQ(tools->play(clip("redblue.wmv")), S_OK);
    playing = false;
    listener.join();
    tools->release();
    EXPECT_GT(loudest, 1000.0); // the tone
    rms(512);                   // the mixer's fade after a stop
    EXPECT_LT(rms(4096), 2.0);  // then nothing once playback ended

    // The sound device and the switches are global, so both are put back for the tests that
    // follow.
    Brak::setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
    Brak::dsound::setTestSwitches({});
}

TEST_F(VideoTools, SwitchingAwayStopsPlaybackAndLeavesTheMessageQueued)
{
    if (!haveClips())
        GTEST_SKIP() << "no test clips";
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // Queued before play starts, so the loop finds it the first time it looks.
    SDL_PushEvent(&e);
    auto* tools = new Brak::JVideoTools(device);
    tools->addRef();
    // The loop ends at its first wait step, having shown one frame at most,
    // however slow the machine decodes.
    const std::size_t swapsBefore = swapCount();
    EXPECT_EQ(tools->play(clip("redblue.wmv")), S_OK);
    EXPECT_LE(swapCount() - swapsBefore, 1u);
    MSG msg{};
    // PM_NOREMOVE only looks, and the equal bounds limit the search to this one message. TearDown
    // empties the queue afterwards.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_KILLFOCUS, WM_KILLFOCUS, PM_NOREMOVE));
    tools->release();
}

TEST_F(VideoTools, BadFilesReturnAnErrorAndShowNothing)
{
    const std::string noise = testing::TempDir() + "video_noise.wmv";
    {
        // The fixed seed gives the same bytes on every run. The inner scope closes the stream, so
        // the file is fully written before play opens it.
        std::mt19937 random(11);
        std::ofstream out(noise, std::ios::binary);
        for (int i = 0; i < 30000; ++i)
            out.put(char(random()));
    }
    auto* tools = new Brak::JVideoTools(device);
    tools->addRef();
    fillBackBuffer(0xFF00FF00);
    EXPECT_EQ(tools->play(testing::TempDir() + "no_such_video.wmv"), VFW_E_NOT_FOUND);
    EXPECT_TRUE(FAILED(tools->play(noise)));
    for (std::uint32_t p : readBack())
        ASSERT_EQ(p, 0xFF00FF00u);
    tools->release();
}

// The renderer without a graph.
TEST_F(VideoTools, RendererNegotiatesFromTheBackBufferFormat)
{
    struct Case {
        D3DFORMAT backBuffer;
        GUID subtype;
    };
    for (const Case c : {Case{D3DFMT_X8R8G8B8, MEDIASUBTYPE_RGB32}, Case{D3DFMT_R5G6B5, MEDIASUBTYPE_RGB565},
                         Case{D3DFMT_X1R5G5B5, MEDIASUBTYPE_RGB555}, Case{D3DFMT_A8R8G8B8, MEDIASUBTYPE_RGB24}}) {
        recreate(c.backBuffer);
        HRESULT hr = S_OK;
        auto* renderer = new Brak::CSurfaceRenderer(device, &hr);
        renderer->AddRef();
        ASSERT_EQ(hr, S_OK);
        CMediaType got;
        EXPECT_EQ(renderer->GetMediaType(0, &got), S_OK);
        EXPECT_EQ(got.majortype, MEDIATYPE_Video);
        EXPECT_EQ(got.subtype, c.subtype);
        // Only position 0 holds a type; the renderer offers a single choice per back buffer
        // format.
        EXPECT_EQ(renderer->GetMediaType(1, &got), E_UNEXPECTED);

        struct Check {
            GUID format, major, sub;
            HRESULT expected;
        };
        // Accepted are the back buffer's own subtype and RGB24. The third entry picks a subtype
        // that is neither: RGB565 when the own one is RGB32, otherwise RGB32. The last two vary
        // the major type and the format type alone.
        const Check checks[] = {
            {FORMAT_VideoInfo, MEDIATYPE_Video, c.subtype, S_OK},
            {FORMAT_VideoInfo, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, S_OK},
            {FORMAT_VideoInfo, MEDIATYPE_Video, c.subtype == MEDIASUBTYPE_RGB32 ? MEDIASUBTYPE_RGB565 : MEDIASUBTYPE_RGB32, E_FAIL},
            {FORMAT_VideoInfo, MEDIATYPE_Audio, c.subtype, E_FAIL},
            {GUID_NULL, MEDIATYPE_Video, c.subtype, E_INVALIDARG},
        };
        for (const Check& k : checks) {
            CMediaType type;
            type.SetFormatType(&k.format);
            type.SetType(&k.major);
            type.SetSubtype(&k.sub);
            EXPECT_EQ(renderer->CheckMediaType(&type), k.expected);
        }
        EXPECT_EQ(renderer->CheckMediaType(nullptr), E_POINTER);
        renderer->Release();
    }
}

// Sample for objects on the stack: AddRef and Release count nothing and never delete, so it must
// outlive any use the renderer makes of it. GetPointer hands out the vector's own storage, not a
// copy.
class FakeSample : public IMediaSample {
public:
    explicit FakeSample(std::vector<BYTE> bytes) : bytes(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE** out) override
    {
        *out = bytes.data();
        return S_OK;
    }
    LONG GetSize() override { return LONG(bytes.size()); }
    LONG GetActualDataLength() override { return LONG(bytes.size()); }
    HRESULT GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override
    {
        *s = *e = 0;
        return S_OK;
    }
    std::vector<BYTE> bytes;
};

// Sets only the width, height and bit count of the header. A positive biHeight means the rows are
// stored bottom up, which the copy test depends on.
CMediaType rgb24Type(LONG width, LONG height)
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB24);
    type.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biBitCount = 24;
    type.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    return type;
}

TEST_F(VideoTools, RendererCopiesBottomUpRowsWithAPaddedPitch)
{
    HRESULT hr = S_OK;
    auto* renderer = new Brak::CSurfaceRenderer(device, &hr);
    renderer->AddRef();
    FakeSample early(std::vector<BYTE>(192 * 2));
    // No surface before the media type: refused, and busy is released.
    EXPECT_EQ(renderer->DoRenderSample(&early), E_UNEXPECTED);
    // Taking the flag succeeds only if the refused call gave it back. It is released again at
    // once, or the samples below would be dropped as busy.
    EXPECT_TRUE(renderer->tryTakeBusy());
    renderer->releaseBusy();

    // 63 pixels of 3 bytes make 189, which is not a multiple of 4, so each row carries 3 bytes of
    // padding. A width such as 64 would need none and would hide a wrong pitch.
    const CMediaType type = rgb24Type(63, 2);
    ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
    EXPECT_EQ(renderer->getPitch(), 192u);  // 189 rounded up
    EXPECT_EQ(renderer->getSourceFormat(), D3DFMT_R8G8B8);
    D3DSURFACE_DESC desc{};
    renderer->getSurface()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 63u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);

    // Row 0 of the sample (the bottom) blue, row 1 (the top) red; the last
    // pixel of each row too.
    std::vector<BYTE> bytes(192 * 2, 0);
    // Pixel 62 starts at byte 186 of its row and ends at 188, right before the padding. Bytes run
    // blue, green, red, so red in the second row is at 192 + 186 + 2 = 380 of 384.
    for (int x : {0, 62}) {
        bytes[std::size_t(x) * 3 + 0] = 255;        // blue
        bytes[192 + std::size_t(x) * 3 + 2] = 255;  // red
    }
    FakeSample sample(bytes);
    ASSERT_TRUE(renderer->tryTakeBusy());
    EXPECT_EQ(renderer->DoRenderSample(&sample), S_FALSE);  // dropped while busy
    // A dropped sample must not mark a frame as waiting to be shown; only the successful copy
    // below sets pending.
    EXPECT_EQ(renderer->pending, 0);
    renderer->releaseBusy();
    EXPECT_EQ(renderer->DoRenderSample(&sample), S_OK);
    EXPECT_EQ(renderer->pending, 1);

    D3DLOCKED_RECT locked{};
    ASSERT_EQ(renderer->getSurface()->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* rows = static_cast<const std::uint32_t*>(locked.pBits);
    // Pitch counts bytes and may exceed 63 x 4, so the step to the second row is made on a byte
    // pointer.
    const auto* second = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) + locked.Pitch);
    for (int x : {0, 62}) {
        // The mask removes the top byte, which carries no colour in X8R8G8B8.
        EXPECT_EQ(rows[x] & 0xFFFFFF, 0xFF0000u) << x;    // top: red
        EXPECT_EQ(second[x] & 0xFFFFFF, 0x0000FFu) << x;  // bottom: blue
    }
    // The neighbour of a coloured pixel stays black, so the 3-byte to 4-byte conversion did not
    // spill over.
    EXPECT_EQ(rows[1] & 0xFFFFFF, 0u);
    renderer->getSurface()->UnlockRect();
    renderer->Release();
}

} // namespace
