#include "engine/render/framework/DeviceSettings.h"

namespace Brak {

CDeviceSettings& getDeviceSettings()
{
    static CDeviceSettings settings;
    return settings;
}

CVideoSettings& getVideoSettings()
{
    static CVideoSettings settings;
    return settings;
}

CAudioSettings& getAudioSettings()
{
    static CAudioSettings settings;
    return settings;
}

} // namespace Brak
