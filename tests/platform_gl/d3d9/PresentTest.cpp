// Presentation: frame pacing, the image's shape in the window, multisampled
// back buffers, and the linear StretchRect.
#include "DeviceFixture.h"

#include "platform/d3d9/FramePacer.h"
#include "platform/d3d9/GlApi.h"
#include "platform/d3d9/PresentRect.h"
#include "platform/d3d9/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Brak::d3d9::FramePacer;
using testsupport::colourNear;
using testsupport::DeviceFixture;

// ---- frame pacing, on a simulated clock ----

struct PacingCase {
    const char* name;
    bool waitForRetrace;
    // False stands for a driver that refused the swap interval. The rows named "refused" set it
    // together with waitForRetrace, and the pacer then has to keep the rate itself.
    bool swapIntervalSet;
    // In Hz. Zero means the rate is unknown, and the table expects such a display to be paced as
    // if it ran at 60 Hz.
    int refreshRate;
    bool swapWaits;                          // the driver really blocks until the retrace
    std::function<std::int64_t(int)> work;   // ns of work before frame i's swap
    bool limiting;                           // expected at the end
    std::int64_t interval;                   // expected ns per frame over the last frames
};

constexpr std::int64_t kMs = 1000000;
// Integer division drops the fraction, giving 16666666 ns. The same constant drives the simulated
// retrace and the expected intervals, and the lost fraction is far below the 1% tolerance used in
// the check.
constexpr std::int64_t k60 = 1000000000 / 60;

TEST(FramePacer, PacesOnlyWhenTheDriverDoesNot)
{
    // One millisecond of work is much shorter than any refresh period in the table, so a longer
    // measured interval can only come from the simulated driver or from the pacer's own sleep.
    const auto oneMs = [](int) { return kMs; };
    // The two rows that set the interval successfully and wait for the retrace differ in
    // swapWaits, so the pacer must tell from the clock whether the driver blocks. The loading row
    // hides that at first: frames 0 to 44 take 40 ms, longer than a refresh, and only the short
    // frames after them show that nothing waits. Those leave 95 frames, 45 to 139, for the pacer
    // to settle before measuring begins.
    const PacingCase cases[] = {
        {"immediate stays unpaced", false, true, 60, false, oneMs, false, kMs},
        {"immediate with a refused interval", false, false, 60, false, oneMs, false, kMs},
        {"refused interval, 60 Hz", true, false, 60, false, oneMs, true, k60},
        {"refused interval, rate unknown", true, false, 0, false, oneMs, true, k60},
        {"refused interval, 144 Hz", true, false, 144, false, oneMs, true, 1000000000 / 144},
        {"interval that waits", true, true, 60, true, oneMs, false, k60},
        {"interval that has no effect", true, true, 60, false, oneMs, true, k60},
        {"slow frames are not slowed further", true, false, 60, false, [](int) { return 20 * kMs; }, true, 20 * kMs},
        {"loading first, then an idle screen", true, true, 60, false,
            [](int i) { return i < 45 ? 40 * kMs : kMs; }, true, k60},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t now = 1000 * kMs;
        std::int64_t slept = 0;
        // Both callbacks share one clock by reference, so a sleep moves the time that the pacer
        // reads next and no real time passes. A request for zero or negative time is a failure,
        // and the assertion then leaves the lambda before the clock moves.
        FramePacer pacer([&] { return now; }, [&](std::int64_t ns) {
            ASSERT_GT(ns, 0);
            now += ns;
            slept += ns;
        });
        pacer.configure(c.waitForRetrace, c.swapIntervalSet, c.refreshRate);
        // Only the last 60 of the 200 frames count, which keeps the pacer's start-up behaviour out
        // of the average.
        constexpr int kFrames = 200, kMeasured = 60;
        std::int64_t measureFrom = 0;
        for (int i = 0; i < kFrames; ++i) {
            now += c.work(i);
            // Moves the clock to the next multiple of the period strictly after now, as a blocking
            // swap would. In frame 0, 1001000000 / 16666666 is 60, so the clock jumps to 61 *
            // 16666666 = 1016666626. A clock already on a multiple waits one whole period.
            if (c.swapWaits)
                now = (now / k60 + 1) * k60;
            pacer.afterSwap();
            // The start is taken after afterSwap of frame 139, so its sleep is excluded. The span
            // to the end of frame 199 then holds exactly 60 whole intervals, each with its own
            // work, wait and sleep.
            if (i == kFrames - kMeasured - 1)
                measureFrom = now;
        }
        EXPECT_EQ(pacer.limiting(), c.limiting);
        const double interval = double(now - measureFrom) / kMeasured;
        EXPECT_NEAR(interval, double(c.interval), double(c.interval) * 0.01);
        // When no limiting is expected, the total must be exactly zero. The interval check alone
        // would let through a short sleep that the tolerance hides.
        if (!c.limiting) {
            EXPECT_EQ(slept, 0);
        }
    }
}

