// The horizon without a device: the weather reader over the test weathers,
// its errors, weather selection, validation (materials, cloud puffs, rain
// drops), the value slots and the render routing.
#include "world/HorizonFixture.h"

#include "engine/core/scene/Group.h"
#include "engine/core/text/FormatString.h"
#include "support/ErrorMessage.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

using namespace Brak;
using horizontest::HorizonFiles;
using CWeather = JHorizon::CWeather;

namespace {

// About 1 / 255. The weather file gives colours from 0 to 255, and the reader stores them from 0
// to 1.
constexpr float scale = 0.003921569f;

// The HorizonFiles base is constructed before the horizon member and destroyed after it. The
// weather file and images are therefore mounted for as long as the horizon exists.
class Horizon : public ::testing::Test, public HorizonFiles {
protected:
    void TearDown() override { resetRenderCore(); }

    // The weathers of the test file, read through a selection.
    const JHorizon::CWeatherMap& readWeathers()
    {
        // Selecting a weather is what loads the file, so the map is filled only after this call.
        // "full" is also the current weather from then on.
        horizon->setWeather("full");
        return horizon->getWeathers();
    }

    CRefPtr<JHorizon> horizon = makeHorizon();
};

// Takes the numbers as the file writes them and scales them here. The comparison allows for float
// rounding in the product, and only x, y and z are looked at.
void expectColour(const CWeather::Colour& c, float r, float g, float b, const std::string& what)
{
    EXPECT_FLOAT_EQ(c.x, r * scale) << what;
    EXPECT_FLOAT_EQ(c.y, g * scale) << what;
    EXPECT_FLOAT_EQ(c.z, b * scale) << what;
}

// Field by field, texture values by identity.
void expectSameWeather(const CWeather& a, const CWeather& b, const std::string& what)
{
    // Equality is exact, since an inherited field is a copy and not a new calculation. A field
    // added to CWeather has to be added here too, or the "copy" and "plain" cases will not notice
    // it.
    EXPECT_EQ(a.starDimming, b.starDimming) << what;
    EXPECT_EQ(a.fogDensity, b.fogDensity) << what;
    EXPECT_EQ(a.hazeGradientPower, b.hazeGradientPower) << what;
    EXPECT_EQ(a.sunGradientPower, b.sunGradientPower) << what;
    EXPECT_EQ(a.sunHazeGradientPower, b.sunHazeGradientPower) << what;
    EXPECT_EQ(a.flatCloudColor, b.flatCloudColor) << what;
    EXPECT_EQ(a.particleCloudColor, b.particleCloudColor) << what;
    EXPECT_EQ(a.cloudColor, b.cloudColor) << what;
    EXPECT_EQ(a.hazeColor, b.hazeColor) << what;
    EXPECT_EQ(a.skyColor, b.skyColor) << what;
    EXPECT_EQ(a.sunColor, b.sunColor) << what;
    EXPECT_EQ(a.sunDiskColor, b.sunDiskColor) << what;
    EXPECT_EQ(a.sunSize, b.sunSize) << what;
    EXPECT_EQ(a.ambientLightColor, b.ambientLightColor) << what;
    EXPECT_EQ(a.sunLightColor, b.sunLightColor) << what;
    EXPECT_EQ(a.flatTexture.get(), b.flatTexture.get()) << what;
    EXPECT_EQ(a.flatScale, b.flatScale) << what;
    EXPECT_EQ(a.flatTextureAbove.get(), b.flatTextureAbove.get()) << what;
    EXPECT_EQ(a.metaballTexture.get(), b.metaballTexture.get()) << what;
    EXPECT_EQ(a.textureVariants, b.textureVariants) << what;
    EXPECT_EQ(a.metaballRadius, b.metaballRadius) << what;
    EXPECT_EQ(a.metaballDensityShift, b.metaballDensityShift) << what;
    EXPECT_EQ(a.rainTexture.get(), b.rainTexture.get()) << what;
    EXPECT_EQ(a.rainDensity, b.rainDensity) << what;
    EXPECT_EQ(a.rainDropSize, b.rainDropSize) << what;
    EXPECT_EQ(a.rainColor, b.rainColor) << what;
    EXPECT_EQ(a.rainSpeed, b.rainSpeed) << what;
    EXPECT_EQ(a.rainBlurTimeMs, b.rainBlurTimeMs) << what;
}

// A context that records what the horizon hands it, and light scopes that
// record their entries, into one log.
struct CLog {
    // The context and the light scope write into the same list, so a test can check the order
    // between batches and light calls and not just their number.
    std::vector<std::string> entries;
};

class CRecordingContext : public IRenderContext {
public:
    CRecordingContext(CLog& log, bool sorting) : log(log), sorting(sorting) {}
    void addBatch(const CVector3<float>& position, COrderedBatch& batch) override
    {
        // The key is the squared distance from the origin: a batch placed 3000 units away is
        // logged as "batch 9000000", and one at the origin as "batch 0".
        batch.sortKey = position.getLengthSquared();
        log.entries.push_back(formatString("batch %.0f", batch.sortKey));
        // The pointers are not counted references, so they may be used only while the horizon that
        // handed them in lives.
        batches.push_back(&batch);
    }
    bool sorts() const override { return sorting; }
    CLog& log;
    bool sorting;
    std::vector<COrderedBatch*> batches;
};

class CRecordingScope : public ILightScope {
public:
    explicit CRecordingScope(CLog& log) : log(log) {}
    void pushEffectLights(JNode&) override { log.entries.push_back("enter"); }
    void popEffectLights(JNode&) override { log.entries.push_back("leave"); }
    void enableDeviceLights(JNode&) override { log.entries.push_back("device on"); }
    void disableDeviceLights(JNode&) override { log.entries.push_back("device off"); }
    CLog& log;
};

// The puffs that validation makes, replayed from the same seed with the
// same float operations.
std::vector<JHorizon::CloudPuff> replayPuffs(std::uint32_t seed, float cell, float area, float count, int shift,
    std::int32_t variantsU, std::int32_t variantsV)
{
    // The order of the random calls is part of the result. Each grid point takes one number to
    // decide whether it is kept, and a kept point takes three more, for the height and the two
    // variants. One call more or less would shift all puffs after it.
    Brak::srand(seed);
    std::vector<JHorizon::CloudPuff> out;
    const float step = area / count;
    // Shift 0 gives mask 0 and keeps every grid point. Shift 1 gives mask 3 and keeps about one in
    // four, and shift 2 gives mask 15 and keeps about one in sixteen.
    const int mask = (1 << (2 * shift)) - 1;
    // The position grows by repeated addition, with z outside and x inside. Multiplying an index
    // by the step would round differently, and swapping the loops would hand the random numbers to
    // other points, so the exact comparison would fail.
    for (float z = 0; z < area; z += step) {
        for (float x = 0; x < area; x += step) {
            if ((Brak::rand() & mask) != 0)
                continue;
            JHorizon::CloudPuff p;
            // The random number is mapped to -1..1, so heights lie between 2500 and 3000.
            p.y = 2750.0f + 250.0f * (2.0f * float(Brak::rand()) / 32767.0f - 1.0f);
            // Subtracting almost a half and rounding to nearest gives the cell that holds the
            // point. For x = 200 and cells of 128, 1.5625 - 0.5 is about 1.06, so the column is 1
            // and the remainder x is 72.
            p.column = int(std::nearbyint(x / cell - 0.49999988f));
            p.row = int(std::nearbyint(z / cell - 0.49999988f));
            p.x = x - float(p.column) * cell;
            p.z = z - float(p.row) * cell;
            p.u = Brak::rand() % variantsU;
            p.v = Brak::rand() % variantsV;
            out.push_back(p);
        }
    }
    return out;
}

} // namespace

