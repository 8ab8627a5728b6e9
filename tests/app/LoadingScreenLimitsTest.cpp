// Hostile loading-screen descriptions and pictures: font sizes and base
// resolutions refused naming the file, pictures over the decoder's limits
// refused naming the picture, and a large picture within them drawn.
#include "ShellFixture.h"

#include "support/ErrorLogCapture.h"
#include "support/ImageHeaders.h"

#include <cmath>
#include <stdexcept>

namespace {

using shelltest::ShellTest;

TEST_F(ShellTest, LoadingScreenFontSizeAndBaseResolutionFromData)
{
    const std::string longText(300, 'W');
    const struct {
        std::string text;
        const char* error; // null: accepted
        int size;
    } cases[] = {
        {"Text { Font { size 8000 } text \"x\" }", "font size 8000", 0},
        {"Text { Font { size 3000 } text \"" + longText + "\" }", "font size 3000", 0},
        {"Text { Font { size -2147483648 } text \"x\" }", "font size -2147483648", 0},
        {"Text { Font { size 1025 } text \"x\" }", "font size 1025", 0},
        {"Text { Font { size -1025 } text \"x\" }", "font size -1025", 0},
        {"Text { Font { size 0 } text \"x\" }", nullptr, 0},
        {"Text { Font { size 1 } text \"x\" }", nullptr, 1},
        {"Text { Font { size 1024 } text \"" + longText + "\" }", nullptr, 1024},
        {"Text { Font { size -1024 } text \"x\" }", nullptr, -1024},
        {"ProgressBar { BaseResolution 0 768 Rect 0 700 1024 730 }", "BaseResolution", 0},
        {"ProgressBar { BaseResolution 1024 0 }", "BaseResolution", 0},
        {"ProgressBar { BaseResolution -1024 768 }", "BaseResolution", 0},
        {"ProgressBar { BaseResolution 1e-45 768 }", nullptr, 0},
    };
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        Brak::resetLoadingScreen();
        Brak::clearOpenResourceFiles();
        dir.write("ui/intro/splash.txt", c.text);
        try {
            Brak::readLoadingScreen("ui/intro", "splash.txt");
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(Brak::getLoadingScreenLayout().fontSize, c.size);
        } catch (const std::exception& e) {
            const std::string what = e.what();
            ASSERT_NE(c.error, nullptr) << what;
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
            EXPECT_NE(what.find("splash.txt"), std::string::npos) << what;
        }
    }
}

TEST_F(ShellTest, PicturesOverTheDecoderLimitsAreRefusedNamingThem)
{
    dir.write("ui/intro/bomb.png", testsupport::pngHeader(8192, 8193));
    dir.write("ui/intro/wide.tga", testsupport::rleTga(16385, 1, nullptr));
    dir.write("ui/intro/splash_set.txt", "menu { \"wide.tga\" }\n");
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    const struct {
        const char* splash;
        const char* name;
        const char* size;
    } cases[] = {
        {"BackgroundImage \"bomb.png\"", "bomb.png", "8192 x 8193"},
        {"ProgressBar { ImageFile \"wide.tga\" }", "wide.tga", "16385 x 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.splash);
        Brak::clearOpenResourceFiles();
        dir.write("ui/intro/splash.txt", c.splash);
        try {
            Brak::readLoadingScreen("ui/intro", "splash.txt");
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("splash.txt\", line "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.size), std::string::npos) << e.what();
        }
        EXPECT_EQ(Brak::getLoadingBackground(), nullptr);
        EXPECT_EQ(Brak::getProgressBarPicture(), nullptr);
    }
    // A splash set's picture goes through the same check when the sets are
    // read: named in the error log and left out of its set.
    const testsupport::ErrorLogCapture log;
    CSplashSets::load();
    EXPECT_TRUE(CSplashSets::getSet("menu").empty());
    EXPECT_FALSE(CSplashSets::showRandom("menu"));
    EXPECT_NE(log.text().find("wide.tga"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("16385 x 1"), std::string::npos) << log.text();
}

class LargePicture : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        Brak::getDeviceSettings().windowed = 1;
    }
    Brak::CGlobalSettings settings;
};

TEST_F(LargePicture, WithinTheLimitsIsDrawnOverTheBackBuffer)
{
    writeGameFolder();
    // 4096 x 2048 in a few hundred KB: the top half blue, the bottom half green.
    dir.write("Media/ui/intro/back.tga",
        testsupport::rleTga(4096, 2048, [](std::uint32_t y) { return y < 1024 ? 0xFF2060A0u : 0xFF30C040u; }));
    CApplicationOptions options;
    options.folder = dir.path().string();
    ASSERT_TRUE(startApplication(options, settings));
    UINT w = 0, h = 0;
    const auto pixels = readBack(w, h);
    ASSERT_EQ(w, 400u);
    ASSERT_EQ(h, 300u);
    auto near = [&](UINT x, UINT y, std::uint32_t rgb) {
        const std::uint32_t p = pixels[std::size_t(y) * w + x];
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((p >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 4)
                return false;
        return true;
    };
    for (UINT x : {0u, 399u}) {
        EXPECT_TRUE(near(x, 0, 0x2060A0));
        EXPECT_TRUE(near(x, 140, 0x2060A0));
        EXPECT_TRUE(near(x, 160, 0x30C040));
        EXPECT_TRUE(near(x, 299, 0x30C040));
    }
}

} // namespace
