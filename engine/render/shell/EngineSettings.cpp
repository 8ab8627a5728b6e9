/*
 * Reads the audio, terrain and video sections of an open settings text into the shared records
 * behind the getters. The text is read forwards, so the calls must follow the order of the keys,
 * which is alphabetical within Audio and Video. Terrain keys go through a callback that has to be
 * registered before the read; without one, leaveSection meets them unread.
 */
#include "engine/render/shell/EngineSettings.h"

#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/TextureSettings.h"
#include "engine/render/framework/DeviceSettings.h"

namespace Brak {
namespace {
TerraSettingReader terraSettingReader = nullptr;
}

void setTerraSettingReader(TerraSettingReader reader) { terraSettingReader = reader; }

namespace {

// An unsigned setting within [low, high] (all below 2^31), refused at the value.
bool readOptionalUnsignedInRange(CStructuredDataText& reader, const char* key, int low, int high, std::uint32_t& out)
{
    // Parsed into a local, so an absent key leaves out untouched. The cast below loses nothing, as
    // the callers' lower bounds are positive.
    int value = 0;
    if (!reader.readOptionalIntInRange(key, low, high, value))
        return false;
    out = std::uint32_t(value);
    return true;
}

} // namespace

void readEngineSettings(CStructuredDataText& reader)
{
    // Each value within what a device and the options pages can use.
    if (reader.enterSectionIf("Audio")) {
        CAudioSettings& audio = getAudioSettings();
        readOptionalUnsignedInRange(reader, "BitsPerSample", 8, 32, audio.bitsPerSample);
        readOptionalUnsignedInRange(reader, "Channels", 1, 8, audio.channels);
        reader.readOptionalBool("HWAccel", audio.hwAccel);
        readOptionalUnsignedInRange(reader, "SamplesPerSec", 4000, 192000, audio.samplesPerSec);
        reader.leaveSection();
    }
    if (reader.enterSectionIf("Terra")) {
        if (terraSettingReader)
            terraSettingReader(reader);
        reader.leaveSection();
    }
    if (reader.enterSectionIf("Video")) {
        CVideoSettings& video = getVideoSettings();
        CTextureSettings& textures = getTextureSettings();
        CDeviceSettings& device = getDeviceSettings();
        reader.readOptionalIntInRange("AntiAliasing", 0, 64, video.antiAliasing);
        reader.readOptionalBool("AutoGenMipMaps", textures.autoGenMipMaps);
        int width = 0;
        // One key holds three numbers: 1024 768 32 gives the width, height and bits per pixel.
        // They stay in locals until the last has passed its check, so a failure at the height or
        // the bits leaves the previous mode whole rather than half replaced.
        if (reader.readOptionalIntInRange("FullscreenMode", 1, 16384, width)) {
            int height = 0;
            int bits = 0;
            if (!reader.atDataElement())
                reader.fail("Unsigned long expected");
            reader.readIntInRange("FullscreenMode", 1, 16384, height);
            if (!reader.atDataElement())
                reader.fail("Unsigned long expected");
            reader.readIntInRange("FullscreenMode", 16, 32, bits);
            device.fullscreenWidth = std::uint32_t(width);
            device.fullscreenHeight = std::uint32_t(height);
            device.bitsPerPixel = std::uint32_t(bits);
        }
        reader.readOptionalIntInRange("TextureCompression", 0, 2, textures.textureCompression);
        reader.readOptionalIntInRange("TextureResDegradation", 0, 2, textures.textureResDegradation);
        reader.readOptionalInt("VSyncType", video.vsyncType);
        reader.leaveSection();
    }
}

// The registered terrain callback is kept; only the four records return to their defaults.
void resetEngineSettings()
{
    getAudioSettings() = {};
    getVideoSettings() = {};
    getTextureSettings() = {};
    getDeviceSettings() = {};
}

} // namespace Brak
