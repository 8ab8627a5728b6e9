// The pilot settings file: the full and short forms against the golden
// files, what the reader changes and keeps, the sound hooks it drives, and
// creating and selecting pilots.
#include "PlayerStorage.h"

#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/sound/SoundLayer.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/menu/PlayerFiles.h"
#include "game/mission/input/ControlFile.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/objects/base/ObjDetail.h"
#include "platform/dsound/DSoundTesting.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

namespace {

using frontendtest::golden;

// The values behind the golden file pilot0.txt. Many differ from what SetUp leaves behind, such as
// maxVoices 34 against 32, so a value that was not read back shows up. Changing one here means
// changing the golden file and the expectations of the read-back test with it.
CPilotSettingsValues goldenValues()
{
    CPilotSettingsValues v;
    v.effects = 0.5f;
    v.engine = 1.0f;
    v.master = 0.5f;
    // A third has no finite decimal form. The file carries it cut to six digits, so the read-back
    // test expects 0.333333f and not this value.
    v.music = 1.0f / 3.0f;
    v.speech = 0.25f;
    v.game.Difficulty = 2;
    v.game.AimOn = false;
    v.game.MouseSensitivity = 0.75f;
    v.maxVoices = 34;
    v.objDetail = 0.5f;
    v.hwAccel = false;
    v.samplesPerSec = 22050;
    v.detailRangeMultiplier = 1.5f;
    v.detailTextures = true;
    v.debugWireframe = false;
    v.antiAliasing = 2;
    v.autoGenMipMaps = true;
    v.width = 800;
    v.height = 600;
    v.bitsPerPixel = 16;
    v.textureCompression = 1;
    v.textureResDegradation = 2;
    return v;
}

// Fixture with two listed pilots, number 0 selected, neither having a settings file yet. The
// settings under test live outside the fixture, so SetUp and TearDown both put them back;
// otherwise one test's volumes or engine settings would reach the next.
class PilotSettings : public frontendtest::PlayerStorage {
protected:
    void SetUp() override
    {
        PlayerStorage::SetUp();
        Brak::resetEngineSettings();
        // Without this reader the Terra block inside the Brak section has nobody to fill
        // JTerra::settings(). TearDown takes the registration back.
        Brak::JTerra::registerSettingReader();
        Brak::JTerra::settings() = {};
        getAudioVolumes() = {};
        objectDetail().ObjDetail = 0.5f;
        // The voice count has to start from a known number, because a missing settings file leaves
        // it as it was.
        Brak::setMaxVoices(32);
        roster.pilots.emplace_back(0, "Ranger", 1);
        roster.pilots.emplace_back(1, "Other", 1);
        roster.selectedPilot = 0;
        // Three hooks append a word and a space to events, so the string shows which were called
        // and in what order. The third hook only answers whether the menu sounds are loaded, from
        // menuSoundsLoaded.
        getMenuSoundHooks() = {[this] { events += "release "; }, [this] { events += "init "; },
                               [this] { return menuSoundsLoaded; }, [this] { events += "reset "; }};
    }
    void TearDown() override
    {
        Brak::setTerraSettingReader(nullptr);
        Brak::JTerra::settings() = {};
        Brak::resetEngineSettings();
        getAudioVolumes() = {};
        objectDetail().ObjDetail = 0.5f;
        // The base is torn down last, mirroring SetUp, where it comes first.
        PlayerStorage::TearDown();
    }

