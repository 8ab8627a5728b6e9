// The weathers of "sky/weather.txt": one braced section per weather name,
// its keys in a fixed order, every key optional. A key out of that order,
// or one not known, is left unread, so that leaving the section fails.
#include "engine/world/sky/Horizon.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace Brak {

namespace {

constexpr float colourScale = 0.003921569f; // 1/255
constexpr float degreesToRadians = 0.017453292f;
constexpr std::int32_t rainBlurDefaultMs = 50;
constexpr std::int32_t maxDensityShift = 8;

// Ceilings far above any real sky, low enough that the products the sky
// makes of them stay finite; a value past one is refused where it stands.
// A colour: sixteen times full brightness, either sign.
constexpr float maxColour = 16.0f * 255.0f;
// The sun's size, in degrees: at most a half circle.
constexpr float maxSunSize = 180.0f;
// A gradient power (an exponent over 0..1): at least 0, at most this.
constexpr float maxGradientPower = 1000.0f;
// Lengths, scales and the rain's and the puffs' densities.
constexpr float maxLength = 1.0e6f;
// The rain's fall, in units a second.
constexpr float maxRainSpeed = 1.0e5f;

using CWeather = JHorizon::CWeather;

// Consumes key when it is the current token of a data element.
bool takeKey(CStructuredDataText& reader, const char* key)
{
    if (reader.atSectionEnd() || !reader.isToken(key))
        return false;
    reader.nextToken();
    return true;
}

// A colour key: three floats on a 0..255 scale.
void readColour(CStructuredDataText& reader, const char* key, CWeather::Colour& out)
{
    float v[3];
    if (takeKey(reader, key)) {
        reader.readFloatsInRange(key, -maxColour, maxColour, v, 3);
        out = CWeather::Colour(v[0] * colourScale, v[1] * colourScale, v[2] * colourScale);
    }
}

bool readGradientPower(CStructuredDataText& reader, const char* key, float& out)
{
    return reader.readOptionalFloatInRange(key, 0.0f, maxGradientPower, out);
}

// An image key: the image loads at once and replaces the record's one; an
// image that does not load is refused at its name.
bool readImage(CStructuredDataText& reader, const char* key, CRefPtr<TextureValue>& out, const char* folder)
{
    if (!takeKey(reader, key))
        return false;
    CStructuredDataText nameAt;
    nameAt.initEmptyAt(reader);
    const std::string name = reader.readString();
    try {
        out = loadImage(name, folder);
    } catch (const CStructuredDataText::exception&) {
        throw;
    } catch (const std::exception& e) {
        nameAt.fail(e.what());
    }
    return true;
}

// One "Day", "Sunset" or "Night" section into entry index of the record.
void readTimeOfDay(CStructuredDataText& reader, const char* section, CWeather& w, std::size_t index)
{
    if (!reader.enterSectionIf(section))
        return;
    if (reader.enterSectionIf("atmosphere")) {
        readColour(reader, "hazeI", w.hazeColor[index]);
        readColour(reader, "skyI", w.skyColor[index]);
        readColour(reader, "sunI", w.sunColor[index]);
        reader.leaveSection();
    }
    readColour(reader, "cloudsI", w.cloudColor[index]);
    if (reader.enterSectionIf("light")) {
        readColour(reader, "ambientI", w.ambientLightColor[index]);
        readColour(reader, "sunI", w.sunLightColor[index]);
        reader.leaveSection();
    }
    if (reader.enterSectionIf("sun")) {
        readColour(reader, "diskI", w.sunDiskColor[index]);
        float degrees;
        if (reader.readOptionalFloatInRange("size", 0.0f, maxSunSize, degrees))
            w.sunSize[index] = degrees * degreesToRadians;
        reader.leaveSection();
    }
    reader.leaveSection();
}

void readRain(CStructuredDataText& reader, CWeather& w, const char* folder)
{
    if (!reader.enterSectionIf("rain"))
        return;
    w.rainBlurTimeMs = rainBlurDefaultMs;
    reader.readOptionalInt("blurTimeMS", w.rainBlurTimeMs);
    reader.readOptionalFloatInRange("density", 0.0f, maxLength, w.rainDensity);
    reader.readOptionalFloatInRange("dropSize", 0.0f, maxLength, w.rainDropSize);
    float c[4];
    if (reader.readOptionalFloatsInRange("colorI", -maxColour, maxColour, c, 4))
        w.rainColor = CVector4<float>(c[0] * colourScale, c[1] * colourScale, c[2] * colourScale, c[3] * colourScale);
    float speed[3];
    if (reader.readOptionalFloatsInRange("speed", -maxRainSpeed, maxRainSpeed, speed, 3))
        w.rainSpeed = CVector3<float>(speed[0], speed[1], speed[2]);
    readImage(reader, "texture", w.rainTexture, folder);
    reader.leaveSection();
}

} // namespace