TEST_F(Horizon, WeatherReaderTable)
{
    const JHorizon::CWeatherMap& map = readWeathers();
    // Ten weathers have a check in the table below and eight more test the density shift. "twice"
    // has two sections in the file but counts once, because the second is read into the same
    // entry.
    ASSERT_EQ(map.size(), 18u);
    const CWeather& full = map.at("full");

    struct Case {
        const char* name;
        std::function<void(const CWeather&)> check;
    };
    const Case cases[] = {
        {"full",
            [](const CWeather& w) {
                EXPECT_EQ(w.starDimming, 2.0f);
                EXPECT_EQ(w.hazeGradientPower, 1.5f);
                EXPECT_EQ(w.fogDensity, 0.0002f);
                EXPECT_EQ(w.sunGradientPower, 3.0f);
                EXPECT_EQ(w.sunHazeGradientPower, 4.0f);
                expectColour(w.flatCloudColor, 255, 0, 51, "flatI");
                expectColour(w.particleCloudColor, 0, 255, 102, "particleI braced");
                // Day, Sunset and Night in their own entries.
                expectColour(w.hazeColor[0], 255, 255, 255, "hazeI day");
                expectColour(w.skyColor[0], 51, 102, 153, "skyI day");
                expectColour(w.sunColor[1], 255, 100, 0, "sunI sunset");
                expectColour(w.cloudColor[0], 200, 200, 200, "cloudsI day");
                expectColour(w.cloudColor[1], 255, 150, 50, "cloudsI sunset");
                expectColour(w.cloudColor[2], 20, 20, 40, "cloudsI night");
                expectColour(w.ambientLightColor[2], 5, 5, 20, "ambientI night");
                expectColour(w.sunLightColor[1], 255, 128, 64, "light sunI sunset");
                expectColour(w.sunDiskColor[0], 255, 250, 240, "diskI day");
                // The file gives the sun's size in degrees and the reader stores radians. Day,
                // Sunset and Night hold 10, 20 and 30 degrees.
                EXPECT_FLOAT_EQ(w.sunSize[0], 0.17453292f);
                EXPECT_FLOAT_EQ(w.sunSize[1], 20 * 0.017453292f);
                EXPECT_FLOAT_EQ(w.sunSize[2], 30 * 0.017453292f);
                EXPECT_EQ(w.rainBlurTimeMs, 80);
                EXPECT_EQ(w.rainDensity, 0.001f);
                EXPECT_EQ(w.rainDropSize, 0.1f);
                EXPECT_FLOAT_EQ(w.rainColor.w, 102 * scale);
                EXPECT_FLOAT_EQ(w.rainColor.x, 255 * scale);
                EXPECT_EQ(w.rainSpeed, CVector3<float>(0, -10, 0));
                EXPECT_NE(w.rainTexture, nullptr);
                EXPECT_NE(w.flatTexture, nullptr);
                EXPECT_EQ(w.flatScale, 0.5f);
                EXPECT_NE(w.flatTextureAbove, nullptr);
                EXPECT_NE(w.metaballTexture, nullptr);
                EXPECT_NE(w.flatTexture.get(), w.flatTextureAbove.get());
                EXPECT_EQ(w.textureVariants, (std::array<std::int32_t, 2>{4, 2}));
                EXPECT_EQ(w.metaballRadius, (std::array<float, 2>{48, 100}));
                EXPECT_EQ(w.metaballDensityShift, 1);
            }},
        {"copy", [&full](const CWeather& w) { expectSameWeather(w, full, "copy"); }},
        {"emptyRain",
            [&full](const CWeather& w) {
                // A rain section that gives no blur time sets 50 and does not keep the inherited
                // 80, while the density it leaves out is inherited. The "noRain" case shows the
                // other side: without a rain section, the 80 stays.
                EXPECT_EQ(w.rainBlurTimeMs, 50);
                EXPECT_EQ(w.rainDensity, full.rainDensity);
            }},
        {"noBlur",
            [](const CWeather& w) {
                EXPECT_EQ(w.rainBlurTimeMs, 50) << "over the inherited 80";
                EXPECT_EQ(w.rainDensity, 0.002f);
            }},
        {"noRain",
            [](const CWeather& w) {
                EXPECT_EQ(w.rainBlurTimeMs, 80) << "inherited";
                EXPECT_EQ(w.fogDensity, 0.5f);
            }},
        {"sunsetOnly",
            [&full](const CWeather& w) {
                expectColour(w.cloudColor[1], 51, 51, 51, "given");
                EXPECT_EQ(w.cloudColor[0], full.cloudColor[0]) << "Day inherited";
                EXPECT_EQ(w.cloudColor[2], full.cloudColor[2]) << "Night inherited";
                EXPECT_EQ(w.hazeColor[1], full.hazeColor[1]) << "entries not given stay";
            }},
        {"MIXED case",
            [&full](const CWeather& w) {
                EXPECT_EQ(w.fogDensity, 0.25f);
                EXPECT_EQ(w.rainBlurTimeMs, 32) << "hexadecimal";
                EXPECT_EQ(w.textureVariants, (std::array<std::int32_t, 2>{-3, 8})) << "sign and octal";
                EXPECT_EQ(w.flatTexture.get(), full.flatTexture.get());
            }},
        {"twice",
            [](const CWeather& w) {
                // A second section of the same name is read over the first: values it gives
                // replace the old ones, and the rest stay.
                EXPECT_EQ(w.fogDensity, 0.3f) << "the second section";
                EXPECT_EQ(w.flatScale, 2.0f) << "kept from the first";
            }},
        {"plain",
            [](const CWeather& w) {
                // A weather read without values equals a default CWeather in the compared fields,
                // except for the star dimming, which starts at 2.
                CWeather zero;
                zero.starDimming = 2.0f;
                expectSameWeather(w, zero, "plain");
            }},
        {"self",
            [](const CWeather& w) {
                EXPECT_EQ(w.fogDensity, 0.7f);
                EXPECT_EQ(w.flatScale, 5.0f) << "based on its first reading";
                EXPECT_EQ(w.starDimming, 2.0f);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto it = map.find(c.name);
        ASSERT_NE(it, map.end());
        c.check(it->second);
    }

    // The density shift, read through the file: the exponent alone counts.
    const std::pair<const char*, int> shifts[] = {{"shift025", 1}, {"shiftMinus025", 1}, {"shift03", 0},
        {"shift01", 1}, {"shift001", 3}, {"shift4", 0}, {"shift0", 8}, {"shiftTiny", 8}};
    // A larger shift makes the clouds thinner: 0 keeps all grid points and 1 about a quarter of
    // them. The table covers the range from 0 to 8.
    for (const auto& [name, shift] : shifts)
        EXPECT_EQ(map.at(name).metaballDensityShift, shift) << name;
    // Densities no file gives now.
    EXPECT_EQ(JHorizon::densityShift(NAN), 0);
    // The function is called directly here because the reader refuses numbers that are not finite,
    // so no weather file could bring these values to it.
    EXPECT_EQ(JHorizon::densityShift(INFINITY), 0);
}

TEST_F(Horizon, ReaderErrorsNameTheFileAndStopReading)
{
    struct Case {
        const char* text;
        const char* message;
        std::size_t weathersAfter; // in the map once the error is raised
    };
    // A weather enters the map before its body is read, so the one that fails is counted too: "a {
    // fogDensity x }" leaves one entry. In "a { } } b { }" reading stops before b, which also
    // leaves one. A weather may not be based on itself at its first reading, though a second
    // section of the same name may build on the first.
    const Case cases[] = {
        {"a { fogDensity 1 hazeGradientPower 2 }", "Attempt to leave section before all data is read", 1},
        {"a { } b { colour 1 2 3 }", "Attempt to leave section before all data is read", 2},
        {"a { rain { density 1 blurTimeMS 2 } }", "Attempt to leave section before all data is read", 1},
        {"a { textureVariants 4 x }", "Long expected", 1},
        {"a { textureVariants 2147483648 1 }", "Long expected", 1},
        {"a { rain { blurTimeMS 99999999999 } }", "Integer out of range", 1},
        {"a { fogDensity x }", "Float expected", 1},
        // Floats are finite; a density is within 0..1, sizes at least 0.
        {"a { metaballDensity nan }", "Value of \"metaballDensity\" out of range", 1},
        {"a { flatScale inf }", "Value of \"flatScale\" out of range", 1},
        {"a { Day { sun { size 1e39 } } }", "Value of \"size\" out of range", 1},
        {"a { fogDensity -1 }", "Value of \"fogDensity\" out of range", 1},
        {"a { fogDensity 1.5 }", "Value of \"fogDensity\" out of range", 1},
        {"a { rain { density -0.1 } }", "Value of \"density\" out of range", 1},
        {"a { rain { dropSize nan } }", "Value of \"dropSize\" out of range", 1},
        {"a fogDensity", "Section is expected", 1},
        {"a { } } b { }", "Unmatched }", 1},
        {"a { } b { basedOn nothing }", "No such weather - \"nothing\" to base on", 2},
        {"a { basedOn a }", "No such weather - \"a\" to base on", 1},
        {"a { } b { basedOn b }", "No such weather - \"b\" to base on", 2},
        {"a { flatTexture \"missing.tga\" }", "Can not open resource file", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The running number gives each case a file of its own, so no case can be served the text
        // of another.
        const std::string name = formatString("sky/error%d.txt", n++);
        dir.write(name, c.text);
        CRefPtr<JMappedMemory> file;
        openResourceFile(file, name, nullptr);
        CStructuredDataText reader(file.get());
        // A fresh horizon has an empty map, which makes the count at the end belong to this case
        // alone. The reader is passed in directly, without selecting a weather.
        CRefPtr<JHorizon> h = makeHorizon();
        std::string error;
        try {
            // The second argument is the folder that texture names are relative to, which is why
            // the missing image is reported as "sky/missing.tga".
            h->loadWeathers(reader, "sky");
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        const std::string message = c.message;
        if (message.find("Can not open") != std::string::npos) {
            EXPECT_NE(error.find("sky/missing.tga"), std::string::npos) << "the loader's error names the image";
        }
        EXPECT_EQ(error.rfind(formatString("File \"%s\", line 1, column ", file->getName().c_str()), 0), 0u) << error;
        EXPECT_EQ(h->getWeathers().size(), c.weathersAfter) << "weathers read before stay";
    }
}

// Each number has a ceiling far above any real sky that keeps what the sky
// makes of it finite: the ceiling loads, a little more is refused at the
// value. Powers and sizes start at 0, other numbers are bounded both ways.
TEST_F(Horizon, EachNumberHasACeilingThatKeepsTheSkyFinite)
{
    using Weather = const CWeather&;
    const struct {
        const char* text; // the body of weather "a", %s for the value
        const char* key;
        const char* value;
        // The value after the reader's conversion: 4080 / 255 = 16 for a colour, 180 degrees
        // become about 3.14159 radians, and a metaball density is checked through the shift made
        // from it.
        float stored;
        // Just past the limit, or 3.4e38, which a float can still hold. That one has to be refused
        // by the ceiling, because it does not overflow to infinity.
        const char* over;
        // Picks the stored number out of the weather. Index 0 is Day, 1 Sunset and 2 Night,
        // matching the section used in the text.
        std::function<float(Weather)> field;
    } cases[] = {
        {"hazeGradientPower %s", "hazeGradientPower", "1000", 1000.0f, "1000.1",
            [](Weather w) { return w.hazeGradientPower; }},
        {"hazeGradientPower %s", "hazeGradientPower", "0", 0.0f, "-0.001", [](Weather w) { return w.hazeGradientPower; }},
        {"sunGradientPower %s", "sunGradientPower", "1000", 1000.0f, "1000.1",
            [](Weather w) { return w.sunGradientPower; }},
        {"sunHazeGradientPower %s", "sunHazeGradientPower", "0", 0.0f, "-0.001",
            [](Weather w) { return w.sunHazeGradientPower; }},
        {"Day { atmosphere { hazeI 0 %s 0 } }", "hazeI", "4080", 16.0f, "4081",
            [](Weather w) { return w.hazeColor[0].y; }},
        {"Night { light { sunI %s 0 0 } }", "sunI", "-4080", -16.0f, "-4081",
            [](Weather w) { return w.sunLightColor[2].x; }},
        {"cloudsColor { flatI { 0 0 %s } }", "flatI", "4080", 16.0f, "4081", [](Weather w) { return w.flatCloudColor.z; }},
        {"Day { sun { size %s } }", "size", "180", 180.0f * 0.017453292f, "180.01", [](Weather w) { return w.sunSize[0]; }},
        {"Sunset { sun { size %s } }", "size", "0", 0.0f, "-0.01", [](Weather w) { return w.sunSize[1]; }},
        {"rain { density %s }", "density", "1000000", 1e6f, "3.4e38", [](Weather w) { return w.rainDensity; }},
        {"rain { density %s }", "density", "1000000", 1e6f, "1000100", [](Weather w) { return w.rainDensity; }},
        {"rain { dropSize %s }", "dropSize", "1000000", 1e6f, "1000100", [](Weather w) { return w.rainDropSize; }},
        {"rain { colorI 0 0 0 %s }", "colorI", "4080", 16.0f, "4081", [](Weather w) { return w.rainColor.w; }},
        {"rain { speed { 0 %s 0 } }", "speed", "-100000", -1e5f, "-100010", [](Weather w) { return w.rainSpeed.y; }},
        {"flatScale %s", "flatScale", "-1000000", -1e6f, "-1000100", [](Weather w) { return w.flatScale; }},
        {"metaballRadius 1 %s", "metaballRadius", "1000000", 1e6f, "1000100",
            [](Weather w) { return w.metaballRadius[1]; }},
        {"metaballDensity %s", "metaballDensity", "1000000", 0.0f, "3.4e38",
            [](Weather w) { return float(w.metaballDensityShift); }},
        {"metaballDensity %s", "metaballDensity", "-1000000", 0.0f, "-1000100",
            [](Weather w) { return float(w.metaballDensityShift); }},
    };
    int n = 0;
    // The error of reading weather "a" of body into h, or "".
    const auto read = [&](const std::string& body, CRefPtr<JHorizon>& h) {
        const std::string name = formatString("sky/ceiling%d.txt", n++);
        // The same wrapping is rebuilt for the expected place further down, so the two must agree
        // to the character or the column in the message will differ.
        dir.write(name, "a { " + body + " }");
        CRefPtr<JMappedMemory> file;
        openResourceFile(file, name, nullptr);
        CStructuredDataText reader(file.get());
        // The new horizon goes back through the parameter, so after an empty result the caller can
        // look up weather "a" in it.
        h = makeHorizon();
        try {
            h->loadWeathers(reader, "sky");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    for (const auto& c : cases) {
        const std::string over = formatString(c.text, c.over);
        SCOPED_TRACE(over);
        CRefPtr<JHorizon> h;
        // This must stop the test on failure, since the next line looks up "a" in the map that was
        // just read.
        ASSERT_EQ(read(formatString(c.text, c.value), h), "");
        EXPECT_FLOAT_EQ(c.field(h->getWeathers().at("a")), c.stored);
        // The refused value is read into another new horizon. Its message must give the place just
        // past that value as well as the key, so an error raised later, at the end of the section,
        // would not pass.
        EXPECT_EQ(testsupport::placeAndMessage(read(over, h)),
            testsupport::placePast("a { " + over + " }", c.over) + " - Value of \"" + c.key + "\" out of range");
    }
}

TEST_F(Horizon, SelectionLooksUpFirstMarksOnceAndCopies)
{
    // "copy" takes its fog density from "full", so 0.0002 shows that the name was found in spite
    // of its capitals.
    horizon->setWeather("COPY");
    EXPECT_EQ(horizon->getWeather()->fogDensity, 0.0002f) << "names in any case";

    // The horizon has to be valid before the failing call. Only then does a mark that is still
    // clear prove that the name is looked up before anything is changed.
    horizon->ensureValid();
    ASSERT_FALSE(horizon->isInvalid());
    try {
        horizon->setWeather("x");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such weather - \"x\" to set");
    }
    EXPECT_FALSE(horizon->isInvalid()) << "nothing changes for an unknown name";
    EXPECT_EQ(horizon->getWeather()->fogDensity, 0.0002f);

    horizon->setWeather("noRain");
    EXPECT_TRUE(horizon->isInvalid());
    EXPECT_EQ(horizon->getWeather()->fogDensity, 0.5f);
    horizon->setWeather("twice");
    EXPECT_TRUE(horizon->isInvalid()) << "an invalid horizon stays so";

    // The current weather is a copy: an edit leaves the map's record alone.
    horizon->ensureValid();
    // Asking for the editable weather marks the horizon invalid, so a caller does not need to do
    // it after the change. The record in the map keeps 0.3, and selecting "twice" again copies it
    // back over the 9.
    horizon->editWeather()->fogDensity = 9.0f;
    EXPECT_TRUE(horizon->isInvalid());
    EXPECT_EQ(horizon->getWeathers().at("twice").fogDensity, 0.3f);
    horizon->setWeather("twice");
    EXPECT_EQ(horizon->getWeather()->fogDensity, 0.3f);
}

TEST_F(Horizon, ValidationBuildsTheSkyMaterialsAndCloudsOfTheWeather)
{
    // The same horizon goes from the weather with clouds and rain to the one without. The second
    // round therefore also shows that nothing of the first is left over.
    for (const char* weather : {"full", "plain"}) {
        SCOPED_TRACE(weather);
        const bool clouds = std::string(weather) == "full";
        horizon->setWeather(weather);
        horizon->ensureValid();
        JMaterial2* sky[] = {horizon->getDomeBandMaterial(), horizon->getZenithCapMaterial(),
            horizon->getNadirMaterial(), horizon->getSunMaterial(), horizon->getMoonMaterial(),
            horizon->getStarMaterial()};
        // Listed in the order of the array above: dome band, zenith cap and nadir use mode 0, the
        // sun mode 2, and the moon and stars mode 1.
        const std::uint32_t blends[] = {0, 0, 0, 2, 1, 1};
        for (int i = 0; i < 6; ++i) {
            ASSERT_NE(sky[i], nullptr) << i;
            EXPECT_EQ(sky[i]->getEffect(), sky[0]->getEffect()) << "one effect, " << i;
            EXPECT_EQ(sky[i]->getModeWord(JMaterial2::CullMode), std::uint32_t(D3DCULL_NONE)) << i;
            EXPECT_EQ(sky[i]->getModeWord(JMaterial2::BlendMode), blends[i]) << i;
            const auto& maps = sky[i]->getTextureMaps();
            if (i == 5) {
                EXPECT_TRUE(maps.empty()) << "stars have no texture";
                continue;
            }
            ASSERT_EQ(maps.count("mainMap"), 1u) << i;
            const JModelTextureMap& map = *maps.at("mainMap");
            // In Direct3D 9, filter 2 is linear and 1 is point. The sky maps are linear between
            // mip levels too, while the puffs further down take a single level.
            EXPECT_EQ(map.getMagFilter(), 2u);
            EXPECT_EQ(map.getMinFilter(), 2u);
            EXPECT_EQ(map.getMipFilter(), 2u);
        }
        // The material shares the moon value given at construction and does not copy it, so a
        // texture that the value gets later reaches the material as well.
        EXPECT_EQ(horizon->getMoonMaterial()->getTextureMaps().at("mainMap")->getTextureSlot().get(),
            horizon->getMoonTextureComponent());

        EXPECT_EQ(horizon->getFlatCloudMaterial() != nullptr, clouds);
        EXPECT_EQ(horizon->getVerticalFadeFactor() != nullptr, clouds);
        EXPECT_EQ(horizon->getXformToCamera() != nullptr, clouds);
        EXPECT_EQ(horizon->getTextureXForm0() != nullptr, clouds);
        EXPECT_EQ(horizon->getPuffMaterial() != nullptr, clouds);
        EXPECT_EQ(horizon->getCloudPuffs().empty(), !clouds);
        EXPECT_EQ(horizon->getRainMaterial() != nullptr, clouds);
        // The number of drops is fixed at 6000 when it rains. The density does not change it but
        // sets the size of the cube that the drops are spread over, as the streak test shows.
        EXPECT_EQ(horizon->getRainDrops().size(), clouds ? 6000u : 0u);
        if (clouds) {
            JMaterial2& flat = *horizon->getFlatCloudMaterial();
            EXPECT_EQ(flat.getModeWord(JMaterial2::BlendMode), 1u);
            EXPECT_EQ(flat.getTextureParameters().count("mainTex"), 1u);
            EXPECT_EQ(flat.getVectorParameters().count("ambientAndDiffuse"), 1u);
            EXPECT_TRUE(flat.getGouraudLightingSlot().isEmpty());
            EXPECT_EQ(horizon->getVerticalFadeFactor()->getName(), "verticalFadeFactor");
            const JModelTextureMap& puffs = *horizon->getPuffMaterial()->getTextureMaps().at("mainMap");
            EXPECT_EQ(puffs.getTextureSlot().get(), horizon->getWeather()->metaballTexture.get());
            EXPECT_EQ(puffs.getMipFilter(), 1u) << "point";
            JMaterial2& rain = *horizon->getRainMaterial();
            EXPECT_EQ(rain.getTextureParameters().at("tex").get(), horizon->getWeather()->rainTexture.get());
            EXPECT_EQ(rain.getVectorParameters().at("color").get()->getValue(), horizon->getWeather()->rainColor);
            // A drop is stored as a place within a unit cube. Scaling to world size and wrapping
            // around the eye happen only when the streaks are written.
            for (const CVector3<float>& d : horizon->getRainDrops())
                for (float c : {d.x, d.y, d.z})
                    ASSERT_TRUE(c >= 0.0f && c <= 1.0f) << c;
        }
        // Invalidation returns to the constructed state.
        horizon->markChanged();
        EXPECT_EQ(horizon->getSunMaterial(), nullptr);
        EXPECT_EQ(horizon->getRainMaterial(), nullptr);
        EXPECT_TRUE(horizon->getCloudPuffs().empty());
        EXPECT_TRUE(horizon->getRainDrops().empty());
    }
}

TEST_F(Horizon, RainOnlyWithATextureAndAPositiveDensity)
{
    horizon->setWeather("full");
    // The reader refuses a negative or NaN density, so these are set by hand. NaN compares false
    // with everything: a check for "greater than 0" turns it away, whereas one for "at most 0"
    // would let it through.
    for (float density : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        horizon->editWeather()->rainDensity = density;
        horizon->ensureValid();
        EXPECT_EQ(horizon->getRainMaterial(), nullptr) << density;
        EXPECT_TRUE(horizon->getRainDrops().empty()) << density;
    }
    horizon->editWeather()->rainDensity = 0.001f;
    // Now the density is positive and only the texture is missing, so the two conditions are
    // tested apart from each other.
    horizon->editWeather()->rainTexture = nullptr;
    horizon->ensureValid();
    EXPECT_EQ(horizon->getRainMaterial(), nullptr);
}

TEST_F(Horizon, PuffGridFiguresAndTheReplayedPuffs)
{
    struct Grid {
        float radius;
        int shift;
        int exponent;
        float cell, area, count;
    };
    // The cell is the smallest power of two not below the radius: 64 stays 64, while 65 and 100
    // give 128. In these rows the area is 32 cells a side at shift 0, 64 at shift 1 and 128 at
    // shift 2, so sparser clouds repeat over a larger area.
    for (const Grid g : {Grid{100, 1, 7, 128, 8192, 71}, Grid{64, 0, 6, 64, 2048, 28}, Grid{65, 2, 7, 128, 16384, 218}}) {
        const JHorizon::CPuffGrid grid = JHorizon::puffGrid(g.radius, g.shift);
        EXPECT_EQ(grid.exponent, g.exponent) << g.radius;
        EXPECT_EQ(grid.cellSize, g.cell) << g.radius;
        EXPECT_EQ(grid.areaSide, g.area) << g.radius;
        EXPECT_EQ(grid.count, g.count) << g.radius;
    }

    horizon->setWeather("full"); // radii 48 and 100, shift 1, variants 4 x 2
    // Seeded after the weather is loaded and right before validation, so that the puffs get the
    // first numbers of the sequence. Anything that drew a random number ahead of them during
    // validation would break the match with the replay.
    Brak::srand(7);
    horizon->ensureValid();
    // The larger radius, 100, decides the grid: cells of 128, an area of 8192 and 71 points a
    // side, as in the first row above. The rest are the weather's shift of 1 and its 4 x 2
    // variants.
    const std::vector<JHorizon::CloudPuff> expected = replayPuffs(7, 128, 8192, 71, 1, 4, 2);
    const std::vector<JHorizon::CloudPuff>& puffs = horizon->getCloudPuffs();
    ASSERT_EQ(puffs.size(), expected.size());
    // The grid has 71 * 71 = 5041 points and shift 1 keeps one in four, about 1260. The limits are
    // 1008 and 1680.
    EXPECT_GT(puffs.size(), 71u * 71u / 5) << "about a quarter of the grid";
    EXPECT_LT(puffs.size(), 71u * 71u / 3);
    for (std::size_t i = 0; i < puffs.size(); ++i) {
        const JHorizon::CloudPuff& p = puffs[i];
        const JHorizon::CloudPuff& e = expected[i];
        // Compared exactly and not within a tolerance, because the replay does the same float
        // operations in the same order.
        ASSERT_EQ(p.x, e.x) << i;
        ASSERT_EQ(p.y, e.y) << i;
        ASSERT_EQ(p.z, e.z) << i;
        ASSERT_EQ(p.column, e.column) << i;
        ASSERT_EQ(p.row, e.row) << i;
        ASSERT_EQ(p.u, e.u) << i;
        ASSERT_EQ(p.v, e.v) << i;
        ASSERT_TRUE(p.y >= 2500.0f && p.y <= 3000.0f) << p.y;
        ASSERT_TRUE(p.u >= 0 && p.u < 4 && p.v >= 0 && p.v < 2);
        // In the cell, or a hair below zero when a point sits just below a
        // cell edge and rounds into the next cell.
        ASSERT_TRUE(p.x > -1e-3f && p.x < 128.0f) << p.x;
        ASSERT_TRUE(p.z > -1e-3f && p.z < 128.0f) << p.z;
    }
}

TEST_F(Horizon, ACellEdgeRoundsHalfToEven)
{
    // Just below 128 the point takes the next cell and keeps a small
    // negative remainder; the exact edge starts its cell.
    const float below = std::nextafter(128.0f, 0.0f);
    // The subtracted number is slightly less than a half on purpose. Here the difference is still
    // just above 0.5 and rounds to 1. With exactly 0.5, the edge at 128 would give 0.5, which
    // rounds to the even 0 and puts the point in the cell before. At 127 the difference is about
    // 0.492, which stays in cell 0.
    EXPECT_EQ(std::nearbyint(below / 128.0f - 0.49999988f), 1.0f);
    EXPECT_LT(below - 128.0f, 0.0f);
    EXPECT_EQ(std::nearbyint(128.0f / 128.0f - 0.49999988f), 1.0f);
    EXPECT_EQ(std::nearbyint(127.0f / 128.0f - 0.49999988f), 0.0f);
}

TEST_F(Horizon, ValidationRefusesWeathersWhosePuffGridWouldNeverEnd)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::array<float, 2> radius;
        std::array<std::int32_t, 2> variants;
        const char* error; // null: validates
    };
    // The larger radius counts, and a NaN in second place is taken while one in first place is
    // passed over. 1e-45 is above zero yet refused, so being positive is not enough for so small a
    // number. Variants are used as divisors of a remainder: 0 has to be refused, but -3 works.
    const Case cases[] = {
        {{0, 0}, {4, 2}, "metaballRadius must be positive"},
        {{-5, -1}, {4, 2}, "metaballRadius must be positive"},
        {{1, nan}, {4, 2}, "metaballRadius must be positive"},
        {{inf, 1}, {4, 2}, "metaballRadius must be positive"},
        {{1e-45f, 0}, {4, 2}, "metaballRadius must be positive"},
        {{nan, 10}, {4, 2}, nullptr}, // the second is the larger
        {{48, 100}, {0, 2}, "textureVariants must not be 0"},
        {{48, 100}, {4, 0}, "textureVariants must not be 0"},
        {{48, 100}, {-3, 2}, nullptr},
    };
    horizon->setWeather("full");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius[0] << " " << c.radius[1] << " " << c.variants[0] << " "
                                        << c.variants[1]);
        CWeather* w = horizon->editWeather();
        // Each case sets both pairs, so nothing carries over from the case before, including the
        // ones that were refused.
        w->metaballRadius = c.radius;
        w->textureVariants = c.variants;
        // With the places cleared the error has no file and line in front of it, which allows the
        // exact comparison below.
        w->radiusPlace.clear(); // set here, not by the file
        w->variantsPlace.clear();
        w->metaballDensityShift = 8; // the largest grid
        std::string error;
        try {
            horizon->ensureValid();
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error ? c.error : "");
        // A refused weather leaves the horizon as constructed.
        EXPECT_EQ(horizon->isInvalid(), c.error != nullptr);
        EXPECT_EQ(horizon->getSunMaterial() == nullptr, c.error != nullptr);
    }
    // Without a metaball texture neither is looked at.
    horizon->editWeather()->metaballTexture = nullptr;
    // Both values would be refused if there were a texture, so passing shows that the checks
    // belong to building the puffs.
    horizon->editWeather()->metaballRadius = {0, 0};
    horizon->editWeather()->textureVariants = {0, 0};
    EXPECT_NO_THROW(horizon->ensureValid());
}

// Validation names the line that gave the refused value, through
// "basedOn" too; a name read before may base on its first reading.
TEST_F(Horizon, ValidationErrorsNameTheLineOfTheValue)
{
    dir.write("sky/weather.txt", "base { metaballTexture \"puffs.tga\"\n"
                                 "  textureVariants 0 2 metaballRadius 48 100 }\n"
                                 "copy { basedOn base }\n"
                                 "again { basedOn base textureVariants 4 2\n"
                                 "  metaballRadius 0 0 }\n"
                                 "twice { fogDensity 0.5 } twice { basedOn twice }\n"
                                 "bare { metaballTexture \"puffs.tga\" }\n");
    const std::pair<const char*, const char*> cases[] = {
        {"copy", "weather.txt\", line 2 - textureVariants must not be 0"},
        {"again", "weather.txt\", line 5 - metaballRadius must be positive"},
        {"bare", "weather.txt\", line 7 - metaballRadius must be positive"},
        {"twice", nullptr},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        // A new horizon for each case reads the file again and starts without a weather, so an
        // earlier refusal has no influence.
        CRefPtr<JHorizon> h = makeHorizon();
        std::string error;
        try {
            h->setWeather(name);
            h->ensureValid();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // "twice" has no metaball texture and must validate. Its 0.5 comes from the first section,
        // since the second gives only the base.
        if (!message) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(h->getWeather()->fogDensity, 0.5f);
            continue;
        }
        EXPECT_EQ(error.rfind("File \"", 0), 0u) << error;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

TEST_F(Horizon, ConstructionReadsTheStarsAndOwnsTheAngleValues)
{
    // The braces are optional around a star, and both ways of writing it end up as the same three
    // numbers.
    EXPECT_EQ(horizon->getStars(), (std::vector<std::array<float, 3>>{{10, 20, 3.5f}, {-5, 45, 1}}));
    EXPECT_TRUE(horizon->isMoonTextureConnected());
    EXPECT_FALSE(horizon->isSunAngleConnected());
    EXPECT_FALSE(horizon->isMoonAngleConnected());
    EXPECT_FALSE(horizon->isCloudOffsetConnected());
    EXPECT_EQ(*horizon->getSunAngle(), 0.0f);
    // Half a turn, so the moon starts opposite the sun, whose angle is 0.
    EXPECT_EQ(*horizon->getMoonAngle(), 3.1415927f);
    EXPECT_EQ(*horizon->getCloudOffset(), CVector3<float>());
    EXPECT_FALSE(horizon->isUpToDate());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(horizon.get()) % 16, 0u) << "allocated 16-byte aligned";

    CRefPtr<horizontest::MoonTexture> moon(new horizontest::MoonTexture(nullptr));
    // A word in place of a number, a braced star with two numbers instead of three, and a closing
    // brace that was never opened. Each must make the constructor throw.
    for (const char* text : {"1 2 x", "1 2 3 { 4 5 }", "1 2 3 } 4 5 6"}) {
        CStructuredDataText broken;
        broken.initFromText(text);
        EXPECT_THROW(JHorizon(moon.get(), broken), CStructuredDataText::exception) << text;
    }
}

TEST_F(Horizon, SlotsMarkTheHorizonAndTheSunAngleClearsTheUpToDateMark)
{
    horizon->setWeather("plain");
    horizon->ensureValid();
    // A dependent of the horizon's dependency part sees every change.
    CDependentObject light;
    light.addTo(*horizon);

    struct Step {
        const char* what;
        std::function<void()> act;
        bool invalidAfter;
        bool clearsMark;
    };
    CRefPtr<JValue<float>> outside(new JValue<float>(0.25f));
    // The steps build on each other: the third writes to the value connected in the second, and
    // the fourth disconnects it by setting an angle of the horizon's own. Swapping the value in
    // the slot makes the horizon invalid. Writing a new number to the value in place only clears
    // the up-to-date mark, and the moon angle does neither.
    const Step steps[] = {
        {"own sun angle set", [&] { horizon->setSunAngle(0.5f); }, false, true},
        {"sun angle connected", [&] { horizon->connectSunAngle(outside.get()); }, true, true},
        {"outside value written", [&] { outside->setValue(0.75f); }, false, true},
        {"connected sun angle set", [&] { horizon->setSunAngle(1.0f); }, true, true},
        {"own moon angle set", [&] { horizon->setMoonAngle(2.9670596f); }, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Three marks are put in order before each step: the horizon's own validation, its
        // up-to-date mark and the dependent's mark. What differs afterwards is then the work of
        // this step alone.
        horizon->ensureValid();
        horizon->setValid(true);
        light.setValid(true);
        s.act();
        EXPECT_EQ(horizon->isInvalid(), s.invalidAfter);
        EXPECT_EQ(horizon->isUpToDate(), !s.clearsMark);
        EXPECT_EQ(light.isValid(), !s.clearsMark) << "dependents hear of it";
    }
    EXPECT_FALSE(horizon->isSunAngleConnected());
    EXPECT_EQ(*horizon->getSunAngle(), 1.0f);
    EXPECT_EQ(*horizon->getMoonAngle(), 2.9670596f);
    EXPECT_EQ(outside->getValue(), 0.75f) << "a set never writes into an outside value";
    // The dependent is a local object, so it is taken off the horizon's list before it goes out of
    // scope.
    light.removeFrom(*horizon);
}

TEST_F(Horizon, RenderQueuesInASortingContextAndDrawsAtOnceOtherwise)
{
    CLog log;
    CRecordingScope scope(log);
    setLightScope(&scope);
    struct Case {
        const char* weather;
        bool sorting;
        std::vector<std::string> expected;
    };
    // The sky batch has the larger key, and the rain, at distance 0, follows it. "plain" has no
    // rain and so queues one batch. Outside a sorting context neither a batch nor a light call is
    // recorded.
    const Case cases[] = {
        {"full", true, {"enter", "batch 9000000", "batch 0", "leave"}},
        {"plain", true, {"enter", "batch 9000000", "leave"}},
        {"full", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.weather << (c.sorting ? " sorting" : " plain"));
        horizon->setWeather(c.weather);
        // Cleared after the weather is selected and right before the render, so that only calls
        // made by the render are compared.
        log.entries.clear();
        CRecordingContext context(log, c.sorting);
        horizon->render(true, context);
        EXPECT_EQ(log.entries, c.expected);
        if (c.expected.size() == 4) {
            // The cast converts to the batch base, whose address may differ from the horizon's
            // own. The horizon is its own sky batch, and the rain is a separate batch that points
            // back to it.
            EXPECT_EQ(context.batches[0], static_cast<IRenderContext::COrderedBatch*>(horizon.get()));
            EXPECT_EQ(context.batches[1], &horizon->getRainBatch());
            EXPECT_EQ(horizon->getRainBatch().getHorizon(), horizon.get());
        }
    }
    // The scope is a local object while the pointer to it is shared, so it has to be taken out
    // before the test ends.
    setLightScope(nullptr);
}

TEST_F(Horizon, ASegmentNeverHitsAndLeavesAnEarlierHit)
{
    CRefPtr<JNode> earlier(new JNode());
    CSegmentQuery& query = getSegmentQuery();
    // The query is shared by the tests, so a made-up hit is planted in it. The segment runs from y
    // = -10 to 30000, right through the cloud heights, and still must not touch it. The plain node
    // at the end clears the hit, which also keeps the shared query from pointing at a released
    // node.
    query.hitNode = earlier.get();
    query.hitPoint = CVector3<float>(1, 2, 3);
    horizon->setFlagBits(2, 0xFF, JNode::FlagAssign, JNode::FlagSelf);
    horizon->intersectSegment(CSegment{{0, -10, 0}, {0, 30000, 0}}, true);
    EXPECT_EQ(query.hitNode, earlier.get());
    EXPECT_EQ(query.hitPoint, CVector3<float>(1, 2, 3));
    // A plain node clears the hit.
    earlier->intersectSegment(CSegment{{0, -10, 0}, {0, 30000, 0}}, true);
    EXPECT_EQ(query.hitNode, nullptr);
}

TEST_F(Horizon, StreakGeometryForAFixedClockAndEye)
{
    CWeather w;
    w.rainDensity = 0.001f;
    w.rainDropSize = 0.1f;
    w.rainSpeed = CVector3<float>(0, -10, 0);
    w.rainBlurTimeMs = 50;
    // The eye on the vertical axis: only the fall moves the phase, so the
    // drops' x and z land exactly.
    const CVector3<float> eye(0, 20, 0);
    JHorizon::CRainBatch::CFrame frame;
    ASSERT_TRUE(JHorizon::CRainBatch::makeFrame(frame, w, 6000, 2.0f, eye, CVector3<float>()));
    // The cube is sized so that 6000 drops fill it at the given density: the cube root of 6000 /
    // 0.001 is about 181.7.
    EXPECT_NEAR(frame.edge, 181.7f, 0.05f);
    EXPECT_EQ(frame.eye, eye);
    EXPECT_NEAR(frame.streak.x, 0.0f, 1e-7f);
    // The fall of 10 a second over 50 ms gives a length of 0.5, and the drop size of 0.1 is added
    // along the same direction.
    EXPECT_NEAR(frame.streak.y, -0.6f, 1e-6f) << "B (0, -0.5, 0) stretched by the drop size";
    EXPECT_NEAR(frame.streak.z, 0.0f, 1e-7f);
    // The drop is smeared over the streak, so its opacity falls by the ratio of drop size to
    // streak length, 0.1 / 0.6.
    EXPECT_NEAR(frame.alphaScale, 0.1f / 0.6f, 1e-6f);
    // The fall phase: (t x speed - eye) / edge.
    EXPECT_NEAR(frame.phase.y, (-20.0f - 20.0f) / frame.edge, 1e-6f);
    EXPECT_EQ(frame.phase.x, 0.0f);
    EXPECT_EQ(frame.phase.z, 0.0f);

    // Each drop offset is given as its place relative to the phase; p is
    // where the drop ends up in the cube, s the side vector.
    struct Drop {
        const char* what;
        CVector3<float> relative;
        CVector3<float> p;
        CVector3<float> side;
    };
    // The place is the fraction of each coordinate less 0.5: 0.25 gives -0.25, and 2 wraps to 0
    // and gives -0.5. The side vector is at right angles to both the streak and the line from the
    // eye, and as long as the drop size. For a drop straight above the eye the two are parallel,
    // so the side is zero and nothing is divided by a zero length.
    const Drop drops[] = {
        {"on a cube face wraps to -0.5", {0, 0, 0}, {-0.5f, -0.5f, -0.5f}, {-0.0707107f, 0, 0.0707107f}},
        {"a whole cube on is the same place", {1, 2, -1}, {-0.5f, -0.5f, -0.5f}, {-0.0707107f, 0, 0.0707107f}},
        {"inside", {0.5f, 0.25f, 0.75f}, {0, -0.25f, 0.25f}, {0.1f, 0, 0}},
        {"seen along its streak", {0.5f, 0.75f, 0.5f}, {0, 0.25f, 0}, {0, 0, 0}},
    };
    std::vector<CVector3<float>> offsets;
    // Writing the streaks adds the phase to each offset, so it is subtracted here to make the drop
    // land on the relative place in the table.
    for (const Drop& d : drops)
        offsets.push_back(d.relative - frame.phase);
    std::vector<JHorizon::CRainVertex> v(4 * offsets.size());
    JHorizon::CRainBatch::writeStreaks(v.data(), offsets, frame, w.rainDropSize);
    const float uv[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        SCOPED_TRACE(drops[i].what);
        const CVector3<float> c = eye + drops[i].p * frame.edge;
        const CVector3<float> s = drops[i].side;
        const CVector3<float> b = frame.streak;
        // The corners go around the quad: start, across by the side vector, along by the streak,
        // and back. The texture coordinates above follow the same order.
        const CVector3<float> corners[4] = {c, c + s, c + s + b, c + b};
        for (int k = 0; k < 4; ++k) {
            const JHorizon::CRainVertex& got = v[4 * i + std::size_t(k)];
            // The place in the cube is multiplied by an edge of about 182, which enlarges its
            // rounding error as well, hence the wider tolerance than for the frame.
            EXPECT_NEAR(got.x, corners[k].x, 2e-3f) << k;
            EXPECT_NEAR(got.y, corners[k].y, 2e-3f) << k;
            EXPECT_NEAR(got.z, corners[k].z, 2e-3f) << k;
            EXPECT_EQ(got.u, uv[k][0]) << k;
            EXPECT_EQ(got.v, uv[k][1]) << k;
            EXPECT_TRUE(std::isfinite(got.x) && std::isfinite(got.y) && std::isfinite(got.z)) << k;
        }
    }

    // The centres follow the clock and the eye only: another eye velocity
    // turns the streaks but leaves them where they were.
    JHorizon::CRainBatch::CFrame moving;
    ASSERT_TRUE(JHorizon::CRainBatch::makeFrame(moving, w, 6000, 2.0f, eye, CVector3<float>(20, 0, 0)));
    std::vector<JHorizon::CRainVertex> turned(v.size());
    JHorizon::CRainBatch::writeStreaks(turned.data(), offsets, moving, w.rainDropSize);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Vertex 0 of each quad is the corner without side or streak vector, so it can be compared
        // exactly. Vertex 2 contains both and is the one that must move.
        EXPECT_EQ(turned[4 * i].x, v[4 * i].x) << i;
        EXPECT_EQ(turned[4 * i].y, v[4 * i].y) << i;
        EXPECT_EQ(turned[4 * i].z, v[4 * i].z) << i;
    }
    EXPECT_NE(turned[2].x, v[2].x) << "the streak turned";

    // Without fall speed or eye motion the streaks have no length: nothing
    // is drawn.
    w.rainSpeed = CVector3<float>();
    EXPECT_FALSE(JHorizon::CRainBatch::makeFrame(moving, w, 6000, 2.0f, eye, CVector3<float>()));
    w.rainSpeed = CVector3<float>(0, -10, 0);
    // The eye's velocity is added to the fall speed, and here -10 + 10 leaves no motion. The false
    // result tells the caller that there is no frame to write streaks from.
    EXPECT_FALSE(JHorizon::CRainBatch::makeFrame(moving, w, 6000, 2.0f, eye, CVector3<float>(0, 10, 0)));
}

// The drops are written four at a time and the last few one by one: every
// drop's quad in a run of eleven is the quad it gets written alone, bit for
// bit, wrapped offsets and one at the cube centre (no side vector) among them.
TEST_F(Horizon, StreaksInARunMatchEachDropAlone)
{
    JHorizon::CRainBatch::CFrame frame;
    // The frame is filled in by hand, with an eye off the axis and a slanted streak, so that all
    // three components take part in the arithmetic.
    frame.eye = CVector3<float>(3, 20, -7);
    frame.edge = 181.7f;
    frame.phase = CVector3<float>(0.25f, -0.5f, 0.125f);
    frame.streak = CVector3<float>(0.3f, -0.6f, 0.2f);
    const float dropSize = 0.1f;
    std::vector<CVector3<float>> offsets;
    // Eleven drops make two groups of four and three single ones. The offsets run from below 0 up
    // to z = 5, so some have to wrap by several whole cubes.
    for (int i = 0; i < 11; ++i)
        offsets.push_back(CVector3<float>(0.09f * float(i) - 0.3f, 0.77f - 0.13f * float(i), 0.05f * float(i * i)));
    offsets[5] = CVector3<float>(0.25f, 1.0f, 0.375f); // wraps to the centre exactly
    std::vector<JHorizon::CRainVertex> run(4 * offsets.size());
    JHorizon::CRainBatch::writeStreaks(run.data(), offsets, frame, dropSize);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        JHorizon::CRainVertex alone[4];
        JHorizon::CRainBatch::writeStreaks(alone, {offsets[i]}, frame, dropSize);
        // Comparing bytes also catches differences that a float comparison accepts, such as 0
        // against -0.
        EXPECT_EQ(std::memcmp(alone, &run[4 * i], sizeof(alone)), 0) << "drop " << i;
    }
    // Drop 5 owns vertices 20 to 23. At the centre its side vector is zero, so vertex 21 falls on
    // vertex 20, and its x is that of the eye, 3.
    EXPECT_EQ(run[21].x, run[20].x) << "the drop at the centre has a zero-width quad";
    EXPECT_EQ(run[20].x, 3.0f);
}
