// Window positions map to back-buffer pixels through the rectangle Present
// draws the image in; the black bars around it are outside the client area.
#include "engine/render/framework/FrameTiming.h"

#include <gtest/gtest.h>

namespace {

TEST(MouseMapping, ThroughTheImageRectangle)
{
    const struct {
        const char* name;
        int windowWidth, windowHeight;
        unsigned backWidth, backHeight;
        double x, y;
        double backX, backY;
        bool inside;
    } cases[] = {
        // 1024x768 on 1920x1080: the image is 1440x1080 from x = 240.
        {"image's left edge", 1920, 1080, 1024, 768, 240, 0, 0, 0, true},
        {"image's centre", 1920, 1080, 1024, 768, 960, 540, 512, 384, true},
        {"last image column", 1920, 1080, 1024, 768, 1679, 1079, (1679.0 - 240) * 1024 / 1440, 1079.0 * 768 / 1080, true},
        {"left bar", 1920, 1080, 1024, 768, 100, 500, (100.0 - 240) * 1024 / 1440, 500.0 * 768 / 1080, false},
        {"just left of the image", 1920, 1080, 1024, 768, 239, 500, -1024.0 / 1440, 500.0 * 768 / 1080, false},
        {"right bar", 1920, 1080, 1024, 768, 1680, 10, 1024, 10.0 * 768 / 1080, false},
        // 1280x720 on 1280x1024: bars above and below, 152 rows each.
        {"top bar", 1280, 1024, 1280, 720, 640, 151, 640, -1, false},
        {"image's top row", 1280, 1024, 1280, 720, 640, 152, 640, 0, true},
        {"bottom bar", 1280, 1024, 1280, 720, 640, 872, 640, 720, false},
        // Same shape: scaled only.
        {"scaled window", 1600, 1200, 800, 600, 800, 300, 400, 150, true},
    };
    for (const auto& c : cases) {
        double bx = -99, by = -99;
        EXPECT_EQ(Brak::clientToBackBuffer(c.x, c.y, c.windowWidth, c.windowHeight, c.backWidth, c.backHeight, bx, by), c.inside)
            << c.name;
        EXPECT_NEAR(bx, c.backX, 1e-9) << c.name;
        EXPECT_NEAR(by, c.backY, 1e-9) << c.name;
    }
}

TEST(MouseMapping, APointOnABarNormalisesOutsideTheClientRange)
{
    double bx = 0, by = 0;
    EXPECT_FALSE(Brak::clientToBackBuffer(20, 540, 1920, 1080, 1024, 768, bx, by));
    Brak::CMouseState state;
    Brak::normaliseMouse(state, bx, by, 1024, 768);
    EXPECT_LT(state.x, -1.0f);
    EXPECT_NEAR(state.y, 0.0f, 1e-6f);
}

} // namespace
