/*
 * Writes small settings texts, has them read, and checks the values that land in the caller's
 * record, in the program globals and in the engine settings, or the exact error. Texts for the
 * global file go through a temporary directory mounted as a resource component, while engine
 * settings are parsed straight from memory. Program globals, engine settings and the mounted
 * resources outlive a test, so the fixture resets them before and after each one. Sections and
 * keys are expected in a fixed order, which is what many of the error cases rest on.
 */
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/TextureSettings.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/shell/GlobalSettings.h"
#include "platform/win32/System.h"
#include "support/ActingAsNobody.h"
#include "support/ErrorMessage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace {

class Settings : public ::testing::Test {
protected:
    // The shutdown comes before the mount so that a component left mounted earlier cannot supply
    // its own global.txt. If the mount fails, the fatal assertion keeps the test body from
    // running.
    void SetUp() override
    {
        Brak::shutdownResourceSystem();
        Brak::resetEngineSettings();
        Brak::getProgramGlobals() = {};
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        Brak::shutdownResourceSystem();
        Brak::resetEngineSettings();
        Brak::getProgramGlobals() = {};
    }

    // Writes global.txt and reads it; returns the error text or "".
    std::string readGlobal(const std::string& text)
    {
        // Tests rewrite global.txt between reads; files held open from the previous read are
        // dropped first so that the new text is seen.
        Brak::clearOpenResourceFiles();
        dir.write("global.txt", text);
        try {
            Brak::readGlobalSettings(record);
        } catch (const CStructuredDataText::exception& e) {
            return e.what();
        }
        return "";
    }

    // Builds the expected message with the full path of the file. The column is usually one past
    // the last character of the token at fault: garbage at the start of a line covers columns 1 to
    // 7 and is reported at 8.
    std::string fileError(int line, int column, const std::string& message) const
    {
        return "File \"" + (dir.path() / "global.txt").string() + "\", line " + std::to_string(line) + ", column " + std::to_string(column) + " - " +
               message;
    }

    testsupport::TempDir dir;
    Brak::CGlobalSettings record;
};

TEST_F(Settings, MissingGlobalFileKeepsEveryDefault)
{
    // Two fields are changed beforehand, so the checks below prove that reading without a file
    // puts defaults back rather than leaving the record alone.
    record.name = "changed";
    record.showIntro = false;
    Brak::readGlobalSettings(record);
    const Brak::CGlobalSettings defaults;
    EXPECT_EQ(record.name, "mission2");
    EXPECT_EQ(record.userAircraft, "spitfire");
    EXPECT_EQ(record.userWeapon, 1);
    EXPECT_EQ(record.difficulty, 0.5f);
    EXPECT_EQ(record.sunAngle, 50.0f);
    EXPECT_EQ(record.weather, "clear");
    EXPECT_TRUE(record.showIntro);
    EXPECT_FALSE(record.skipMenu);
    const Brak::CProgramGlobals& g = Brak::getProgramGlobals();
    EXPECT_TRUE(g.aircraftRestrictions && g.missionRestrictions);
    EXPECT_FALSE(g.captureTools || g.frameRingCapture || g.viewerEnable);
    EXPECT_EQ(g.roadFadeStartWidthMul, 400.0f);
    EXPECT_EQ(g.roadFadeEndWidthMul, 800.0f);
    EXPECT_EQ(g.viewerBigStep, 500);
    EXPECT_EQ(g.viewerSmallStep, 50);
}