    // Each word is followed by a space, so expected strings end in one too: "release reset init ".
    std::string events;
    bool menuSoundsLoaded = false;
};

TEST_F(PilotSettings, FullAndShortFormsAreTheGoldenFiles)
{
    const std::string full = formatPilotSettings(goldenValues());
    EXPECT_EQ(full, golden("pilot0.txt"));
    // 42 lines; the empty ones are 21, 27, 33 and 41.
    std::vector<std::string> lines;
    // Splits at CR LF and demands one after the last line as well: a tail without it makes find
    // return npos and stops the test. A bare LF would leave two lines joined and change the count.
    for (std::size_t at = 0; at < full.size();) {
        const std::size_t end = full.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(full.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 42u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].empty(), i + 1 == 21 || i + 1 == 27 || i + 1 == 33 || i + 1 == 41) << i + 1;
    EXPECT_EQ(formatShortPilotSettings(2), golden("pilot_short.txt"));
}

// The file is written for pilot 0, who is the selected one, so loadPilotSettings reads that same
// file. Audio, terrain and game values must arrive in the live settings, the video values only in
// pilotVideoSettings.
TEST_F(PilotSettings, FullFormReadsBackWithoutTouchingTheLiveVideoMode)
{
    ASSERT_TRUE(writePilotSettings(0, goldenValues()));
    // The pilot's copy is expected to end with windowed 0, so a live value of 1 reveals a read
    // that leaks into the running mode.
    Brak::getDeviceSettings().windowed = 1;
    // A copy and not a reference: it must keep the state before the load for the comparison below.
    const Brak::CDeviceSettings liveDevice = Brak::getDeviceSettings();
    loadPilotSettings();

    const CAudioVolumes& volumes = getAudioVolumes();
    EXPECT_EQ(volumes.Effects, 0.5f);
    EXPECT_EQ(volumes.Music, 0.333333f);
    EXPECT_EQ(volumes.Speech, 0.25f);
    const CGameSettings& game = getGameSettings();
    EXPECT_EQ(game.Difficulty, 2);
    EXPECT_FALSE(game.AimOn);
    EXPECT_EQ(game.MouseSensitivity, 0.75f);
    // goldenValues leaves RadarDist alone, so this is the value CPilotSettingsValues starts with,
    // gone through the file and back.
    EXPECT_EQ(game.RadarDist, 2000.0f);
    // The difficulty is also stored in the roster entry, because the pilot list writes it from
    // there.
    EXPECT_EQ(roster.pilots[0].difficulty, 2);
    EXPECT_EQ(Brak::getMaxVoices(), 34);
    EXPECT_EQ(Brak::getAudioSettings().samplesPerSec, 22050u);
    EXPECT_FALSE(Brak::getAudioSettings().hwAccel);
    EXPECT_EQ(Brak::JTerra::settings().detailRangeMultiplier, 1.5f);

    // "FullScreenMode" reaches the engine's "FullscreenMode", but only the
    // pilot's copy: the menu keeps its mode.
    EXPECT_EQ(pilotProgramSettings().pilotVideoSettings.device.fullscreenWidth, 800u);
    EXPECT_EQ(pilotProgramSettings().pilotVideoSettings.device.fullscreenHeight, 600u);
    EXPECT_EQ(pilotProgramSettings().pilotVideoSettings.device.bitsPerPixel, 16u);
    EXPECT_EQ(pilotProgramSettings().pilotVideoSettings.device.windowed, 0u);
    EXPECT_EQ(pilotProgramSettings().pilotVideoSettings.video.antiAliasing, 2);
    EXPECT_EQ(Brak::getDeviceSettings().fullscreenWidth, liveDevice.fullscreenWidth);
    EXPECT_EQ(Brak::getDeviceSettings().windowed, 1u);
    EXPECT_EQ(Brak::getVideoSettings().antiAliasing, 0);
}

TEST_F(PilotSettings, MissingFileResetsOnlyTheGameSettings)
{
    // Pilot 0's file is loaded first so that the settings hold something other than defaults. Only
    // then can switching to pilot 1, who has no file, show which of them are reset and which stay.
    ASSERT_TRUE(writePilotSettings(0, goldenValues()));
    loadPilotSettings();
    ASSERT_EQ(getGameSettings().Difficulty, 2);
    ASSERT_TRUE(selectPilot(1));
    const CGameSettings defaults;
    EXPECT_EQ(getGameSettings().Difficulty, defaults.Difficulty);
    EXPECT_EQ(getGameSettings().AimOn, defaults.AimOn);
    EXPECT_EQ(getGameSettings().MouseSensitivity, defaults.MouseSensitivity);
    // Pilot 1 is listed with difficulty 1, which is also the default, so both expectations agree
    // here. With another listed difficulty, the listed one would be kept.
    EXPECT_EQ(roster.pilots[1].difficulty, 1);
    // The previous pilot's volumes, voices, detail and engine settings stay.
    EXPECT_EQ(getAudioVolumes().Speech, 0.25f);
    EXPECT_EQ(Brak::getMaxVoices(), 34);
    EXPECT_EQ(Brak::getAudioSettings().samplesPerSec, 22050u);
    EXPECT_EQ(pilotProgramSettings().pilotVideoSettings.device.fullscreenWidth, 800u);
}

TEST_F(PilotSettings, ShortFormSetsOnlyTheDifficulty)
{
    // These two are moved off their defaults before the load. The short file names neither, and
    // they must come back as defaults rather than keep what was set here.
    getGameSettings().AimOn = false;
    getGameSettings().RadarDist = 1000.0f;
    store("pilot0.txt", golden("pilot_short.txt"));
    loadPilotSettings();
    CGameSettings expected;
    expected.Difficulty = 2;
    const CGameSettings& game = getGameSettings();
    EXPECT_EQ(game.Difficulty, 2);
    EXPECT_EQ(game.AimOn, expected.AimOn);
    EXPECT_EQ(game.RadarDist, expected.RadarDist);
    EXPECT_EQ(roster.pilots[0].difficulty, 2);
}

TEST_F(PilotSettings, SoundDeviceIsRecreatedOnlyWhenItsFormatChanged)
{
    // The table shows two independent effects. A changed sample rate or HWAccel gives "release
    // reset init ", while BitsPerSample and Channels alone give nothing. Loaded menu sounds add
    // one "init " at the end whether or not the format changed, so a change with sounds loaded
    // ends in two.
    const struct {
        const char* audio;
        bool loaded;
        const char* events;
    } cases[] = {
        {"", false, ""},
        {"HWAccel true SamplesPerSec 48000", false, ""},
        {"BitsPerSample 8 Channels 1", false, ""},
        {"SamplesPerSec 22050", false, "release reset init "},
        {"HWAccel false", false, "release reset init "},
        {"", true, "init "},
        {"HWAccel false", true, "release reset init init "},
    };
    for (const auto& c : cases) {
        // Each case is compared with the format in force before the read, so the previous case's
        // 22050 or HWAccel false must not carry over.
        Brak::resetEngineSettings();
        events.clear();
        menuSoundsLoaded = c.loaded;
        const std::string text = std::string("Brak { Audio { ") + c.audio + " } }";
        testsupport::readError(text, [&](CStructuredDataText& r) { readPilotSettings(r, roster.pilots[0]); });
        EXPECT_EQ(events, c.events) << c.audio << (c.loaded ? " (loaded)" : "");
    }
}

// DirectSound takes volumes in hundredths of a decibel, so the linear 0.5 has to be converted: 20
// * log10(0.5) is about -6.02 dB, which gives -602.
TEST_F(PilotSettings, MasterVolumeGoesToThePrimaryBuffer)
{
    Brak::dsound::TestSwitches switches;
    switches.loopback = true;
    // The switches are set before DirectSoundCreate8 so that the device is created under them.
    Brak::dsound::setTestSwitches(switches);
    IDirectSound8* raw = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &raw, nullptr), DS_OK);
    _com_ptr_t<IDirectSound8> device;
    // Attach takes over the reference that DirectSoundCreate8 returned. Assigning the raw pointer
    // would add a second one that nobody releases.
    device.Attach(raw);
    Brak::setSoundDevice(device, nullptr, true, 2, 22050, 16);
    store("pilot0.txt", "AudioVolumes { Master 0.5 }");
    loadPilotSettings();
    LONG volume = 0;
    ASSERT_TRUE(Brak::getPrimaryBuffer());
    Brak::getPrimaryBuffer()->GetVolume(&volume);
    EXPECT_EQ(volume, -602);
    // The device goes before the switches are restored, and its absence is what the rest of the
    // test needs.
    Brak::setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
    Brak::dsound::setTestSwitches({});
    // Without a device the key is read and nothing else happens.
    EXPECT_EQ(testsupport::readError("AudioVolumes { Master 0.5 Music 0.25 }",
                                      [&](CStructuredDataText& r) { readPilotSettings(r, roster.pilots[0]); }),
              "");
    // Music stands after Master, so its arrival shows that Master's value was consumed even with
    // no device to apply it to.
    EXPECT_EQ(getAudioVolumes().Music, 0.25f);
}