// Configures one pacer twice on a continuing clock. What the first, paced configuration left
// behind must not cause a sleep once the second asks for immediate presentation.
TEST(FramePacer, ReconfiguringToImmediateStopsPacing)
{
    std::int64_t now = 0;
    int sleeps = 0;
    FramePacer pacer([&] { return now; }, [&](std::int64_t ns) {
        now += ns;
        ++sleeps;
    });
    pacer.configure(true, false, 60);
    for (int i = 0; i < 10; ++i) {
        now += kMs;
        pacer.afterSwap();
    }
    // Proves that the first configuration really paced. Without this, the zero expected after the
    // second one would show nothing.
    EXPECT_GT(sleeps, 0);
    sleeps = 0;
    pacer.configure(false, true, 60);
    for (int i = 0; i < 100; ++i) {
        now += kMs;
        pacer.afterSwap();
    }
    EXPECT_EQ(sleeps, 0);
    EXPECT_FALSE(pacer.limiting());
}

// ---- the image's place in the window ----

TEST(PresentRectangle, KeepsTheShapeAndCentres)
{
    struct Case {
        int windowWidth, windowHeight;
        unsigned backWidth, backHeight;
        Brak::d3d9::PresentRect expected;
    };
    // The image takes the largest size of the back buffer's shape that fits, and the rest is split
    // in two. For the first row the height limits: 1080 * 1024 / 768 = 1440 wide, and (1920 -
    // 1440) / 2 = 240. In the 101 wide window the one spare column halves to 0, so the image
    // starts at the left edge. A window without area must give an empty rectangle.
    const Case cases[] = {
        {1920, 1080, 1024, 768, {240, 0, 1440, 1080}},  // 4:3 on 16:9: bars left and right
        {1280, 1024, 1280, 720, {0, 152, 1280, 720}},   // 16:9 on 5:4: bars above and below
        {800, 600, 640, 480, {0, 0, 800, 600}},         // same shape: no bars
        {64, 36, 32, 24, {8, 0, 48, 36}},
        {40, 60, 32, 24, {0, 15, 40, 30}},
        {101, 100, 100, 100, {0, 0, 100, 100}},         // odd bar: the extra column on the right
        {0, 0, 640, 480, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto r = Brak::d3d9::presentRectangle(c.windowWidth, c.windowHeight, c.backWidth, c.backHeight);
        SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight));
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(PresentRectangle, FullScreenSwitchOnlyWhenItChangesSomething)
{
    using Brak::d3d9::PresentRect;
    // The display that the window rectangles are compared with, in position as well as size.
    const PresentRect display{0, 0, 1920, 1080};
    struct Case {
        bool fullscreen, borderless;
        PresentRect window;
        bool expected;
    };
    // The last four rows each depart from the second in one respect: decoration, size, position or
    // a single extra row of height. Only an exact match without a border, or a window already full
    // screen, makes the switch unnecessary.
    const Case cases[] = {
        {true, true, {0, 0, 1920, 1080}, false},   // already full screen
        {false, true, {0, 0, 1920, 1080}, false},  // borderless and desktop-sized
        {false, false, {0, 0, 1920, 1080}, true},  // decorated
        {false, true, {0, 0, 1024, 768}, true},    // smaller
        {false, true, {1, 0, 1920, 1080}, true},   // shifted
        {false, true, {0, 0, 1920, 1081}, true},   // taller
    };
    for (const Case& c : cases)
        EXPECT_EQ(Brak::d3d9::needsDesktopFullscreen(c.fullscreen, c.borderless, c.window, display), c.expected)
            << c.fullscreen << c.borderless << " " << c.window.x << "," << c.window.width << "x" << c.window.height;
}

// A device of its own on a window of a given size.
class SizedDevice {
public:
    // The parameters come by value because the window handle is filled in here. If Direct3D or the
    // window can't be made, the constructor returns early and result keeps E_FAIL, so callers must
    // check result before they touch device.
    SizedDevice(int windowWidth, int windowHeight, D3DPRESENT_PARAMETERS p)
    {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        window = Brak::d3d9::createWindow(
            "test", 0, 0, windowWidth, windowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!d3d || !window)
            return;
        // The HWND carries the SDL_Window pointer itself, and no native window handle is fetched.
        p.hDeviceWindow = reinterpret_cast<HWND>(window);
        result = d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    }
    ~SizedDevice()
    {
        // The device was created on the window and from d3d, so it is released before both. A
        // count other than zero means that a test still holds a reference to the device or to
        // something that keeps it alive.
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (window)
            SDL_DestroyWindow(window);
        if (d3d)
            d3d->Release();
    }
    // The window's pixels after Present, top row first.
    std::vector<std::uint32_t> windowPixels(int& w, int& h)
    {
        // Asks for the size in pixels, which is what ReadPixels works in and can differ from the
        // window's size in screen units on a scaled display. The callers get it back through w and
        // h.
        SDL_GL_GetDrawableSize(window, &w, &h);
        std::vector<std::uint32_t> pixels(std::size_t(w) * h), flipped(pixels.size());
        // Framebuffer 0 is the window. It is bound explicitly because the read must not come from
        // whatever framebuffer the device left bound.
        Brak::gl::BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        Brak::gl::PixelStorei(GL_PACK_ALIGNMENT, 4);
        // BGRA with the reversed packed type yields words of the form 0xAARRGGBB, the layout of
        // D3DCOLOR, so pixels compare directly with the colours given to Clear.
        Brak::gl::ReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        // OpenGL returns the bottom row first. With h = 36, output row 0 is copied from row 35 and
        // output row 35 from row 0.
        for (int y = 0; y < h; ++y)
            std::copy_n(&pixels[std::size_t(h - 1 - y) * w], w, &flipped[std::size_t(y) * w]);
        return flipped;
    }

    IDirect3D9* d3d = nullptr;
    SDL_Window* window = nullptr;
    IDirect3DDevice9* device = nullptr;
    // Starts as a failure, so a creation that was never attempted can't be mistaken for success.
    HRESULT result = E_FAIL;
};

// Zero initialisation leaves multisampling off and the window handle null. Whoever creates the
// device must set hDeviceWindow first. The immediate interval asks for presents that don't wait
// for the retrace.
D3DPRESENT_PARAMETERS smallParameters(UINT width, UINT height)
{
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

TEST(PresentShape, BlackBarsAroundAnImageOfTheBackBuffersShape)
{
    struct Case {
        int windowWidth, windowHeight;
        int x, y, width, height; // the image in the window
    };
    const Case cases[] = {
        {64, 36, 8, 0, 48, 36},  // 4:3 back buffer in a 16:9 window
        {40, 60, 0, 15, 40, 30}, // in a tall window
        {64, 48, 0, 0, 64, 48},  // same shape
        {32, 24, 0, 0, 32, 24},  // same size: a plain copy
    };
    constexpr std::uint32_t kTop = 0xFF20E040u, kBody = 0xFF3060C0u, kBlack = 0xFF000000u;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight));
        SizedDevice s(c.windowWidth, c.windowHeight, smallParameters(32, 24));
        ASSERT_EQ(s.result, D3D_OK);
        // Top row one colour, the rest another: the image must stay upright.
        ASSERT_EQ(s.device->Clear(0, nullptr, D3DCLEAR_TARGET, kBody, 1.0f, 0), D3D_OK);
        // The right and bottom edges are exclusive, so this covers row 0 alone across the full 32
        // columns. An image shown upside down would bring this colour to the bottom.
        const D3DRECT top{0, 0, 32, 1};
        ASSERT_EQ(s.device->Clear(1, &top, D3DCLEAR_TARGET, kTop, 1.0f, 0), D3D_OK);
        ASSERT_EQ(s.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        int w = 0, h = 0;
        const auto pixels = s.windowPixels(w, h);
        ASSERT_EQ(w, c.windowWidth);
        ASSERT_EQ(h, c.windowHeight);
        // Alpha is forced to opaque so that the comparisons depend on colour alone, whatever the
        // window stores in that byte.
        auto at = [&](int x, int y) { return pixels[std::size_t(y) * w + x] | 0xFF000000u; };
        // These are the last column and row inside the image. For the 64x36 window, right is 8 +
        // 48 - 1 = 55 and bottom is 35. The top row can be expected pure even when scaled: at 1.5
        // times, window row 0 samples back buffer row 0.5 / 1.5 - 0.5 = -0.17, which clamps to row
        // 0, so none of the body colour mixes in.
        const int right = c.x + c.width - 1, bottom = c.y + c.height - 1, middleX = c.x + c.width / 2;
        // Image edges pinned: first and last columns and rows.
        EXPECT_TRUE(colourNear(at(c.x, c.y), kTop));
        EXPECT_TRUE(colourNear(at(right, c.y), kTop));
        EXPECT_TRUE(colourNear(at(c.x, bottom), kBody));
        EXPECT_TRUE(colourNear(at(right, bottom), kBody));
        EXPECT_TRUE(colourNear(at(middleX, c.y + c.height / 2), kBody));
        // Bars: the pixels just outside the image are black, as are the window's corners.
        if (c.x > 0) {
            // Bars are compared exactly, while the image gets a tolerance, because nothing is
            // filtered into them. In the 64x36 window this looks at columns 7 and 56.
            EXPECT_EQ(at(c.x - 1, c.y + 5), kBlack);
            EXPECT_EQ(at(right + 1, c.y + 5), kBlack);
            EXPECT_EQ(at(0, 0), kBlack);
            EXPECT_EQ(at(w - 1, h - 1), kBlack);
        }
        // In the 40x60 window the image fills rows 15 to 44, so rows 14 and 45 are tested. The
        // corners are checked only where bars exist, since otherwise they belong to the image.
        if (c.y > 0) {
            EXPECT_EQ(at(middleX, c.y - 1), kBlack);
            EXPECT_EQ(at(middleX, bottom + 1), kBlack);
            EXPECT_EQ(at(0, 0), kBlack);
            EXPECT_EQ(at(w - 1, h - 1), kBlack);
        }
    }
}