TEST_F(Settings, EveryKeyInOrderAndCaseInsensitive)
{
    // Section and key names are written in mixed case, and values such as SunAngle 30 differ from
    // the defaults so that a skipped key would show. The order is not purely alphabetical:
    // RoadFadeStartWidthMul comes before RoadFadeEndWidthMul. The stray word extra after the two
    // VCapture values is accepted.
    ASSERT_EQ(readGlobal("brak { video { VSyncType 1 } }\n"
                         "EPISODE { DebugInfo true Difficulty 0.25 FPS true Name m7 Sensitivity 0.75\n"
                         "  StartFromAirdrom true SunAngle 30 UserAircraft hurricane UserWeapon 2 Weather rain }\n"
                         "program { aircraftrestrictions false CaptureTools true MissionRestrictions false\n"
                         "  ShowIntro false skipmenu true VCapture { BufferDuration 5 BufferFramesPerSecond 25 extra } }\n"
                         "Terra { RoadFadeStartWidthMul 100 RoadFadeEndWidthMul 200 }\n"
                         "Viewer { BigStep 7 Enable true SmallStep 3 }\n"),
              "");
    EXPECT_TRUE(record.debugInfo && record.fps && record.startFromAirdrom && record.skipMenu);
    EXPECT_FALSE(record.showIntro);
    EXPECT_EQ(record.difficulty, 0.25f);
    EXPECT_EQ(record.name, "m7");
    EXPECT_EQ(record.sensitivity, 0.75f);
    EXPECT_EQ(record.sunAngle, 30.0f);
    EXPECT_EQ(record.userAircraft, "hurricane");
    EXPECT_EQ(record.userWeapon, 2);
    EXPECT_EQ(record.weather, "rain");
    const Brak::CProgramGlobals& g = Brak::getProgramGlobals();
    EXPECT_FALSE(g.aircraftRestrictions || g.missionRestrictions);
    // SkipMenu is stored in the record and in the globals alike. frameRingCapture has no key here:
    // a VCapture section read with CaptureTools on raises it.
    EXPECT_TRUE(g.captureTools && g.frameRingCapture && g.skipMenu && g.viewerEnable);
    EXPECT_EQ(g.bufferDuration, 5);
    EXPECT_EQ(g.bufferFramesPerSecond, 25);
    EXPECT_EQ(g.roadFadeStartWidthMul, 100.0f);
    EXPECT_EQ(g.roadFadeEndWidthMul, 200.0f);
    EXPECT_EQ(g.viewerBigStep, 7);
    EXPECT_EQ(g.viewerSmallStep, 3);
    EXPECT_EQ(Brak::getVideoSettings().vsyncType, 1);
}

TEST_F(Settings, OrderAndCaptureRules)
{
    // A key out of order inside a section cannot be left behind.
    EXPECT_EQ(readGlobal("Episode {\n  Weather rain\n  Name m7\n}\n"),
              fileError(3, 7, "Attempt to leave section before all data is read"));
    // A section out of order at the top level, or any text after the last
    // section read, would be passed over: it is refused where it stands.
    EXPECT_EQ(readGlobal("Viewer { Enable true }\nProgram { SkipMenu true }\n"),
              fileError(2, 8, "Unexpected \"Program\": the sections are Brak, Episode, Program, Terra and Viewer, "
                              "each at most once and in this order"));
    EXPECT_NE(readGlobal("Program { SkipMenu true }\nBrak { Video { VSyncType 1 } }\n").find("Unexpected \"Brak\""),
              std::string::npos);
    EXPECT_NE(readGlobal("Terra { } Terra { }").find("Unexpected \"Terra\""), std::string::npos);
    // Values with a range are refused outside it.
    for (const char* text : {"Episode { Difficulty -100000 }", "Episode { Sensitivity 7 }", "Episode { SunAngle nan }",
                             "Program { CaptureTools true VCapture { BufferDuration 2147483647 BufferFramesPerSecond 50 } }",
                             "Program { CaptureTools true VCapture { BufferDuration 1000 BufferFramesPerSecond 0 } }",
                             "Terra { RoadFadeStartWidthMul -1 }", "Viewer { BigStep 0 }", "Viewer { SmallStep -5 }"})
        EXPECT_NE(readGlobal(text).find("out of range"), std::string::npos) << text;
    // These lie inside the ranges, some right beside a refused value: a road width of 0 passes
    // where -1 failed, a BigStep of 1 where 0 failed. The nan above needs its own case because
    // ordered comparisons with it are false, so a test for too small or too large alone would let
    // it through.
    EXPECT_EQ(readGlobal("Episode { Difficulty 2 Sensitivity 0 SunAngle -90 } Program { CaptureTools true VCapture { "
                         "BufferDuration 600000 BufferFramesPerSecond 100 } } Terra { RoadFadeStartWidthMul 0 } "
                         "Viewer { BigStep 1 SmallStep 1000000 }"),
              "");

    // VCapture without CaptureTools: content ignored, even malformed.
    Brak::getProgramGlobals() = {};
    EXPECT_EQ(readGlobal("Program { VCapture { BufferDuration x } }"), "");
    EXPECT_FALSE(Brak::getProgramGlobals().frameRingCapture);
    EXPECT_EQ(Brak::getProgramGlobals().bufferDuration, 0);
    // With CaptureTools both values are required integers.
    EXPECT_EQ(readGlobal("Program { CaptureTools true VCapture { BufferDuration x } }"),
              fileError(1, 56, "Integer expected"));
    EXPECT_EQ(readGlobal("Program { CaptureTools true VCapture { BufferDuration 5 } }"),
              fileError(1, 58, "Expected \"BufferFramesPerSecond\", got \"}\""));
    // Without VCapture the ring flag is cleared.
    Brak::getProgramGlobals().frameRingCapture = true;
    EXPECT_EQ(readGlobal("Program { CaptureTools true }"), "");
    EXPECT_FALSE(Brak::getProgramGlobals().frameRingCapture);
}