TEST_F(PilotSettings, KeysOutOfOrderFailWhenTheSectionCloses)
{
    // Through the file: the file is set aside and the player told where
    // it went wrong; the pilot goes on with the default settings.
    store("pilot0.txt", "AudioVolumes {\r\n  Music 1\r\n  Effects 1\r\n}");
    // Pilot 0 is listed with difficulty 1, so starting from 2 makes the return visible.
    getGameSettings().Difficulty = 2;
    EXPECT_NO_THROW(loadPilotSettings());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("pilot0.txt\", line 3"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("Attempt to leave section before all data is read"), std::string::npos) << reports[0];
    EXPECT_EQ(stored("pilot0.txt.bad"), "AudioVolumes {\r\n  Music 1\r\n  Effects 1\r\n}");
    // No replacement is written here, as the listed difficulty 1 is the default. With a listed 2,
    // as in the next test, the short form takes the file's place.
    EXPECT_FALSE(exists("pilot0.txt"));
    EXPECT_EQ(getGameSettings().Difficulty, 1);
    // Both texts have the later key first: the reader wants RadarDist before Difficulty and
    // AntiAliasing before VSyncType. RadarDist 1 would be out of range too, but its value is never
    // reached.
    for (const char* text : {"GameSettings { Difficulty 1 RadarDist 1 }", "Brak { Video { VSyncType 1 AntiAliasing 1 } }"}) {
        const std::string error =
            testsupport::readError(text, [&](CStructuredDataText& r) { readPilotSettings(r, roster.pilots[0]); });
        EXPECT_NE(error.find("Attempt to leave section before all data is read"), std::string::npos) << text;
    }
}