TEST(PresentShape, ScaledImageIsTheLinearFilterOfTheBackBuffer)
{
    // Blocks of distinct colours: every block edge is interpolated, the
    // image's outer rows and columns must clamp, not wrap or go dark.
    constexpr UINT kW = 32, kH = 24;
    // Takes pixel coordinates, and all pixels of a 4x4 block share one colour. For (4, 0), bx is 1
    // and by is 0, giving red 57, green 10 and blue 200, or 0xFF390AC8. The masks stop a large
    // product from spilling into the neighbouring channel.
    auto block = [](int x, int y) {
        const int bx = x / 4, by = y / 4;
        return 0xFF000000u | std::uint32_t((bx * 37 + 20) & 0xFF) << 16 | std::uint32_t((by * 71 + 10) & 0xFF) << 8 |
            std::uint32_t((bx * by * 13 + 200) & 0xFF);
    };
    struct Case {
        int windowWidth, windowHeight;
    };
    // Covers magnification without bars, magnification with side bars, reduction to 24x18 with
    // bars above and below, and the unscaled copy.
    const Case cases[] = {{40, 30}, {64, 36}, {24, 30}, {32, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight));
        SizedDevice s(c.windowWidth, c.windowHeight, smallParameters(kW, kH));
        ASSERT_EQ(s.result, D3D_OK);
        for (int by = 0; by < int(kH); by += 4)
            for (int bx = 0; bx < int(kW); bx += 4) {
                // Here bx and by are pixel positions in steps of 4, not block numbers. The block
                // function does that division itself.
                const D3DRECT rect{bx, by, bx + 4, by + 4};
                ASSERT_EQ(s.device->Clear(1, &rect, D3DCLEAR_TARGET, block(bx, by), 1.0f, 0), D3D_OK);
            }
        // Twice: the second Present starts from the state the first left.
        for (int frame = 0; frame < 2; ++frame)
            ASSERT_EQ(s.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        int w = 0, h = 0;
        const auto pixels = s.windowPixels(w, h);
        const auto r = Brak::d3d9::presentRectangle(w, h, kW, kH);
        // The linear filter's taps, clamped to the edge.
        auto sample = [&](double u, double v) {
            // Subtracting a half moves from pixel edges to pixel centres. In the 40x30 window,
            // column 0 has u = 0.5 / 40, so sx is 0.4 - 0.5 = -0.1. The floor gives x0 = -1 and fx
            // = 0.9, and both taps clamp to column 0. A plain cast would round towards zero and
            // make the weight negative.
            const double sx = u * kW - 0.5, sy = v * kH - 0.5;
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            auto at = [&](int x, int y) {
                return block(std::clamp(x, 0, int(kW) - 1), std::clamp(y, 0, int(kH) - 1));
            };
            std::uint32_t out = 0xFF000000u;
            // Only the three colour channels are filtered. Alpha is preset to opaque, to match the
            // value forced onto the pixel read back.
            for (int shift = 0; shift < 24; shift += 8) {
                auto ch = [&](std::uint32_t p) { return double((p >> shift) & 0xFF); };
                const double top = ch(at(x0, y0)) * (1 - fx) + ch(at(x0 + 1, y0)) * fx;
                const double bottom = ch(at(x0, y0 + 1)) * (1 - fx) + ch(at(x0 + 1, y0 + 1)) * fx;
                out |= std::uint32_t(std::lround(top * (1 - fy) + bottom * fy)) << shift;
            }
            return out;
        };
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t got = pixels[std::size_t(y) * w + x] | 0xFF000000u;
                // Judged at the pixel's centre, the same point that the filter samples, so image
                // and bar pixels divide cleanly at the rectangle's edge.
                const bool inside = r.contains(x + 0.5, y + 0.5);
                const std::uint32_t want =
                    inside ? sample((x - r.x + 0.5) / r.width, (y - r.y + 0.5) / r.height) : 0xFF000000u;
                // The counter advances only for a mismatch, because of the short circuit, and it
                // goes on counting after five messages. A wholly wrong image thus gives a short
                // log but still the full number below.
                if (!colourNear(got, want, 2) && ++wrong <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << colourNear(got, want, 2).message();
            }
        EXPECT_EQ(wrong, 0);
    }
}

