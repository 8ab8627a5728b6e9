#include "engine/render/shell/EngineSettings.h"

#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/TextureSettings.h"
#include "engine/render/framework/DeviceSettings.h"

namespace Brak {
namespace {
TerraSettingReader terraSettingReader = nullptr;
}

void setTerraSettingReader(TerraSettingReader reader) { terraSettingReader = reader; }

void readEngineSettings(CStructuredDataText& reader)
{
    if (reader.enterSectionIf("Audio")) {
        CAudioSettings& audio = getAudioSettings();
        reader.readOptionalUnsignedLong("BitsPerSample", audio.bitsPerSample);
        reader.readOptionalUnsignedLong("Channels", audio.channels);
        reader.readOptionalBool("HWAccel", audio.hwAccel);
        reader.readOptionalUnsignedLong("SamplesPerSec", audio.samplesPerSec);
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
        reader.readOptionalInt("AntiAliasing", video.antiAliasing);
        reader.readOptionalBool("AutoGenMipMaps", textures.autoGenMipMaps);
        std::uint32_t width = 0;
        if (reader.readOptionalUnsignedLong("FullscreenMode", width)) {
            std::uint32_t height = 0;
            std::uint32_t bits = 0;
            if (reader.getState() != 1)
                reader.fail("Unsigned long expected");
            reader.readUnsignedLong(height);
            if (reader.getState() != 1)
                reader.fail("Unsigned long expected");
            reader.readUnsignedLong(bits);
            device.fullscreenWidth = width;
            device.fullscreenHeight = height;
            device.bitsPerPixel = bits;
        }
        reader.readOptionalInt("TextureCompression", textures.textureCompression);
        reader.readOptionalInt("TextureResDegradation", textures.textureResDegradation);
        reader.readOptionalInt("VSyncType", video.vsyncType);
        reader.leaveSection();
    }
}

void resetEngineSettings()
{
    getAudioSettings() = {};
    getVideoSettings() = {};
    getTextureSettings() = {};
    getDeviceSettings() = {};
}

} // namespace Brak
