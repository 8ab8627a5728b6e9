// The loading screen's picture sets: names in any case, the "default"
// fallback, the background cleared when both are missing, and the errors of
// a missing picture and of a name without its section.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/shell/LoadingScreen.h"
#include "game/frontend/loading/SplashSets.h"
#include "support/ErrorLogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// An uncompressed 24-bit 2 x 2 TGA of one grey.
std::string tga(std::uint8_t grey)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 24;
    bytes[17] = 0x20;
    bytes += std::string(12, char(grey));
    return bytes;
}

class SplashSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        Brak::shutdownResourceSystem();
        dir.write("ui/intro/one.tga", tga(10));
        dir.write("ui/intro/two.tga", tga(20));
        dir.write("ui/intro/fallback.tga", tga(30));
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        Brak::setLoadingBackground(nullptr);
        CSplashSets::clear();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
    void load(const std::string& text)
    {
        Brak::clearResourceCaches();
        dir.write("ui/intro/splash_set.txt", text);
        CSplashSets::load();
    }
    static std::string background()
    {
        JMappedMemory* picture = Brak::getLoadingBackground();
        return picture ? picture->getName() : std::string();
    }

    testsupport::TempDir dir;
};

TEST_F(SplashSets, SetsFallBackToDefaultThenToNoPicture)
{
    struct Case {
        const char* file;
        const char* name;
        bool shown;
        const char* picture; // "" no background
        const char* error;
    };
    const Case cases[] = {
        {"Demo1 { \"one.tga\" }", "DEMO1", true, "one.tga", ""},
        {"demo1 { \"one.tga\" } default { \"fallback.tga\" }", "other", false, "fallback.tga", ""},
        // An empty set falls back too.
        {"demo1 { } default { \"fallback.tga\" }", "demo1", false, "fallback.tga", ""},
        {"demo1 { \"one.tga\" }", "other", false, "", ""},
        // A repeated name adds to its set.
        {"demo1 { } demo1 { \"two.tga\" }", "demo1", true, "two.tga", ""},
        // A missing picture is refused where the set names it.
        {"demo1 { \"missing.tga\" }", "demo1", true, "",
            "splash_set.txt\", line 1, column 22 - Can not open resource file \"ui/intro/missing.tga\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Brak::setLoadingBackground(nullptr);
        std::string error;
        bool shown = false;
        try {
            load(c.file);
            shown = CSplashSets::showRandom(c.name);
            // The background is cleared before anything is looked up.
            CSplashSets::showRandomOrDefault(c.name);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(background(), "");
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(shown, c.shown);
        const std::string name = background();
        EXPECT_EQ(name.empty() ? "" : name.substr(name.rfind('/') + 1), c.picture) << name;
    }
}

TEST_F(SplashSets, ANameWithoutItsSectionIsRefused)
{
    try {
        load("demo1 \"one.tga\"");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Section is expected"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("splash_set.txt"), std::string::npos) << e.what();
    }
}

TEST_F(SplashSets, ThePictureIsChosenByTheRandomNumber)
{
    load("menu { \"one.tga\" \"two.tga\" }");
    for (std::uint32_t seed = 1; seed < 5; ++seed) {
        Brak::srand(seed);
        const int expected = Brak::rand() % 2;
        Brak::srand(seed);
        ASSERT_TRUE(CSplashSets::showRandom("menu"));
        EXPECT_NE(background().find(expected == 0 ? "one.tga" : "two.tga"), std::string::npos) << seed;
    }
}

// Every picture is read with the sets, not when a loading screen draws it:
// one that does not read is noted in the error log once, whichever sets
// name it, and left out; the others of its sets are shown.
TEST_F(SplashSets, APictureThatDoesNotReadIsNotedAndLeftOut)
{
    const std::string good = tga(10);
    const struct {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty", "", "bad.tga"},
        {"cut", good.substr(0, 20), "bad.tga"},
        {"garbled", std::string(64, '\x1b'), "bad.tga"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("ui/intro/bad.tga", c.bytes);
        const testsupport::ErrorLogCapture log;
        load("menu { \"bad.tga\" \"one.tga\" \"bad.tga\" } demo1 { \"bad.tga\" } default { \"two.tga\" }");
        const std::string text = log.text();
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
        EXPECT_NE(text.find("; the loading screen skips this picture\r\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("skips", text.find("skips") + 1), std::string::npos) << "noted twice: " << text;
        EXPECT_EQ(CSplashSets::getSet("menu"), std::vector<std::string>{"one.tga"});
        EXPECT_TRUE(CSplashSets::getSet("demo1").empty());
        for (std::uint32_t seed = 1; seed < 5; ++seed) {
            Brak::srand(seed);
            ASSERT_NO_THROW(CSplashSets::showRandom("menu"));
            EXPECT_NE(background().find("one.tga"), std::string::npos) << seed;
            ASSERT_NO_THROW(CSplashSets::showRandomOrDefault("demo1"));
            EXPECT_NE(background().find("two.tga"), std::string::npos) << seed;
        }
    }
}

} // namespace