// ---- the window ----

struct ScreenVertex {
    // Matches D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats, then the colour, with no gaps. The
    // order of the members must stay in step with that format.
    float x, y, z, rhw;
    D3DCOLOR colour;
};

TEST(PresentWindow, AWindowMadeBeforeTheDeviceHasNoDepthAndShowsTheDrawing)
{
    // The tools' order: video, their window, Direct3D, other windows (the
    // caps probe makes one), then the device.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = Brak::d3d9::createWindow("first", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    SDL_Window* other = Brak::d3d9::createWindow("other", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    SDL_DestroyWindow(other);
    D3DPRESENT_PARAMETERS p = smallParameters(32, 24);
    p.hDeviceWindow = reinterpret_cast<HWND>(window);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
        D3D_OK);

    // Only Present writes the window: no depth or stencil buffer there.
    const auto attachmentParameter = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
        SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
    ASSERT_NE(attachmentParameter, nullptr);
    Brak::gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    // The default framebuffer is queried with GL_DEPTH and GL_STENCIL. The names ending in
    // _ATTACHMENT apply to framebuffer objects.
    for (GLenum attachment : {GLenum(GL_DEPTH), GLenum(GL_STENCIL)}) {
        // GL_NONE is zero, so starting from -1 keeps a query that failed and wrote nothing from
        // passing as the right answer.
        GLint type = -1;
        attachmentParameter(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        EXPECT_EQ(type, GLint(GL_NONE)) << std::hex << attachment;
    }

    // The device's own depth buffer still decides: the far quad drawn second
    // stays hidden behind the near one on the left half.
    constexpr D3DCOLOR kClear = 0xFF2040A0u, kNear = 0xFFE0C020u, kFar = 0xFF20C060u;
    // Each row is one strip in back buffer pixels. The near quad covers columns 0 to 15 and the
    // far one 8 to 23, so they overlap in 8 to 15, and columns 24 to 31 keep the clear colour.
    const ScreenVertex quads[] = {
        {0, 0, 0.3f, 1, kNear}, {16, 0, 0.3f, 1, kNear}, {0, 24, 0.3f, 1, kNear}, {16, 24, 0.3f, 1, kNear},
        {8, 0, 0.6f, 1, kFar}, {24, 0, 0.6f, 1, kFar}, {8, 24, 0.6f, 1, kFar}, {24, 24, 0.6f, 1, kFar}};
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(
                  sizeof(quads), 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &buffer, nullptr),
        D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quads, sizeof(quads));
    buffer->Unlock();
    // Depth is cleared to 1.0, the farthest value, so that both quads pass wherever nothing has
    // been drawn yet.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
    device->BeginScene();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // These vertices are already in screen space, so no transform has to be set for them.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    device->EndScene();
    // The stream is unbound so that the device no longer refers to the buffer, and the Release
    // that follows gives up the test's own reference.
    device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The window shows the back buffer scaled twice: read at the centres of
    // the back buffer's columns 4 (near), 12 (near over far), 20 (far), 28.
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    Brak::gl::BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    Brak::gl::PixelStorei(GL_PACK_ALIGNMENT, 4);
    Brak::gl::ReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    const std::uint32_t expected[] = {kNear, kNear, kFar, kClear};
    for (int i = 0; i < 4; ++i) {
        // Window column 8 + 16 * i is back buffer column 4 + 8 * i at twice the size: 8, 24, 40
        // and 56 map to 4, 12, 20 and 28. Each lies four columns from the nearest colour change,
        // so filtering can't blend it. The rows need no flipping because the picture is the same
        // from top to bottom.
        const std::uint32_t got = pixels[std::size_t(h / 2) * w + std::size_t(8 + 16 * i)] | 0xFF000000u;
        EXPECT_TRUE(colourNear(got, expected[i])) << "column " << 8 + 16 * i;
    }

    EXPECT_EQ(device->Release(), 0u);
    SDL_DestroyWindow(window);
    d3d->Release();
    // Balances the SDL_InitSubSystem call at the start of the test, and comes last because the
    // window and the device depend on video.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---- multisampling ----

