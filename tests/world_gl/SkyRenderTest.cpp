// The sky on a headless 128 x 96 device: the procedural pictures read back,
// their refills, one time-of-day update per change, the drawing counts, and
// renders of the test weathers (tests/data/skygame) against references made
// with skyshot, with the orientation each must keep.
#include "render_gl/material/MaterialFixture.h"
#include "world/HorizonFixture.h"

#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/sky/EnvMapGen.h"
#include "engine/world/sky/SkyImages.h"
#include "engine/world/sky/SunLight.h"
#include "platform/d3dx9/D3DXTex.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Brak;

namespace {

// The back buffer, the viewport and the reference images share this size. With a vertical field of
// view of pi/2 the focal length is half the height, 48 pixels, so a thing at elevation e straight
// ahead lies 48 * tan(e) rows above the horizon between rows 47 and 48. The pixel positions in the
// tests below follow from this and must be worked out again if the size changes.
constexpr UINT kW = 128;
constexpr UINT kH = 96;
constexpr float pi = 3.1415927f;

struct CPixel {
    int r, g, b;
};
CPixel split(std::uint32_t c) { return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)}; }
// Sum of the three channel differences, 0 to 765. The tolerances in the tests are in this unit, so
// 12 may be 4 in each channel or 12 in one.
int distance(CPixel a, CPixel b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }
// What a colour (0..1) shows as on screen.
CPixel toPixel(const CVector3<float>& c)
{
    // The clamp comes before the scaling, so a colour outside 0..1 saturates instead of spilling
    // into a neighbouring byte when the channels are packed.
    const auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(c.x), byte(c.y), byte(c.z)};
}
int brightness(std::uint32_t c)
{
    const CPixel p = split(c);
    return p.r + p.g + p.b;
}

// Stands between the sky and the frame as a sorting parent: the children render into a sorter of
// its own, and what they queued there is drawn once the loop is done. The sorter lives on the
// stack, so its batches must be drawn before render returns.
class CTerrainStandIn : public JGroup {
public:
    void render(bool effectPass, IRenderContext&) override
    {
        COrderSorter ordered;
        for (const CRefPtr<JNode>& child : getChildren())
            child->render(effectPass, ordered);
        ordered.drawOrderedBatches();
    }
};

// A texture read back: its size, format, pool and texels.
struct CPicture {
    D3DSURFACE_DESC desc{};
    std::vector<std::uint32_t> texels;
    // The top byte is masked off because an X8R8G8B8 texture leaves it undefined; comparisons
    // would otherwise depend on it. Rows are packed without padding, so the index is y * Width +
    // x.
    std::uint32_t at(UINT x, UINT y) const { return texels[std::size_t(y) * desc.Width + x] & 0xFFFFFF; }
    std::vector<std::uint32_t> column(UINT x) const
    {
        std::vector<std::uint32_t> out;
        for (UINT y = 0; y < desc.Height; ++y)
            out.push_back(at(x, y));
        return out;
    }
};

// Getting the value is also what makes a stale picture refill, so a test that counts fills uses
// this as its read. Texels are taken as 32 bits wide. A null texture is reported and gives an
// empty picture, on which at() must not be called.
CPicture readPicture(JHorizon::TextureComponent& value)
{
    CPicture out;
    IDirect3DBaseTexture9* base = value.getValue().GetInterfacePtr();
    EXPECT_NE(base, nullptr);
    if (!base)
        return out;
    IDirect3DTexture9* texture = nullptr;
    // QueryInterface adds a reference, which the Release at the end gives back; the base pointer
    // is only borrowed from the component.
    base->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture));
    texture->GetLevelDesc(0, &out.desc);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < out.desc.Height; ++y) {
        // The driver may pad rows, so each one is found through Pitch and copied by itself.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch);
        out.texels.insert(out.texels.end(), row, row + out.desc.Width);
    }
    texture->UnlockRect(0);
    texture->Release();
    return out;
}

// Spherical law of cosines: theta is measured from the zenith, phi is the heading relative to the
// sun, and sun is the sun's own angle from the zenith. For theta = pi/4, phi = 0 and sun = 0.5 it
// gives pi/4 - 0.5 = 0.285. Rounding can push the cosine just past 1, where acos returns NaN,
// hence the clamp.
float angleToSun(float theta, float phi, float sun)
{
    return std::acos(std::clamp(std::cos(theta) * std::cos(sun) + std::sin(theta) * std::sin(sun) * std::cos(phi), -1.0f, 1.0f));
}

class SkyRender : public materialtest::MaterialFixture {
protected:
    // The base fixture creates the window and the device at its own size; both are changed here
    // before the engine is started on the device. The sky's resources must be mounted before
    // makeSky loads from them.
    void SetUp() override
    {
        MaterialFixture::SetUp();
        SDL_SetWindowSize(window, int(kW), int(kH));
        params.BackBufferWidth = kW;
        params.BackBufferHeight = kH;
        width = kW;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        ASSERT_TRUE(mountResourceComponent((std::string(BRAK_TEST_SOURCE_DIR) + "/data/skygame/Media").c_str()));
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
        registerRenderSceneTypes();
        startDevice();
        setViewportSize(kW, kH);
        // A fixed seed makes whatever draws on the engine's random numbers repeat from run to run,
        // which the comparison with stored images needs.
        Brak::srand(1);
    }
    void TearDown() override
    {
        // The groups hold references to the sky as their child, so they go before the fixture's
        // own reference to it.
        terrain = nullptr;
        world = nullptr;
        horizon = nullptr;
        holder = nullptr;
        sky = nullptr;
        // A Direct3D 9 device keeps references to bound buffers and textures. Unbinding them lets
        // the sky's last resources go before the base fixture takes the device down.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetTexture(0, nullptr);
        MaterialFixture::TearDown();
        setSceneFileTypes(nullptr);
    }