// A file that does not read to its end (a word the reader does not know
// where it stands, a second section, text after the data) is set aside
// and named, never read as defaults and then overwritten; the pilot keeps
// the pilot list's difficulty, in the short form for the next reads.
TEST_F(PilotSettings, AFileThatDoesNotReadToItsEndIsSetAside)
{
    // The reported column is the one just after the unexpected word: "Audio" fills columns 1 to 5
    // and gives 6, "AudioVolumes" gives 13. Known sections fail as well when they come late or
    // twice, because their order is fixed.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"Audio {\r\n  Music 1\r\n}\r\n", "line 1, column 6 - Unexpected \"Audio\""},
        {"GameSettings {\r\n  Difficulty 2\r\n}\r\nAudioVolumes {\r\n  Music 1\r\n}\r\n",
         "line 4, column 13 - Unexpected \"AudioVolumes\""},
        {"ObjDetail 1\r\nMaxVoices 8\r\n", "line 2, column 10 - Unexpected \"MaxVoices\""},
        {"Brak {\r\n}\r\nBrak {\r\n}\r\n", "line 3, column 5 - Unexpected \"Brak\""},
        {"GameSettings {\r\n  Difficulty 2\r\n}\r\nextra\r\n", "line 4, column 6 - Unexpected \"extra\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reports.clear();
        // If the last case's copy stayed, the next damaged file would be set aside under another
        // name, "pilot0.txt.bad2".
        std::filesystem::remove(dir.path() / "pilot0.txt.bad");
        store("pilot0.txt", c.text);
        // A listed difficulty other than the default is needed for the short form to be written
        // back.
        roster.pilots[0].difficulty = 2;
        getGameSettings().Difficulty = 2;
        // Sensitivity stands for the settings outside the difficulty: it must return to its
        // default and not keep 0.9.
        getGameSettings().Sensitivity = 0.9f;
        EXPECT_NO_THROW(loadPilotSettings());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("pilot0.txt\", line "), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(c.error), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("\"pilot0.txt.bad\""), std::string::npos) << reports[0];
        EXPECT_EQ(stored("pilot0.txt.bad"), c.text);
        EXPECT_EQ(stored("pilot0.txt"), formatShortPilotSettings(2));
        EXPECT_EQ(roster.pilots[0].difficulty, 2);
        EXPECT_EQ(getGameSettings().Difficulty, 2);
        EXPECT_EQ(getGameSettings().Sensitivity, CGameSettings().Sensitivity);
    }
}

