// The light panel's "status" and "life" formats, which come from
// "Locale/gameui.txt": the first byte picks the format (even: status, odd:
// life), the next four give the readings, the rest is the format text,
// applied to the panel's arguments as the light panel applies it.
#include "game/frontend/hud/SwitchableDevices.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const bool status = (data[0] & 1) == 0;
    const int weapons = int(std::int8_t(data[1]));
    const float throttle = float(data[2]) / 255.0f;
    const float speed = float(data[3]) * 4.0f;
    const int life = int(data[4]) - 28;
    const std::string format(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::string text = status ? formatStatusText(format, "TORPEDO", weapons, throttle, speed, speed * 12.5f)
                                    : formatLifeText(format, life);
    if (text.size() > 4096)
        __builtin_trap();
    return 0;
}