    // The sky as skyshot builds it: the moon image and the catalogue of the
    // game folder, the weather, the sun (degrees), the moon at 170 degrees,
    // under the world group and the terrain.
    void makeSky(const std::string& weather, float sunDegrees)
    {
        CRefPtr<JHorizon::TextureComponent> moon = loadImage("MOON.TGA", "Sky");
        const std::string text = horizontest::readFixture("skygame/Media/Sky/Zvezdy.dat");
        CStructuredDataText stars;
        stars.initFromText(text.c_str());
        // Each call builds a new sky and replaces the groups of the call before, so a test may
        // call this in a loop and edits to one sky's weather stay with that sky object's use.
        horizon = new JHorizon(moon.get(), stars);
        horizon->setWeather(weather);
        horizon->setSunAngle(sunDegrees * pi / 180.0f);
        horizon->setMoonAngle(2.9670596f);
        world = new JGroup(CMatrix::identity());
        // The same sky is a child of both groups, because render() passes through it twice: once
        // directly under the world and once through the terrain's sorter.
        world->addChild(horizon.get());
        world->attachChild(*horizon);
        terrain = new CTerrainStandIn;
        terrain->addChild(horizon.get());
    }

    // A level camera at height y, heading 0 toward -x, 90 toward +z; a
    // vertical field of view of pi/2.
    void placeCamera(float y, float headingDegrees = 0.0f)
    {
        // Rotation first, then translation, so the camera turns on the spot. Heading 0 becomes a
        // turn of -90 degrees, which swings the view from +z to -x; heading 180 becomes +90 and
        // looks toward +x.
        holder = new JGroup(CMatrix::createRotationY((headingDegrees - 90.0f) * pi / 180.0f) *
            CMatrix::createTranslation(D3DVECTOR{0.0f, y, 0.0f}));
        sky = new JCamera(pi / 2.0f, 1.0f, 100000.0f);
        holder->insertChildAt(sky.get(), 0);
    }

    // Draws one frame and returns its pixels. The camera must have been placed first. The counters
    // are cleared just before the scene begins, so what getRenderStats() holds afterwards belongs
    // to this frame alone, until the next render.
    std::vector<std::uint32_t> render()
    {
        advanceRenderFrame();
        sky->makeCurrent();
        D3DVIEWPORT9 viewport{0, 0, kW, kH, 0, 1};
        setViewport(viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        getRenderStats() = CRenderStats();
        beginScene();
        IRenderContext plain;
        world->render(true, plain);
        terrain->render(true, plain);
        endScene();
        return readBack();
    }

    // Pixels further than tolerance (sum of channels) from the reference,
    // in all and on the edge rows and columns.
    struct CDifference {
        int all = 0;
        int edges = 0;
    };
    // The edge count is kept apart because the caller forgives a few differing pixels inside the
    // picture but none on its border.
    CDifference differingPixels(const std::vector<std::uint32_t>& pixels, const std::string& reference, int tolerance)
    {
        std::ifstream in(std::string(BRAK_TEST_SOURCE_DIR) + "/data/sky/reference/" + reference, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string png = bytes.str();
        EXPECT_FALSE(png.empty()) << reference;
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
        // D3DX converts the file to the surface's format. With no filter the image is not scaled,
        // so a reference must be exactly kW x kH to match pixel for pixel.
        EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), UINT(png.size()), nullptr,
                      D3DX_FILTER_NONE, 0, nullptr),
            D3D_OK);
        D3DLOCKED_RECT locked{};
        surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        CDifference differing;
        for (UINT y = 0; y < kH; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch);
            for (UINT x = 0; x < kW; ++x) {
                if (distance(split(row[x]), split(pixelAt(pixels, x, y))) <= tolerance)
                    continue;
                ++differing.all;
                if (x == 0 || y == 0 || x == kW - 1 || y == kH - 1)
                    ++differing.edges;
            }
        }
        surface->UnlockRect();
        surface->Release();
        return differing;
    }

    // The cast is unchecked; it relies on the sky's four pictures deriving from JSkyImageBase, and
    // gives the tests access to the fill counter.
    JSkyImageBase& picture(std::size_t i) { return static_cast<JSkyImageBase&>(*horizon->getSkyImage(i)); }

    CRefPtr<JHorizon> horizon;
    CRefPtr<JGroup> world;
    CRefPtr<CTerrainStandIn> terrain;
    CRefPtr<JGroup> holder;
    CRefPtr<JCamera> sky;
};

} // namespace