std::int32_t JHorizon::densityShift(float density)
{
    // The smallest e with |density| <= 2^e, from the exponent bits alone;
    // zero, tiny, huge and non-finite densities land outside 0..8 and are
    // clamped there, so the puff grid stays bounded.
    const auto bits = std::bit_cast<std::uint32_t>(density);
    const auto biased = static_cast<std::int32_t>((bits >> 23) & 0xFF);
    const std::int32_t e = (bits & 0x7FFFFF) == 0 ? biased - 127 : biased - 126;
    return std::clamp(-(e / 2), std::int32_t(0), maxDensityShift);
}

void JHorizon::loadWeathers(CStructuredDataText& reader, const char* imageFolder)
{
    while (!reader.atSectionEnd()) {
        const std::string name = reader.readString();
        // A weather may be based only on one read before: a name given a
        // second time may base on its first reading, a new one not on itself.
        const bool readBefore = weathers.count(name) != 0;
        CWeather& w = weathers[name];
        w.starDimming = 2.0f;
        reader.enterSection();

        if (takeKey(reader, "basedOn")) {
            CStructuredDataText baseAt;
            baseAt.initEmptyAt(reader);
            const std::string base = reader.readString();
            const auto it = weathers.find(base);
            if (it == weathers.end() || (&it->second == &w && !readBefore))
                baseAt.fail(formatString("No such weather - \"%s\" to base on", base.c_str()));
            w = it->second;
        }
        readGradientPower(reader, "hazeGradientPower", w.hazeGradientPower);
        reader.readOptionalFloatInRange("fogDensity", 0.0f, 1.0f, w.fogDensity);
        readGradientPower(reader, "sunGradientPower", w.sunGradientPower);
        readGradientPower(reader, "sunHazeGradientPower", w.sunHazeGradientPower);
        if (reader.enterSectionIf("cloudsColor")) {
            readColour(reader, "flatI", w.flatCloudColor);
            readColour(reader, "particleI", w.particleCloudColor);
            reader.leaveSection();
        }
        readTimeOfDay(reader, "Day", w, 0);
        readTimeOfDay(reader, "Sunset", w, 1);
        readTimeOfDay(reader, "Night", w, 2);
        readRain(reader, w, imageFolder);
        readImage(reader, "flatTexture", w.flatTexture, imageFolder);
        reader.readOptionalFloatInRange("flatScale", -maxLength, maxLength, w.flatScale);
        readImage(reader, "flatTextureAbove", w.flatTextureAbove, imageFolder);
        const std::string texturePlace = reader.getPlace();
        if (readImage(reader, "metaballTexture", w.metaballTexture, imageFolder))
            w.variantsPlace = w.radiusPlace = texturePlace;
        if (reader.atDataElement() && reader.isToken("textureVariants")) {
            w.variantsPlace = reader.getPlace();
            reader.nextToken();
            reader.readLong(w.textureVariants[0]);
            reader.readLong(w.textureVariants[1]);
        }
        if (reader.atDataElement() && reader.isToken("metaballRadius")) {
            w.radiusPlace = reader.getPlace();
            reader.nextToken();
            reader.readFloatsInRange("metaballRadius", -maxLength, maxLength, w.metaballRadius.data(), 2);
        }
        float density;
        if (reader.readOptionalFloatInRange("metaballDensity", -maxLength, maxLength, density))
            w.metaballDensityShift = densityShift(density);
        reader.leaveSection();
    }
}

void JHorizon::setWeather(const std::string& name)
{
    if (weathers.empty()) {
        CRefPtr<JMappedMemory> file;
        openResourceFile(file, "sky/weather.txt", nullptr);
        CStructuredDataText reader(file.get());
        loadWeathers(reader, "sky");
    }
    const auto it = weathers.find(name);
    if (it == weathers.end())
        throw std::runtime_error(formatString("No such weather - \"%s\" to set", quotedToken(name).c_str()));
    markChanged();
    currentWeather = it->second;
}

JHorizon::CWeather* JHorizon::editWeather()
{
    markChanged();
    return &currentWeather;
}

} // namespace Brak