std::string readEngine(const char* text)
{
    return testsupport::readError(text, [](CStructuredDataText& reader) { Brak::readEngineSettings(reader); });
}

TEST_F(Settings, EngineSettingsDefaultsValuesAndOverrides)
{
    // These refer to the live settings objects, so the same four names show the new values after
    // each later read.
    const Brak::CAudioSettings& audio = Brak::getAudioSettings();
    const Brak::CVideoSettings& video = Brak::getVideoSettings();
    const Brak::CDeviceSettings& device = Brak::getDeviceSettings();
    const Brak::CTextureSettings& textures = Brak::getTextureSettings();
    EXPECT_EQ(audio.bitsPerSample, 16u);
    EXPECT_EQ(audio.channels, 2u);
    EXPECT_TRUE(audio.hwAccel);
    EXPECT_EQ(audio.samplesPerSec, 48000u);
    EXPECT_EQ(device.fullscreenWidth, 1024u);
    EXPECT_EQ(device.fullscreenHeight, 768u);
    EXPECT_EQ(device.bitsPerPixel, 32u);
    EXPECT_EQ(video.antiAliasing + video.vsyncType + textures.textureCompression + textures.textureResDegradation, 0);
    EXPECT_FALSE(textures.autoGenMipMaps);

    EXPECT_EQ(readEngine(""), "");
    // One Video section feeds three objects: FullscreenMode goes to the device settings as width,
    // height and bits per pixel, the texture keys and AutoGenMipMaps to the texture settings, the
    // rest to the video settings. An empty Terra section between the two is accepted.
    EXPECT_EQ(readEngine("Audio { BitsPerSample 8 Channels 1 HWAccel false SamplesPerSec 22050 }\n"
                         "Terra { }\n"
                         "Video { AntiAliasing 2 AutoGenMipMaps true FullscreenMode 800 600 16\n"
                         "        TextureCompression 1 TextureResDegradation 2 VSyncType 1 }"),
              "");
    EXPECT_EQ(audio.bitsPerSample, 8u);
    EXPECT_EQ(audio.channels, 1u);
    EXPECT_FALSE(audio.hwAccel);
    EXPECT_EQ(audio.samplesPerSec, 22050u);
    EXPECT_EQ(video.antiAliasing, 2);
    EXPECT_TRUE(textures.autoGenMipMaps);
    EXPECT_EQ(device.fullscreenWidth, 800u);
    EXPECT_EQ(device.fullscreenHeight, 600u);
    EXPECT_EQ(device.bitsPerPixel, 16u);
    EXPECT_EQ(textures.textureCompression, 1);
    EXPECT_EQ(textures.textureResDegradation, 2);
    EXPECT_EQ(video.vsyncType, 1);

    // A second file overrides only what it names.
    EXPECT_EQ(readEngine("Video { VSyncType 2 }"), "");
    EXPECT_EQ(video.vsyncType, 2);
    EXPECT_EQ(device.fullscreenWidth, 800u);

    // With one number given, the closing brace at column 28 is read where the height should be,
    // hence column 29. An unknown key such as Gamma gets no message of its own: it stays unread
    // and is reported when the section is left, just like a key out of order.
    const std::pair<const char*, const char*> errors[] = {
        {"Video { FullscreenMode 800 }", "File \"\", line 1, column 29 - Unsigned long expected"},
        {"Video { FullscreenMode 800 600 }", "File \"\", line 1, column 33 - Unsigned long expected"},
        {"Audio { BitsPerSample x16 }", "File \"\", line 1, column 26 - Integer expected"},
        {"Audio { Channels 2 BitsPerSample 8 }", "File \"\", line 1, column 33 - Attempt to leave section before all data is read"},
        {"Video { Gamma 2 }", "File \"\", line 1, column 14 - Attempt to leave section before all data is read"},
        {"Terra { DetailTextures false }", "File \"\", line 1, column 23 - Attempt to leave section before all data is read"},
    };
    for (const auto& [text, error] : errors)
        EXPECT_EQ(readEngine(text), error) << text;
    EXPECT_EQ(device.fullscreenWidth, 800u) << "a failed FullscreenMode changes nothing";
}