TEST_F(SkyRender, ThePicturesReadBack)
{
    makeSky("linear", 0.0f);
    horizon->ensureValid();
    // In order: the band round the horizon, the zenith cap, the single row for the nadir and the
    // sun disc. The later tests use the same indices.
    const struct {
        UINT w, h;
    } sizes[] = {{128, 32}, {32, 32}, {128, 1}, {32, 32}};
    for (std::size_t i = 0; i < 4; ++i) {
        const CPicture p = readPicture(*horizon->getSkyImage(i));
        EXPECT_EQ(p.desc.Width, sizes[i].w) << i;
        EXPECT_EQ(p.desc.Height, sizes[i].h) << i;
        EXPECT_EQ(p.desc.Format, D3DFMT_X8R8G8B8) << i;
        EXPECT_EQ(p.desc.Pool, D3DPOOL_MANAGED) << i;
    }
    // Sun overhead: every heading looks the same.
    const CPicture noon = readPicture(*horizon->getSkyImage(0));
    // With the sun at angle 0 the heading drops out of the angle to the sun, which is then theta
    // itself, so the columns may not differ by even one bit.
    for (UINT x = 1; x < 128; ++x)
        ASSERT_EQ(noon.column(x), noon.column(0)) << x;

    // -0.5 and +0.5 paint the same; the guard columns repeat.
    std::vector<CPicture> plus;
    horizon->setSunAngle(0.5f);
    for (std::size_t i = 0; i < 4; ++i)
        plus.push_back(readPicture(*horizon->getSkyImage(i)));
    // The +0.5 pictures were copied out before this change, since the textures are painted over.
    // Equality means the paint depends on the size of the angle and not on its sign.
    horizon->setSunAngle(-0.5f);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(readPicture(*horizon->getSkyImage(i)).texels, plus[i].texels) << i;
    // A full circle takes 124 columns, so column 62 lies opposite column 0. Column 124 carries on
    // the circle with column 0 again. Column 127, which is next to column 0 when addressing wraps,
    // holds 123, the true neighbour on that side.
    const CPicture& band = plus[0];
    EXPECT_NE(band.column(0), band.column(62)) << "the sun is at heading 0";
    EXPECT_EQ(band.column(124), band.column(0));
    for (UINT x : {125u, 126u, 127u})
        EXPECT_EQ(band.column(x), band.column(123)) << x;

    // Chosen texels against the colour function.
    const float sun = 0.5f;
    // The sky stands at -0.5 here while the angle is worked out for +0.5; that is sound because
    // the two were just shown to paint alike.
    const auto expected = [&](float theta, float phi) {
        return JSkyImageBase::packColour(horizon->skyColorAt(theta, angleToSun(theta, phi, sun))) & 0xFFFFFF;
    };
    // Columns are sampled at their middle, so column 10 has the heading 10.5 * 2 pi / 124 = 0.532.
    // Rows are sampled at their start: row 0 is pi/4 from the zenith and row 31 is pi/4 + 31 pi /
    // 64 = 2.307.
    const float step = 2 * pi / 124;
    EXPECT_EQ(band.at(10, 0), expected(pi / 4, 10.5f * step));
    EXPECT_EQ(band.at(40, 31), expected(pi / 4 + 31 * (pi / 2) / 32, 40.5f * step));
    const CPicture& cap = plus[1];
    // The cap maps squares onto circles: its whole border, corners included, lies at theta pi/4,
    // and the heading runs evenly along each side. Row 16 gives 32/31 - 1 = 0.032, so the right
    // edge there has the heading 0.032 * pi/4 = 0.025.
    const float y16 = 2.0f * 16 / 31 - 1;
    EXPECT_EQ(cap.at(31, 16), expected(pi / 4, y16 * pi / 4)) << "right edge: heading near 0";
    EXPECT_EQ(cap.at(16, 31), expected(pi / 4, pi / 2 - y16 * pi / 4)) << "bottom edge: heading near pi/2";
    EXPECT_EQ(cap.at(0, 0), expected(pi / 4, pi + pi / 4)) << "corner";
    const CPicture& nadir = plus[2];
    // 1.6580628 is 95 degrees from the zenith, 5 below the horizon. The row has the same 124
    // columns and guard columns as the band.
    EXPECT_EQ(nadir.at(0, 0), expected(1.6580628f, 0.5f * step));
    EXPECT_EQ(nadir.at(90, 0), expected(1.6580628f, 90.5f * step));
    EXPECT_EQ(nadir.at(126, 0), nadir.at(123, 0));
}