// Values outside what the options pages can set are refused where they
// stand; the file is then set aside as any damaged one.
TEST_F(PilotSettings, ValuesOutOfRangeAreRefusedAtTheValue)
{
    // Numbers such as 2147483648, one past the int range, must be refused rather than wrap into a
    // valid value. Errors carry the engine's spelling "FullscreenMode", though the file says
    // "FullScreenMode". The column is again the one after the refused value: in the first text the
    // 2 stands in column 22, hence 23.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"AudioVolumes { Music 2 }", "line 1, column 23 - Value of \"Music\" out of range"},
        {"AudioVolumes { Master -0.5 }", "Value of \"Master\" out of range"},
        {"AudioVolumes { Effects nan }", "Value of \"Effects\" out of range"},
        {"GameSettings { Difficulty -100000 }", "Value of \"Difficulty\" out of range"},
        {"GameSettings { Difficulty 3 }", "Value of \"Difficulty\" out of range"},
        {"GameSettings { Difficulty 2147483648 }", "Value of \"Difficulty\" out of range"},
        {"GameSettings { RadarDist 50 }", "Value of \"RadarDist\" out of range"},
        {"GameSettings { MouseSensitivity 7 }", "Value of \"MouseSensitivity\" out of range"},
        {"MaxVoices 100000", "Value of \"MaxVoices\" out of range"},
        {"MaxVoices 3", "Value of \"MaxVoices\" out of range"},
        {"ObjDetail 1.5", "Value of \"ObjDetail\" out of range"},
        // The engine's section: sound format, terrain detail and video.
        {"Brak { Audio { SamplesPerSec 0 } }", "Value of \"SamplesPerSec\" out of range"},
        {"Brak { Audio { Channels 4294967295 } }", "Value of \"Channels\" out of range"},
        {"Brak { Audio { BitsPerSample -16 } }", "Value of \"BitsPerSample\" out of range"},
        {"Brak { Terra { DetailRangeMultiplier -1 } }", "Value of \"DetailRangeMultiplier\" out of range"},
        {"Brak { Terra { DetailRangeMultiplier 1e20 } }", "Value of \"DetailRangeMultiplier\" out of range"},
        {"Brak { Video { AntiAliasing -1 } }", "line 1, column 31 - Value of \"AntiAliasing\" out of range"},
        {"Brak { Video { AntiAliasing 2147483648 } }", "Value of \"AntiAliasing\" out of range"},
        {"Brak { Video { FullScreenMode 0 768 32 } }", "Value of \"FullscreenMode\" out of range"},
        {"Brak { Video { FullScreenMode 1024 99999 32 } }", "Value of \"FullscreenMode\" out of range"},
        {"Brak { Video { FullScreenMode 1024 768 -32 } }", "Value of \"FullscreenMode\" out of range"},
        {"Brak { Video { FullScreenMode 1024 768 } }", "Unsigned long expected"},
        {"Brak { Video { TextureCompression 3 } }", "Value of \"TextureCompression\" out of range"},
        {"Brak { Video { TextureResDegradation -1 } }", "Value of \"TextureResDegradation\" out of range"},
        {"Brak { Video { TextureResDegradation 40 } }", "Value of \"TextureResDegradation\" out of range"},
        // The ends of each range are in it.
        {"AudioVolumes { Music 0 Speech 1 } GameSettings { RadarDist 1000 Difficulty 2 } MaxVoices 64 ObjDetail 0", ""},
        {"Brak { Audio { SamplesPerSec 11025 } Terra { DetailRangeMultiplier 2 } Video { AntiAliasing 64 "
         "FullScreenMode 640 480 16 TextureCompression 2 TextureResDegradation 0 } }",
         ""},
    };
    for (const auto& c : cases) {
        const std::string error =
            testsupport::readError(c.text, [&](CStructuredDataText& r) { readPilotSettings(r, roster.pilots[0]); });
        // An empty error means the text must read without one. That needs its own comparison,
        // since searching for an empty string succeeds in any message.
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
        else
            EXPECT_EQ(error, "") << c.text;
    }
}