TEST_F(Settings, FileUnreadableFromItsFirstTokenIsLoggedAndTheDefaultsStay)
{
    // In these texts the very first token is already wrong. Such an error is logged and swallowed,
    // whereas the errors in the tests above reach the caller. Comment lines count towards the line
    // number, and an unclosed quote is reported where it opens, at column 1.
    const struct {
        const char* text;
        int line, column;
        const char* message;
    } cases[] = {
        {"garbage\nEpisode { Name m7 }\n", 1, 8, "Unknown section \"garbage\""},
        {"// settings\n  { Episode { Name m7 } }\n", 2, 4, "Unknown section \"{\""},
        {"\"Episode { Name m7 }\n", 1, 1, "File terminated unexpectedly while parsing a quoted string"},
        {"}\n", 1, 2, "Unmatched }"},
    };
    const std::string log = (dir.path() / "errorlog.txt").string();
    for (const auto& c : cases) {
        std::filesystem::remove(log);
        ASSERT_TRUE(platform::openErrorLog(log));
        record.name = "changed";
        EXPECT_EQ(readGlobal(c.text), "") << c.text;
        platform::closeErrorLog();
        // Binary mode keeps the carriage return that the comparison expects.
        std::ifstream in(log, std::ios::binary);
        std::stringstream written;
        written << in.rdbuf();
        // The line's date and time read as "##".
        EXPECT_EQ(std::regex_replace(written.str(), std::regex("^## [0-9/]{8} # [0-9:]{8} ##"), "##"),
                  "## CStructuredDataText::exception # " + fileError(c.line, c.column, c.message) + "\r\n")
            << c.text;
        EXPECT_EQ(record.name, "mission2") << c.text;
    }
    // An empty file, or comments only, is no error.
    std::filesystem::remove(log);
    ASSERT_TRUE(platform::openErrorLog(log));
    EXPECT_EQ(readGlobal("// nothing yet\n"), "");
    platform::closeErrorLog();
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
}

// A file the system will not read is named with the system's reason, once;
// the game starts with the defaults.
TEST_F(Settings, AFileTheSystemWillNotReadIsNamedWithItsReasonAndTheDefaultsStay)
{
    // Storage folder and reporter are process-wide and not reset by the fixture. The reporter also
    // writes into a local vector, so it has to be removed before this test returns.
    Brak::setStorageFolder(dir.path().string());
    std::vector<std::string> reports;
    Brak::setStorageReporter([&](const std::string& message) { reports.push_back(message); });
    dir.write("global.txt", "Episode { Name m7 }\n");
    const auto file = dir.path() / "global.txt";
    std::filesystem::permissions(file, std::filesystem::perms::none);
    // Two reads against one expected report: the second failure must stay quiet.
    for (int read = 0; read < 2; ++read) {
        record.name = "changed";
        std::string error;
        {
            // File modes do not stop a superuser, so the read is made under this guard. Its scope
            // ends before the permissions are changed back.
            testsupport::ActingAsNobody nobody(dir.path());
            try {
                Brak::readGlobalSettings(record);
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(record.name, "mission2");
    }
    // Everything is put back ahead of the first fatal assertion, which would otherwise return
    // early and leave the changes behind.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Brak::setStorageReporter(nullptr);
    Brak::setStorageFolder("Storage");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\"global.txt\" (" + std::string(std::strerror(EACCES)) + ")"), std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("the game starts with the default settings"), std::string::npos) << reports[0];
}

TEST_F(Settings, UnknownSubsectionInBrakFailsWhenTheSectionIsLeft)
{
    // Audio is known and may be empty. Sound is not asked for, so the fault shows on leaving Brak,
    // one column past the name's end at 22.
    EXPECT_EQ(readGlobal("Brak { Audio { } Sound { } }"),
              fileError(1, 23, "Attempt to leave section before all data is read"));
}

} // namespace