TEST_F(SkyRender, TheSunRimFollowsTheSunSize)
{
    makeSky("linear", 0.0f);
    horizon->ensureValid();
    // Day: red disc of 1 degree, rim 2/3 of the radius.
    CPicture disc = readPicture(*horizon->getSkyImage(3));
    // Texel i lies at 2i/31 - 1, so 15 and 16 straddle the centre at -1/31 and +1/31. A corner is
    // at radius 1.414, and (0, 16) at 1.0005, just outside the circle and therefore black.
    EXPECT_EQ(disc.at(15, 15), 0xFF0000u);
    EXPECT_EQ(disc.at(0, 0), 0u);
    EXPECT_EQ(disc.at(31, 31), 0u);
    EXPECT_EQ(disc.at(0, 16), 0u) << "the rim ends at the circle";
    // Size 0: the whole radius is rim, full colour only at the centre.
    for (float& size : horizon->editWeather()->sunSize)
        size = 0.0f;
    // The weather was changed in place, so the sky is validated again before the disc is read.
    horizon->ensureValid();
    disc = readPicture(*horizon->getSkyImage(3));
    std::uint32_t brightest = 0;
    for (std::uint32_t t : disc.texels)
        brightest = std::max(brightest, (t >> 16) & 0xFF);
    // With 32 texels across, none falls on the exact centre, and with no solid core none can reach
    // full red.
    EXPECT_LT(brightest, 255u);
    // For texel 15, c = -1/31, the distance from the rim is d = 1 - 0.0456 = 0.954, and the cosine
    // ramp gives f = 0.9949. Times 255 that is 253.7, stored as 253: the value is cut off, not
    // rounded, and the expectation must do the same.
    const float c = 2.0f * 15 / 31 - 1;
    const float d = 1 - std::sqrt(2 * c * c);
    const float f = 0.5f - 0.5f * std::cos(pi * d);
    EXPECT_EQ(disc.at(15, 15) >> 16, std::uint32_t(255.0 * f));
    EXPECT_EQ(disc.at(15, 15) & 0xFFFF, 0u);
    EXPECT_EQ(brightest, disc.at(16, 16) >> 16);
}

TEST_F(SkyRender, PicturesRefillOnlyAfterASunOrDeviceChange)
{
    makeSky("linear", 0.5f * 180 / pi);
    horizon->ensureValid();
    // A first read settles the pictures, so the counts taken below start from a filled state.
    for (std::size_t i = 0; i < 4; ++i)
        readPicture(*horizon->getSkyImage(i));
    const auto fills = [&] {
        std::vector<unsigned> out;
        for (std::size_t i = 0; i < 4; ++i)
            out.push_back(picture(i).getFillCount());
        return out;
    };
    const auto plusOne = [](std::vector<unsigned> v) {
        for (unsigned& n : v)
            ++n;
        return v;
    };
    const auto readAll = [&] {
        for (std::size_t i = 0; i < 4; ++i)
            readPicture(*horizon->getSkyImage(i));
    };
    std::vector<unsigned> before = fills();
    readAll();
    EXPECT_EQ(fills(), before) << "a read without change";
    horizon->setSunAngle(0.7f);
    // Read twice after one change: the first read refills the four pictures, the second must find
    // them up to date.
    readAll();
    readAll();
    EXPECT_EQ(fills(), plusOne(before)) << "a sun change";
    before = fills();
    // Resources in the default pool must be let go before Reset, or Reset fails; the call with
    // true brings them back. Managed textures keep their contents through this, so no fill is
    // expected.
    restoreDevice(false);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    restoreDevice(true);
    readAll();
    EXPECT_EQ(fills(), before) << "a reset keeps the managed textures";
    // Without a device the pictures have no texture to give. Starting it again makes new textures,
    // and each must be filled exactly once.
    setDevice(nullptr);
    EXPECT_EQ(horizon->getSkyImage(0)->getValue().GetInterfacePtr(), nullptr);
    startDevice();
    readAll();
    EXPECT_EQ(fills(), plusOne(before)) << "a new device";
}

TEST_F(SkyRender, OneUpdateServesFramesPicturesAndLights)
{
    makeSky("clear", 60.0f);
    placeCamera(100.0f);
    CRefPtr<JSunLight> light(new JSunLight(horizon.get()));
    // One round asks for the time of day from the three sides that use it: ten drawn frames, the
    // four pictures and the light's colours and transform. However many ask, one change may cost
    // only one update.
    const auto frames = [&] {
        for (int i = 0; i < 10; ++i)
            render();
        for (std::size_t i = 0; i < 4; ++i)
            horizon->getSkyImage(i)->getValue();
        light->getDiffuse();
        light->getAmbient();
        light->getTransformSlot().getValuePtr();
    };
    frames();
    // The first round may update as often as building the sky needs; the tests below count only
    // from here.
    const unsigned first = horizon->getTimeOfDay().updates;
    frames();
    EXPECT_EQ(horizon->getTimeOfDay().updates, first);
    horizon->setSunAngle(1.0f);
    frames();
    EXPECT_EQ(horizon->getTimeOfDay().updates, first + 1);
    horizon->setWeather("overcast");
    frames();
    EXPECT_EQ(horizon->getTimeOfDay().updates, first + 2);
}

