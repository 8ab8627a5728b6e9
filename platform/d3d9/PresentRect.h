// Where Present puts the back buffer in its window: scaled uniformly to the
// largest size that fits, centred, the rest black. The window's mouse
// positions map back through the same rectangle.
#pragma once

#include <cstdint>

namespace Brak::d3d9 {

struct PresentRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

inline PresentRect presentRectangle(int windowWidth, int windowHeight, unsigned backWidth, unsigned backHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0 || backWidth == 0 || backHeight == 0)
        return {0, 0, windowWidth > 0 ? windowWidth : 0, windowHeight > 0 ? windowHeight : 0};
    const std::int64_t ww = windowWidth, wh = windowHeight, bw = backWidth, bh = backHeight;
    PresentRect r;
    if (ww * bh <= wh * bw) {
        // Narrower than the image: full width, bars above and below.
        r.width = windowWidth;
        r.height = int((ww * bh * 2 + bw) / (bw * 2));
    } else {
        r.height = windowHeight;
        r.width = int((wh * bw * 2 + bh) / (bh * 2));
    }
    r.x = (windowWidth - r.width) / 2;
    r.y = (windowHeight - r.height) / 2;
    return r;
}

// Whether a window must be switched to desktop full screen: not when it is
// already, nor when it is a borderless window covering its display exactly
// (the switch would change nothing and costs a window-manager round trip).
inline bool needsDesktopFullscreen(bool fullscreen, bool borderless, const PresentRect& window, const PresentRect& display)
{
    if (fullscreen)
        return false;
    return !(borderless && window.x == display.x && window.y == display.y && window.width == display.width &&
        window.height == display.height);
}

} // namespace Brak::d3d9