// Draws a white triangle whose long edge is a shallow diagonal, on black.
void drawDiagonal(IDirect3DDevice9* device, float size)
{
    // With size 32 the triangle reaches x = 32 along the top and y = 22.4 down the left side. The
    // slanted edge crosses pixels at varying positions, which is what gives partial coverage when
    // there are several samples. The callers' pixel checks rely on these proportions.
    const ScreenVertex triangle[] = {
        {0.0f, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu},
        {size, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu},
        {0.0f, size * 0.7f, 0.5f, 1.0f, 0xFFFFFFFFu},
    };
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(triangle), 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    void* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, triangle, sizeof(triangle));
    buffer->Unlock();
    // The whole target and its depth are wiped first, so a second call on the same device leaves
    // nothing of the earlier picture.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(ScreenVertex));
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    device->EndScene();
    device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
}

class Multisample : public DeviceFixture {
protected:
    // Creates a second device on this fixture's window with the given type.
    HRESULT create(D3DMULTISAMPLE_TYPE type, DWORD quality, D3DSWAPEFFECT swap = D3DSWAPEFFECT_DISCARD)
    {
        // The current device is replaced, not joined by another, so create can be called
        // repeatedly. The count must reach zero, which obliges tests to release any surface they
        // took from the device before they call this again.
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        // Cleared before anything else can fail, so the pointer never refers to the device just
        // released.
        device = nullptr;
        params = defaultParameters();
        params.BackBufferWidth = params.BackBufferHeight = 32;
        params.MultiSampleType = type;
        params.MultiSampleQuality = quality;
        params.SwapEffect = swap;
        const HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
        // A refused creation leaves a null pointer, which the next call recognises and doesn't
        // release. The tests below rely on this when they expect one creation to fail and then try
        // another.
        if (FAILED(hr))
            device = nullptr;
        return hr;
    }
};