TEST_F(SkyRender, DrawingCounts)
{
    makeSky("overcast", 148.96903f);
    placeCamera(100.0f);
    render();
    // The sky at once: two fans of 16, the band's 64 triangles over 51
    // vertices, the disc and the moon as 2-triangle fans, the stars as points.
    const std::size_t stars = horizon->getTimeOfDay().visibleStars.size();
    // The sums below depend on this number, so the test stops here if the catalogue or the night's
    // visibility changes.
    ASSERT_EQ(stars, 4u);
    CRenderStats s = getRenderStats();
    // A fan of 16 triangles takes 18 vertices: the centre and 17 on the rim, the last closing the
    // circle. With 4 stars the sums are 104 primitives and 99 vertices. The batch is counted apart
    // from these.
    EXPECT_EQ(s.primitives, 16 + 16 + 64 + 2 + 2 + int(stars));
    EXPECT_EQ(s.vertices, 18 + 18 + 51 + 4 + 4 + int(stars));
    // The batch: one flat pass (from below) of 496 triangles over 273 vertices.
    EXPECT_EQ(s.transparentPrimitives, 496);
    EXPECT_EQ(s.transparentVertices, 273);
    // Two fans, band, disc, moon and stars make six calls; the flat cloud layer is the seventh.
    EXPECT_EQ(s.drawCalls, 7);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_NE(horizon->getStarVertices(), nullptr);
    horizon->getStarVertices()->GetDesc(&desc);
    EXPECT_EQ(desc.FVF, DWORD(0x42));
    // One vertex of 16 bytes for each visible star, so 64 bytes here; the buffer has no spare
    // room.
    EXPECT_EQ(desc.Size, 16u * stars);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_NE(desc.Usage & D3DUSAGE_POINTS, 0u);
    // A loss drops the star buffer.
    restoreDevice(false);
    // The buffer is in the default pool, so the Reset below would fail if it were still alive.
    EXPECT_EQ(horizon->getStarVertices(), nullptr);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    restoreDevice(true);
}

namespace {

// Finds a pixel brighter than its surroundings by margin within radius of
// (x, y).
bool litNear(const std::vector<std::uint32_t>& pixels, UINT width, int x, int y, int radius, int margin)
{
    // The window is not clipped to the image: the caller must keep x and y at least radius from
    // the edges, and y + radius + 3 inside the last row.
    int best = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            best = std::max(best, brightness(pixels[std::size_t(y + dy) * width + std::size_t(x + dx)]));
    // The background is a single pixel three rows below the window. For (46, 29) with radius 1 the
    // window covers rows 28 to 30 and the background is row 33. With radius 0 one pixel is
    // compared with one other.
    const int background = brightness(pixels[std::size_t(y + radius + 3) * width + std::size_t(x)]);
    return best > background + margin;
}

// The brightest value in a window and the centre of the pixels that reach
// it (a saturated disc is many pixels wide).
struct CBrightest {
    float x = 0, y = 0;
    // Below the darkest possible sum of 0, so the first pixel of a black window already counts.
    int value = -1;
};
CBrightest brightestIn(const std::vector<std::uint32_t>& pixels, UINT x0, UINT x1, UINT y0, UINT y1)
{
    // Two passes: the first finds the peak, the second averages the positions of the pixels within
    // 2 of it, so that rounding does not pull the centre aside. The ranges exclude x1 and y1 and
    // must not be empty, since an empty window would divide by zero.
    CBrightest b;
    for (UINT y = y0; y < y1; ++y)
        for (UINT x = x0; x < x1; ++x)
            b.value = std::max(b.value, brightness(pixels[std::size_t(y) * kW + x]));
    int count = 0;
    for (UINT y = y0; y < y1; ++y)
        for (UINT x = x0; x < x1; ++x)
            if (brightness(pixels[std::size_t(y) * kW + x]) >= b.value - 2) {
                b.x += float(x);
                b.y += float(y);
                ++count;
            }
    b.x /= float(count);
    b.y /= float(count);
    return b;
}

} // namespace