// A deleted pilot's files keep his number: any one of them passes it over.
TEST_F(PilotSettings, CreatePilotTakesTheSmallestNumberNoPilotOrFileHolds)
{
    // Pilots 0, 1 and 3 are listed, so 2 is the first gap. With any of the three files of number 2
    // on disk it is skipped, 3 is taken, and the new pilot gets 4.
    const struct {
        const char* file; // of a deleted pilot 2, null for none
        const char* text;
        int number;
    } cases[] = {
        {"pilot2.txt", "GameSettings { Difficulty 0 }", 4},
        {"Control2.txt", "1 2 3 4", 4},
        {"stats2.txt", "old", 4},
        {nullptr, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // Creating a pilot writes a statistics file, which would itself hold a number in the next
        // case: a stats4.txt left behind would push the result past 4.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove(entry.path());
        // The files were deleted directly on disk, so the resource layer must let go of those it
        // still has open.
        Brak::clearOpenResourceFiles();
        roster.pilots.clear();
        roster.pilots.emplace_back(0, "A", 1);
        roster.pilots.emplace_back(1, "B", 1);
        roster.pilots.emplace_back(3, "C", 1);
        if (c.file)
            store(c.file, c.text);
        // Trailing spaces and tabs are cut from the name, so this one is stored as "New pilot".
        ASSERT_TRUE(createPilot("New pilot  \t ", 1));
        ASSERT_EQ(roster.pilots.size(), 4u);
        EXPECT_EQ(roster.pilots.back().number, c.number);
        EXPECT_EQ(roster.pilots.back().name, "New pilot");
        // This is the index in the list, not the pilot's number: the new pilot is appended fourth
        // and selected.
        EXPECT_EQ(roster.selectedPilot, 3);
        if (c.file) {
            // The leftover file must come through unchanged; passing its number over is what
            // protects it.
            EXPECT_EQ(stored(c.file), c.text);
        }
        EXPECT_EQ(stored(getStatsFileName(c.number)), formatStats(roster.pilots.back()));
        EXPECT_EQ(getGameSettings().Difficulty, 1);
    }
}

// Difficulty 1 is what a pilot without a settings file gets anyway, so only 0 and 2 need the short
// form on disk.
TEST_F(PilotSettings, CreatePilotWritesTheShortFormForEasyAndHard)
{
    const struct {
        int difficulty;
        bool file;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        roster.pilots.clear();
        // With the list empty and both files gone, number 0 is free again, so every case creates
        // pilot 0.
        Brak::removeStorageFile("pilot0.txt");
        Brak::removeStorageFile("stats0.txt");
        getGameSettings() = {};
        ASSERT_TRUE(createPilot("P", c.difficulty));
        EXPECT_EQ(exists("pilot0.txt"), c.file) << c.difficulty;
        if (c.file) {
            EXPECT_EQ(stored("pilot0.txt"), formatShortPilotSettings(c.difficulty));
        }
        EXPECT_EQ(getGameSettings().Difficulty, c.difficulty);
        EXPECT_TRUE(exists("stats0.txt"));
    }
}

// Selecting the pilot already selected returns false and does not read his file, so the 2 stored
// there stays unseen and the difficulty remains 1. Going to pilot 1 and back makes it a real
// change, and then the file is read.
TEST_F(PilotSettings, SelectingTheCurrentPilotDoesNothing)
{
    store("pilot0.txt", "GameSettings { Difficulty 2 }");
    EXPECT_FALSE(selectPilot(0));
    EXPECT_EQ(getGameSettings().Difficulty, 1);
    EXPECT_TRUE(selectPilot(1));
    EXPECT_TRUE(selectPilot(0));
    EXPECT_EQ(getGameSettings().Difficulty, 2);
}

} // namespace