TEST_F(Multisample, OnlyRealSampleCountsAreOffered)
{
    // Starts at a value that no check expects, so the comparison with 1 proves that the query
    // wrote its answer.
    DWORD levels = 99;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &levels), D3D_OK);
    EXPECT_EQ(levels, 1u);
    // The software rasteriser the tests run on does 4x.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_4_SAMPLES, &levels), D3D_OK);
    EXPECT_EQ(levels, 1u);
    // The depth format must offer the same sample count as the colour format, since the two are
    // used together. This call also shows that the level count is optional.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_D24S8, FALSE, D3DMULTISAMPLE_4_SAMPLES, nullptr), D3D_OK);
    DWORD nonMaskable = 0;
    ASSERT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_NONMASKABLE, &nonMaskable), D3D_OK);
    EXPECT_GE(nonMaskable, 1u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_TYPE(16), &levels),
        D3DERR_NOTAVAILABLE);
    // The refusal must overwrite the 1 left by an earlier query.
    EXPECT_EQ(levels, 0u);

    // Every offered level makes a device; one past the last does not.
    for (DWORD q = 0; q < nonMaskable; ++q)
        EXPECT_EQ(create(D3DMULTISAMPLE_NONMASKABLE, q), D3D_OK) << q;
    // Valid qualities run from 0 to the level count minus one, so the count itself is the first
    // invalid value.
    EXPECT_EQ(create(D3DMULTISAMPLE_NONMASKABLE, nonMaskable), D3DERR_INVALIDCALL);
    // Direct3D 9 allows multisampling only with the discard swap effect. The next call has the
    // same type and quality with the default effect and succeeds, so the swap effect alone is the
    // cause.
    EXPECT_EQ(create(D3DMULTISAMPLE_4_SAMPLES, 0, D3DSWAPEFFECT_COPY), D3DERR_INVALIDCALL);
    EXPECT_EQ(create(D3DMULTISAMPLE_4_SAMPLES, 0), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    back->Release();
    EXPECT_EQ(desc.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
}

TEST(MultisampleQuery, AnswersBeforeAnyDeviceExists)
{
    // The game asks before it creates its device: no GL context is current.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    DWORD levels = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, D3DMULTISAMPLE_NONMASKABLE, &levels), D3D_OK);
    EXPECT_GE(levels, 1u);
    // The query must not leave a context current behind it.
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    d3d->Release();
}

TEST_F(Multisample, EdgesAreBlendedOnlyWhenMultisampled)
{
    const struct {
        D3DMULTISAMPLE_TYPE type;
        bool blended;
    } cases[] = {{D3DMULTISAMPLE_NONE, false}, {D3DMULTISAMPLE_4_SAMPLES, true}, {D3DMULTISAMPLE_NONMASKABLE, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        ASSERT_EQ(create(c.type, 0), D3D_OK);
        drawDiagonal(device, 32.0f);
        const auto pixels = readBack();
        int partial = 0;
        for (std::uint32_t p : pixels) {
            // White on black gives all three colour channels the same value, so green alone
            // measures coverage.
            const int g = int((p >> 8) & 0xFF);
            // The comparison adds 0 or 1. With four samples, partial coverage gives about 64, 128
            // or 191, well inside the limits, while pure black and white fall outside.
            partial += g > 0x10 && g < 0xF0;
        }
        // Interior and exterior stay pure either way.
        EXPECT_EQ(pixelAt(pixels, 1, 1) & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_EQ(pixelAt(pixels, 31, 31) & 0xFFFFFFu, 0u);
        // The edge spans 32 columns, so ten blended pixels is a low bar that doesn't depend on the
        // exact sample positions. Without multisampling not one is allowed.
        if (c.blended)
            EXPECT_GE(partial, 10);
        else
            EXPECT_EQ(partial, 0);
    }
}

TEST_F(Multisample, WritesReachTheMultisampledBuffer)
{
    // ColorFill writes through the CPU side and Clear through a scissor; a
    // resolve that lost them, or a write that spilt over, shows here.
    for (D3DMULTISAMPLE_TYPE type : {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_4_SAMPLES}) {
        for (bool fill : {true, false}) {
            SCOPED_TRACE(std::to_string(int(type)) + (fill ? " ColorFill" : " Clear"));
            ASSERT_EQ(create(type, 0), D3D_OK);
            drawDiagonal(device, 32.0f);
            if (fill) {
                IDirect3DSurface9* back = nullptr;
                ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
                // Right and bottom are exclusive, so columns 2 to 9 and rows 3 to 6 are written.
                // The Clear branch uses the same numbers, and one set of checks serves both.
                const RECT rect{2, 3, 10, 7};
                ASSERT_EQ(device->ColorFill(back, &rect, 0xFF112233u), D3D_OK);
                // Must be released before the next create, which expects the device's count to
                // fall to zero.
                back->Release();
            } else {
                const D3DRECT rect{2, 3, 10, 7};
                ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF112233u, 1.0f, 0), D3D_OK);
            }
            const auto pixels = readBack();
            // Two opposite corners inside the rectangle are checked, then one pixel just beyond
            // each side: left, right, top and bottom. Those four lie within the white triangle, so
            // they also show that the earlier drawing survived the write.
            EXPECT_EQ(pixelAt(pixels, 2, 3), 0xFF112233u);
            EXPECT_EQ(pixelAt(pixels, 9, 6), 0xFF112233u);
            EXPECT_EQ(pixelAt(pixels, 1, 3), 0xFFFFFFFFu);
            EXPECT_EQ(pixelAt(pixels, 10, 6), 0xFFFFFFFFu);
            EXPECT_EQ(pixelAt(pixels, 9, 2), 0xFFFFFFFFu);
            EXPECT_EQ(pixelAt(pixels, 2, 7), 0xFFFFFFFFu);
            // A draw after the write still lands, and Present works.
            drawDiagonal(device, 16.0f);
            // Column 20 was white under the 32 pixel triangle and lies beyond the 16 pixel one, so
            // black here shows that the new clear replaced the old picture.
            EXPECT_EQ(pixelAt(readBack(), 20, 2), 0xFF000000u);
            EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
    }
}

// ---- linear StretchRect ----

// Direct3D's linear filter: sample at (i + 0.5) * src / dst - 0.5, clamped.
std::uint32_t referenceLinear(const std::vector<std::uint32_t>& source, int sourceWidth, const RECT& from, int dw, int dh, int x, int y)
{
    // Works in coordinates relative to the source rectangle, and the lookup adds its corner back.
    // Clamping to the rectangle's own size keeps pixels outside it from bleeding in.
    const int sw = from.right - from.left, sh = from.bottom - from.top;
    // For 13 columns stretched to 26, x = 0 gives -0.25, which clamps to 0, an exact source pixel.
    // x = 1 gives 0.25, three parts of column 0 and one of column 1. x = 25 gives 12.25, which
    // clamps to 12.
    const double fx = std::clamp((x + 0.5) * sw / dw - 0.5, 0.0, double(sw - 1));
    const double fy = std::clamp((y + 0.5) * sh / dh - 0.5, 0.0, double(sh - 1));
    // The positions are no longer negative, so the cast rounds down. At the far edge the second
    // tap falls back on the first, which also covers a source one texel wide.
    const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
    const double tx = fx - x0, ty = fy - y0;
    auto at = [&](int px, int py) { return source[std::size_t(from.top + py) * sourceWidth + std::size_t(from.left + px)]; };
    std::uint32_t result = 0;
    // Alpha is filtered like the colours here, because these surfaces are A8R8G8B8.
    for (int shift = 0; shift < 32; shift += 8) {
        auto ch = [&](std::uint32_t c) { return double((c >> shift) & 0xFF); };
        const double top = ch(at(x0, y0)) * (1 - tx) + ch(at(x1, y0)) * tx;
        const double bottom = ch(at(x0, y1)) * (1 - tx) + ch(at(x1, y1)) * tx;
        result |= std::uint32_t(std::lround(top * (1 - ty) + bottom * ty)) << shift;
    }
    return result;
}

class LinearStretch : public DeviceFixture {
protected:
    // With null pixels the contents are left unset, which suits a target that is about to be
    // overwritten. The caller owns the returned surface and must release it.
    IDirect3DSurface9* surface(UINT w, UINT h, const std::vector<std::uint32_t>* pixels)
    {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
        if (pixels) {
            D3DLOCKED_RECT locked{};
            s->LockRect(&locked, nullptr, 0);
            // Rows are copied one by one because the surface's pitch may be larger than w * 4,
            // while the vector is tightly packed.
            for (UINT y = 0; y < h; ++y)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch, &(*pixels)[std::size_t(y) * w], w * 4);
            s->UnlockRect();
        }
        return s;
    }
    // Packs the surface's rows back together without the pitch's padding, so a pixel can be found
    // at y * w + x.
    std::vector<std::uint32_t> contents(IDirect3DSurface9* s, UINT w, UINT h)
    {
        std::vector<std::uint32_t> out(std::size_t(w) * h);
        D3DLOCKED_RECT locked{};
        s->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(&out[std::size_t(y) * w], static_cast<const BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch, w * 4);
        s->UnlockRect();
        return out;
    }
};

TEST_F(LinearStretch, MatchesTheLinearFilterToOneStepWithExactEdges)
{
    constexpr int kSourceWidth = 13, kSourceHeight = 9;
    std::vector<std::uint32_t> source(kSourceWidth * kSourceHeight);
    // A fixed start gives the same picture in each run, so a failure can be repeated. The
    // multiplication is meant to wrap, which is well defined for unsigned values.
    unsigned seed = 7;
    for (auto& p : source) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short cycle, so higher bits are mixed
        // into them. Otherwise the low channel would show a regular pattern.
        p = seed ^ (seed >> 13);
    }
    // Reducing still blends just two texels per axis, with no averaging over the area. For 13
    // columns to 5, x = 0 samples 0.5 * 13 / 5 - 0.5 = 0.8, which is 0.2 of column 0 and 0.8 of
    // column 1.
    const struct {
        RECT from;
        int dw, dh;
    } cases[] = {
        {{0, 0, 13, 9}, 26, 18},  // magnified twice
        {{0, 0, 13, 9}, 40, 31},  // magnified by an odd ratio
        {{0, 0, 13, 9}, 5, 4},    // minified
        {{0, 0, 13, 9}, 13, 2},   // one axis only
        {{3, 2, 8, 7}, 17, 11},   // part of the source: edges clamp to the part
        {{4, 4, 5, 5}, 6, 3},     // a single texel
    };
    IDirect3DSurface9* from = surface(kSourceWidth, kSourceHeight, &source);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dw) + "x" + std::to_string(c.dh));
        IDirect3DSurface9* to = surface(UINT(c.dw), UINT(c.dh), nullptr);
        // A null target rectangle means the whole surface, so the ratio follows from c.from and
        // the size of the surface made for this case.
        ASSERT_EQ(device->StretchRect(from, &c.from, to, nullptr, D3DTEXF_LINEAR), D3D_OK);
        const auto out = contents(to, UINT(c.dw), UINT(c.dh));
        to->Release();
        int worst = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                // The expected value is calculated from the original array, so an error in reading
                // the source surface would show up as well.
                const std::uint32_t got = out[std::size_t(y) * c.dw + x], want = referenceLinear(source, kSourceWidth, c.from, c.dw, c.dh, x, y);
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
            }
        // One step per channel leaves room for rounding. The largest difference over the whole
        // image is kept, so a single bad pixel fails the case.
        EXPECT_LE(worst, 1);
        // When magnifying, the corner pixels are the source corners exactly.
        if (c.dw >= c.from.right - c.from.left && c.dh >= c.from.bottom - c.from.top) {
            // Exact equality holds here because the outermost samples clamp onto a single texel,
            // as long as neither axis shrinks. The 13x2 case is left out: its height falls from 9
            // to 2, so its corners are blends.
            auto src = [&](LONG x, LONG y) { return source[std::size_t(y) * kSourceWidth + std::size_t(x)]; };
            EXPECT_EQ(out[0], src(c.from.left, c.from.top));
            EXPECT_EQ(out[std::size_t(c.dw - 1)], src(c.from.right - 1, c.from.top));
            EXPECT_EQ(out[std::size_t(c.dh - 1) * c.dw], src(c.from.left, c.from.bottom - 1));
            EXPECT_EQ(out.back(), src(c.from.right - 1, c.from.bottom - 1));
        }
    }
    from->Release();
}

} // namespace