TEST_F(SkyRender, WeathersAgainstTheirReferences)
{
    // The checks are built before any sky exists. They capture the fixture, not a sky, so when
    // called they read the sky made for their own case.
    struct Case {
        const char* weather;
        float sunDegrees;
        float height;
        float heading;
        const char* reference;
        std::function<void(SkyRender&, const std::vector<std::uint32_t>&)> check;
    };
    const auto near = [](std::uint32_t pixel, const CVector3<float>& a, const CVector3<float>& b) {
        return distance(split(pixel), toPixel(a)) < distance(split(pixel), toPixel(b));
    };
    const Case cases[] = {
        {"clear", 57.29578f, 100, 0, "clear_day.png",
            [&](SkyRender&, const std::vector<std::uint32_t>& p) {
                // The disc, 33 degrees up toward -x, is the brightest; the
                // brightest heading of the sky below it faces it too.
                const CBrightest disc = brightestIn(p, 0, kW, 0, kH);
                // The sun is 57.3 degrees from the zenith, so 32.7 up: 48 * tan(32.7) = 30.8 rows
                // above the horizon, near row 17. Straight ahead falls between columns 63 and 64.
                EXPECT_NEAR(disc.x, 63.5f, 1.5f);
                EXPECT_NEAR(disc.y, 17.0f, 1.5f);
                EXPECT_NEAR(brightestIn(p, 0, kW, 44, 45).x, 63.5f, 1.5f);
            }},
        {"clear", -57.29578f, 100, 180, "clear_day_east.png",
            [&](SkyRender&, const std::vector<std::uint32_t>& p) {
                // The other side: the disc toward +x.
                const CBrightest disc = brightestIn(p, 0, kW, 0, kH);
                EXPECT_NEAR(disc.x, 63.5f, 1.5f);
                EXPECT_NEAR(disc.y, 17.0f, 1.5f);
            }},
        {"clear", 90, 100, 0, "clear_sunset.png",
            [&](SkyRender&, const std::vector<std::uint32_t>& p) {
                // On the horizon toward the sun, beside the disc: sun colour.
                const CTimeOfDay& s = horizon->getTimeOfDay();
                // About 12 columns either side of the middle, some 14 degrees from the sun: clear
                // of the disc but still in its glow.
                for (UINT x : {52u, 76u}) {
                    EXPECT_TRUE(near(pixelAt(p, x, 48), s.blendedSunColor, s.blendedHazeColor)) << x;
                    EXPECT_TRUE(near(pixelAt(p, x, 48), s.blendedSunColor, s.blendedSkyColor)) << x;
                }
            }},
        {"clear", 148.96903f, 100, 0, "clear_night.png",
            [&](SkyRender&, const std::vector<std::uint32_t>& p) {
                // The star at azimuth 200, elevation 20 lights its pixel; the
                // one at 180 is left out; the moon shows 10 degrees above the
                // -x horizon, in the gap.
                EXPECT_TRUE(litNear(p, kW, 46, 29, 1, 150));
                // Elevation 20 straight ahead is 17.5 rows up, row 30, where this star would be.
                // The star above, 20 degrees aside, lands 17.5 columns from the middle and
                // slightly higher, at (46, 29).
                EXPECT_FALSE(litNear(p, kW, 64, 30, 0, 60));
                const CPixel moon = split(pixelAt(p, 64, 39));
                EXPECT_GT(moon.r, 200);
                EXPECT_GT(moon.r, moon.b + 30) << "the moon's yellowish white";
            }},
        {"overcast", 57.29578f, 100, 0, "overcast_below.png",
            [&](SkyRender&, const std::vector<std::uint32_t>& p) {
                // From below: the white layer tinted by the cloud colour.
                const CPixel cloud = toPixel(horizon->getTimeOfDay().blendedCloudColor);
                // The top row looks up into the layer; both corners and the middle are taken so
                // that an uneven tint shows.
                for (UINT x : {0u, 64u, 127u})
                    EXPECT_LE(distance(split(pixelAt(p, x, 0)), cloud), 6) << x;
            }},
        {"overcast", 57.29578f, 4000, 0, "overcast_above.png",
            [&](SkyRender&, const std::vector<std::uint32_t>& p) {
                // From above: the orange "above" picture, tinted.
                const CVector3<float> c = horizon->getTimeOfDay().blendedCloudColor;
                // The picture's orange is full red, 128 green and no blue, and the tint multiplies
                // it channel by channel.
                const CPixel above = toPixel(CVector3<float>(c.x, c.y * 128.0f / 255.0f, 0.0f));
                for (UINT x : {0u, 64u, 127u})
                    EXPECT_LE(distance(split(pixelAt(p, x, 95)), above), 6) << x;
            }},
        {"broken1", 57.29578f, 2750, 0, "broken1_inside.png",
            [&](SkyRender&, const std::vector<std::uint32_t>& p) {
                // Puffs drawn; gone with the metaball texture.
                EXPECT_GT(getRenderStats().transparentPrimitives, 2 * 496);
                horizon->editWeather()->metaballTexture = nullptr;
                const std::vector<std::uint32_t> bare = render();
                EXPECT_EQ(getRenderStats().transparentPrimitives, 2 * 496);
                int puffPixels = 0;
                // Only the texture differs between the two frames, so a clear change of colour
                // marks a pixel that a puff covered.
                for (std::size_t i = 0; i < p.size(); ++i)
                    puffPixels += distance(split(p[i]), split(bare[i])) > 30 ? 1 : 0;
                EXPECT_GT(puffPixels, 200);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        makeSky(c.weather, c.sunDegrees);
        placeCamera(c.height, c.heading);
        const std::vector<std::uint32_t> pixels = render();
        const CDifference d = differingPixels(pixels, c.reference, 12);
        // One pixel in a hundred may differ, 122 of 12288, each by more than the tolerance of 12.
        EXPECT_LE(d.all, int(kW * kH / 100));
        EXPECT_EQ(d.edges, 0) << "edge rows and columns";
        c.check(*this, pixels);
    }
}

TEST_F(SkyRender, TheOtherSideOfTheSkyHasNoDisc)
{
    makeSky("clear", -57.29578f);
    placeCamera(100.0f, 0.0f);
    const std::vector<std::uint32_t> west = render();
    // Away from the sun, the zenith cap is up: sky colour at the top, haze
    // at the horizon.
    const CTimeOfDay& s = horizon->getTimeOfDay();
    const auto nearer = [](std::uint32_t pixel, const CVector3<float>& a, const CVector3<float>& b) {
        return distance(split(pixel), toPixel(a)) < distance(split(pixel), toPixel(b));
    };
    // Row 0 is the top of the view and row 47 the last one above the horizon. The camera faces -x
    // while the sun stands toward +x.
    for (UINT x : {0u, 64u, 127u}) {
        EXPECT_TRUE(nearer(pixelAt(west, x, 0), s.blendedSkyColor, s.blendedHazeColor)) << x;
        EXPECT_TRUE(nearer(pixelAt(west, x, 47), s.blendedHazeColor, s.blendedSkyColor)) << x;
    }
    placeCamera(100.0f, 180.0f);
    const std::vector<std::uint32_t> east = render();
    // The margin separates a visible disc from mere glow: the view toward the sun must have a peak
    // that the other lacks.
    EXPECT_GT(brightestIn(east, 0, kW, 0, kH).value, brightestIn(west, 0, kW, 0, kH).value + 60);
}

TEST_F(SkyRender, AnEnvironmentMapSeesTheSkyMirrored)
{
    // A parabolic map turned to look down, the sky under it: the sky is
    // mirrored in the pass, so the map's centre shows the zenith and its
    // rim the horizon.
    makeSky("linear", 90.0f);
    placeCamera(100.0f);
    sky->makeCurrent();
    CRefPtr<JEnvMapGen> generator(new JEnvMapGen(64, JEnvMapGen::KindParabolic));
    D3DXMATRIX turn;
    // A quarter turn about x swings the view axis from +z to straight down.
    D3DXMatrixRotationX(&turn, pi / 2);
    generator->setTransform(CMatrix(turn));
    generator->addChild(horizon.get());
    CRefPtr<JGroup> root(new JGroup(CMatrix::identity()));
    root->addChild(generator.get());
    root->attachChild(*generator);
    generator->ensureValid();
    generator->renderFaces();
    IDirect3DTexture9* map = generator->getTarget2D();
    ASSERT_NE(map, nullptr);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(map->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Valid only while the map is locked, so the five texels are copied out before UnlockRect.
    const auto texel = [&](UINT x, UINT y) {
        return *reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch + x * 4);
    };
    const std::uint32_t centre = texel(32, 32);
    const std::uint32_t rims[] = {texel(63, 32), texel(0, 32), texel(32, 63), texel(32, 0)};
    map->UnlockRect(0);
    // Sunset, green: the zenith 0.4 + 0.4 x 0.75^3, the horizon 0.8..0.9.
    const CPixel zenith = toPixel(horizon->skyColorAt(0.0f, pi / 2));
    EXPECT_LE(distance(split(centre), zenith), 8) << std::hex << centre;
    for (std::uint32_t rim : rims) {
        const CPixel p = split(rim);
        EXPECT_GT(p.g, zenith.g + 40) << std::hex << rim;
        EXPECT_LE(p.r + p.b, 16) << std::hex << rim;
    }
    // The sky outlives this local generator and still belongs to the groups, so it is taken out
    // before the generator goes.
    generator->removeChild(horizon.get());
}

TEST_F(SkyRender, WithoutACameraTheLayerIsSeenFromHeightZero)
{
    makeSky("overcast", 57.29578f);
    placeCamera(4000.0f);
    render();
    JMaterial2* layer = horizon->getFlatCloudMaterial();
    ASSERT_NE(layer, nullptr);
    // Reads the texture the last draw left in the shared material, so each check must follow the
    // draw it is about.
    const auto mainTex = [&] { return layer->getTextureParameters().at("mainTex").get()->getValue().GetInterfacePtr(); };
    const JHorizon::CWeather& w = *horizon->getWeather();
    EXPECT_EQ(mainTex(), w.flatTextureAbove->getValue().GetInterfacePtr()) << "from above";
    // With no current camera the height counts as 0, below the layer, so the choice must flip from
    // the picture above to the one below, drawn in a single pass.
    detail::setCurrentCamera(nullptr, CMatrix::identity());
    getRenderStats() = CRenderStats();
    horizon->draw();
    endScene();
    EXPECT_EQ(mainTex(), w.flatTexture->getValue().GetInterfacePtr()) << "from below";
    EXPECT_EQ(getRenderStats().transparentPrimitives, 496);
    // The sky at infinity needs the camera's projection: nothing is drawn.
    getRenderStats() = CRenderStats();
    horizon->drawSky();
    EXPECT_EQ(getRenderStats().drawCalls, 0);
}

TEST_F(SkyRender, PuffsWrapRoundTheCameraAndFadeWithDistance)
{
    makeSky("broken1", 57.29578f);
    // r = 500, cell 512, window 2^(shift + 5) cells, H half its side.
    for (const float x : {0.0f, 1.0e6f, -3.3e5f}) {
        SCOPED_TRACE(x);
        holder = new JGroup(CMatrix::createRotationY(-pi / 2) * CMatrix::createTranslation(D3DVECTOR{x, 2750.0f, 0.0f}));
        sky = new JCamera(pi / 2, 1.0f, 100000.0f);
        holder->insertChildAt(sky.get(), 0);
        render();
        const JHorizon::CWeather& w = *horizon->getWeather();
        // Half the window: with a shift of 0 it has 32 cells, so 16 * 512 = 8192.
        const float half = std::ldexp(512.0f, w.metaballDensityShift + 4);
        const float r = 500.0f;
        // Puffs are gone before the window's edge and before the far plane, whichever is nearer.
        // For half = 8192 that is 8192 - 500 = 7692, well short of 100000 - 1000.
        const float fadeEnd = std::min(half - r, 100000.0f - 2 * r);
        int drawn = 0;
        for (const JHorizon::CloudPuff& puff : horizon->getCloudPuffs()) {
            const float px = puff.drawing[0], py = puff.drawing[1], pz = puff.drawing[2];
            // One cell of slack, as a puff may stand anywhere within its cell.
            EXPECT_LE(std::fabs(px - x), half + 512.0f);
            EXPECT_LE(std::fabs(pz), half + 512.0f);
            EXPECT_EQ(py, puff.y);
            const float d = std::sqrt((px - x) * (px - x) + (py - 2750) * (py - 2750) + pz * pz);
            // The allowance grows with distance to cover float rounding: about 0.1 at 10000.
            EXPECT_NEAR(puff.drawing[3], d, d * 1e-5f + 1e-3f);
            // Near the camera v rises from 0 at distance 500 to 1 at 1500, which keeps a puff from
            // filling the view. Beyond that the far fade rules: full until 250 before fadeEnd,
            // then down to 0 at fadeEnd.
            const float v = d / (2 * r) - 0.5f;
            const float f = v <= 1 ? std::max(v, 0.0f) : std::clamp(2 * (fadeEnd - d) / r, 0.0f, 1.0f);
            EXPECT_NEAR(puff.drawing[4], f, 1e-4f);
            drawn += puff.drawing[4] > 0.01f ? 1 : 0;
        }
        EXPECT_GT(drawn, 0);
        // A puff is a quad of two triangles and is drawn only when its opacity is above 0.01, the
        // same limit as in the count above.
        EXPECT_EQ(getRenderStats().transparentPrimitives, 2 * 496 + 2 * drawn);
    }
}

TEST_F(SkyRender, TheUpdateWritesTheDiscTheLayerColourAndTheMoon)
{
    makeSky("overcast", 57.29578f);
    horizon->ensureValid();
    horizon->setMoonAngle(2.9670596f);
    // Copies the vertices out, so that the state before an update can be compared with the state
    // after it.
    const auto read = [](IDirect3DVertexBuffer9* buffer) {
        D3DVERTEXBUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        const auto* v = static_cast<const JHorizon::CSkyVertex*>(data);
        std::vector<JHorizon::CSkyVertex> out(v, v + desc.Size / sizeof(JHorizon::CSkyVertex));
        buffer->Unlock();
        return out;
    };
    // Taken once before the loop: the dome and the layer's alphas are held against this copy, not
    // against the previous angle.
    const std::vector<JHorizon::CSkyVertex> built = read(horizon->getSkyVertices());
    for (const float a : {1.0f, -2.0f, 0.0f}) {
        SCOPED_TRACE(a);
        horizon->setSunAngle(a);
        horizon->updateTimeOfDay();
        const CTimeOfDay& s = horizon->getTimeOfDay();
        const std::vector<JHorizon::CSkyVertex> sky = read(horizon->getSkyVertices());
        // The disc round minus the light direction, 100 away.
        const float r = 100 * std::sin(s.blendedSunSize + 0.034906585f);
        float cx = 0, cy = 0, cz = 0;
        // Vertices 87 to 90 are the disc. The dome's 18 + 18 + 51 = 87 come before it and the
        // layer's 273, 91 to 363, after it.
        for (int i = 87; i < 91; ++i) {
            cx += sky[i].x / 4;
            cy += sky[i].y / 4;
            cz += sky[i].z / 4;
            EXPECT_NEAR(std::hypot(sky[i].x, sky[i].y, sky[i].z), std::sqrt(100 * 100 + 2 * r * r), 0.01f);
        }
        // For a = 1 the centre is at (-84.1, 54.0); for a = -2 it is at (90.9, -41.6), on the
        // other side and below the horizon.
        EXPECT_NEAR(cx, -100 * std::sin(a), 1e-3f);
        EXPECT_NEAR(cy, 100 * std::cos(a), 1e-3f);
        EXPECT_NEAR(cz, 0.0f, 1e-3f);
        // The layer's colour, its rim alphas kept; the dome untouched.
        const CPixel cloud = toPixel(s.blendedCloudColor);
        for (int i : {91, 92, 200, 363}) {
            // The alpha in the top byte shapes the layer's rim, so an update may replace only the
            // lower three bytes.
            EXPECT_EQ(sky[i].colour >> 24, built[i].colour >> 24) << i;
            EXPECT_EQ(sky[i].colour & 0xFFFFFF, D3DCOLOR(cloud.r << 16 | cloud.g << 8 | cloud.b)) << i;
        }
        for (int i : {0, 50, 51, 69, 86})
            EXPECT_EQ(std::memcmp(&sky[i], &built[i], sizeof(JHorizon::CSkyVertex)), 0) << i;
        // The moon at 170 degrees, turned half round: 10 degrees below +x
        // before the mirror of its drawing.
        const std::vector<JHorizon::CSkyVertex> moon = read(horizon->getQuadVertices());
        float mx = 0, my = 0;
        for (const JHorizon::CSkyVertex& v : moon) {
            mx += v.x / 4;
            my += v.y / 4;
            EXPECT_EQ(v.colour, s.moonColour);
        }
        // The centre is (98.5, -17.4) for each of the three sun angles: the sun's movement must
        // not shift the moon.
        EXPECT_NEAR(mx, 100 * std::cos(10 * pi / 180), 1e-3f);
        EXPECT_NEAR(my, -100 * std::sin(10 * pi / 180), 1e-3f);
    }
}
