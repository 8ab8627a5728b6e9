// The options page on the demo menu, driven by scripted clicks: the bars
// shown from the settings in force and written back by "apply", the live
// volume preview and "back", the video mode selector, the input layer's
// life, and the key bindings table with its rebinding frame.
#include "StartMenuFixture.h"

#include "engine/core/values/Clock.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/sound/SoundLayer.h"
#include "engine/render/sound/Volume.h"
#include "engine/ui/widgets/PrevNextLine.h"
#include "engine/ui/widgets/ScrollBar.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/InputDevices.h"
#include "game/mission/settings/GameSettings.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/objects/base/ObjDetail.h"
#include "game/support/InputLayer.h"
#include "platform/dinput/DInput.h"
#include "platform/dsound/DSoundTesting.h"

#include <utility>

namespace {

using Brak::UI::JScrollBar;
using menutest::StartMenuTest;

// Every bar of the four sub-pages.
const std::pair<const char*, const char*> kBars[] = {
    {"page_options_game", "difficulty"},      {"page_options_game", "console"},
    {"page_options_game", "aim"},             {"page_options_game", "autoaim"},
    {"page_options_game", "radar"},           {"page_options_video", "texDetail"},
    {"page_options_video", "texComp"},        {"page_options_video", "geomDetail"},
    {"page_options_video", "terraDetail"},    {"page_options_video", "terraDTex"},
    {"page_options_audio", "hwAccel"},        {"page_options_audio", "quality"},
    {"page_options_audio", "voiceNum"},       {"page_options_audio", "masterVolume"},
    {"page_options_audio", "speechVolume"},   {"page_options_audio", "musicVolume"},
    {"page_options_audio", "engineVolume"},   {"page_options_audio", "effectsVolume"},
    {"page_options_controls", "mouse"},       {"page_options_controls", "inverse"},
    {"page_options_controls", "mousesens"},   {"page_options_controls", "keyboardsens"},
};

class OptionsPages : public StartMenuTest {
protected:
    void SetUp() override
    {
        StartMenuTest::SetUp();
        platform::setForeground(true);
        resetInputDevices();
        getBindings() = CBindings();
        // As the game does: the pilot's file has a terrain section.
        Brak::JTerra::registerSettingReader();
        resetSettings();
    }
    void TearDown() override
    {
        StartMenuTest::TearDown();
        Brak::setTerraSettingReader(nullptr);
        resetSettings();
        resetInputDevices();
        getBindings() = CBindings();
        if (soundDevice) {
            Brak::setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
            Brak::dsound::setTestSwitches({});
        }
    }

    // Pilot 0's settings file with the master volume 0.65.
    void storePilot0WithMasterVolume065()
    {
        std::string file = menutest::readSource(std::string(BRAK_TEST_DATA_DIR) + "/game/frontend/player_files/pilot0.txt");
        const auto at = file.find("  Master 0.5\r\n");
        ASSERT_NE(at, std::string::npos);
        file.replace(at, 14, "  Master 0.65\r\n");
        store("pilot0.txt", file);
    }

    // What "apply" reads back.
    static void resetSettings()
    {
        Brak::resetEngineSettings();
        Brak::JTerra::settings() = {};
        getAudioVolumes() = {};
        pilotProgramSettings().pilotVideoSettings = {};
        objectDetail().ObjDetail = 0.5f;
        Brak::setMaxVoices(32);
        pilotProgramSettings().pilotMasterVolume = 1.0f;
    }
    // A loopback sound device, so that there is a primary buffer.
    void openSoundDevice()
    {
        Brak::dsound::TestSwitches switches;
        switches.loopback = true;
        Brak::dsound::setTestSwitches(switches);
        IDirectSound8* raw = nullptr;
        ASSERT_EQ(DirectSoundCreate8(nullptr, &raw, nullptr), DS_OK);
        _com_ptr_t<IDirectSound8> device;
        device.Attach(raw);
        Brak::setSoundDevice(device, nullptr, true, 2, 22050, 16);
        soundDevice = true;
    }
    static long primaryVolume()
    {
        LONG volume = 1;
        Brak::getPrimaryBuffer()->GetVolume(&volume);
        return volume;
    }

    static Brak::CRefPtr<JScrollBar> bar(const char* page, const char* name) { return control<JScrollBar>(page, name); }
    static int position(const char* page, const char* name) { return bar(page, name)->getValue()->getValue(); }
    static std::vector<int> positions()
    {
        std::vector<int> out;
        for (const auto& [page, name] : kBars)
            out.push_back(position(page, name));
        return out;
    }
    // A click on position p of a bar: its base button's pixel moved by p
    // bar steps.
    void clickBar(const char* page, const char* name, int p)
    {
        int x = 0, y = 0;
        gamerun::controlPixel(page, name, 1024, 768, x, y);
        float step[2] = {0, 0};
        bar(page, name)->getBarStep(step);
        clickAt(x + int(step[0]) * p, y + int(step[1]) * p);
    }
    // A click on a cell of the controls table: row's first cell, moved by
    // the column's offset in row 0.
    void clickCell(int row, int column)
    {
        int x = 0, y = 0, x0 = 0, y0 = 0, xc = 0, yc = 0;
        gamerun::tableRowPixel("page_options_controls", "control", row, 1024, 768, x, y);
        gamerun::controlPixel("page_options_controls", "control_cell_0_0", 1024, 768, x0, y0);
        gamerun::controlPixel("page_options_controls", "control_cell_0_" + std::to_string(column), 1024, 768, xc, yc);
        clickAt(x + xc - x0, y + yc - y0);
    }
    void openOptions()
    {
        openMenu();
        click("page_main", "options");
        ASSERT_TRUE(shown("page_options_game"));
    }

    bool soundDevice = false;
};

TEST_F(OptionsPages, ShowApplyShowKeepsEveryBarAndApplyWritesTheChosenPositions)
{
    store("pilot0.txt", menutest::readSource(std::string(BRAK_TEST_DATA_DIR) + "/game/frontend/player_files/pilot0.txt"));
    openSoundDevice();
    openOptions();
    const std::vector<int> first = positions();
    // The stored file's settings: radar 2000 in the middle, 22050 samples,
    // 34 voices of 60, inverse mouse (a switch is 0 for true).
    EXPECT_EQ(position("page_options_game", "radar"), 5);
    EXPECT_EQ(position("page_options_game", "difficulty"), 2);
    EXPECT_EQ(position("page_options_audio", "quality"), 1);
    EXPECT_EQ(position("page_options_audio", "voiceNum"), 7); // (34 - 4) * 15 / 60
    EXPECT_EQ(position("page_options_audio", "masterVolume"), 5);
    EXPECT_EQ(position("page_options_controls", "inverse"), 0);
    EXPECT_EQ(position("page_options_video", "texDetail"), 0);
    click("options", "apply");
    ASSERT_TRUE(shown("page_main"));
    click("page_main", "options");
    EXPECT_EQ(positions(), first);

    // Chosen positions: all voices, the best quality, the texture bar at
    // its left end.
    click("options", "audio");
    clickBar("page_options_audio", "voiceNum", 15);
    clickBar("page_options_audio", "quality", 2);
    click("options", "video");
    clickBar("page_options_video", "texDetail", 0);
    click("options", "apply");
    const std::string pilot = stored("pilot0.txt");
    EXPECT_EQ(pilot, menutest::readSource(std::string(BRAK_TEST_DATA_DIR) + "/game/frontend/player_files/options_applied.txt"));
    for (const char* line : {"\r\nMaxVoices 64\r\n", "    SamplesPerSec 48000\r\n", "  RadarDist 2000\r\n",
                             "    TextureResDegradation 2\r\n"})
        EXPECT_NE(pilot.find(line), std::string::npos) << line;
    EXPECT_TRUE(storedExists("control0.txt"));
}

// Each end of the auto-aim bar names the aim cone the player gets there:
// the bar set to an end and applied, the cone of the stored setting. Both
// ends keep a cone, so neither says "Off".
TEST_F(OptionsPages, TheAutoAimBarsEndsNameTheConeTheyGive)
{
    openOptions();
    const int last = bar("page_options_game", "autoaim")->getMaxValue();
    ASSERT_GT(last, 0);
    struct End {
        int position;
        std::string label;
        float cone = 0.0f;
    };
    End ends[] = {{0, sheetText("page_options_game", "autoaim_value_0")},
                  {last, sheetText("page_options_game", "autoaim_value_1")}};
    for (End& end : ends) {
        SCOPED_TRACE(end.label);
        ASSERT_TRUE(shown("page_options_game"));
        clickBar("page_options_game", "autoaim", end.position);
        ASSERT_EQ(position("page_options_game", "autoaim"), end.position);
        click("options", "apply");
        ASSERT_TRUE(shown("page_main"));
        end.cone = autoaimConeAngle(getGameSettings().AutoaimRadius);
        EXPECT_GT(end.cone, 0.0f);
        click("page_main", "options");
    }
    const End& wide = ends[0].cone > ends[1].cone ? ends[0] : ends[1];
    const End& narrow = ends[0].cone > ends[1].cone ? ends[1] : ends[0];
    EXPECT_GT(wide.cone, narrow.cone);
    EXPECT_EQ(wide.label, "Wide") << wide.cone << " rad at position " << wide.position;
    EXPECT_EQ(narrow.label, "Narrow") << narrow.cone << " rad at position " << narrow.position;
}

// Without a sound device nothing shows the master volume: "apply" keeps
// the one the pilot's file gave, so a later start with sound is not silent.
TEST_F(OptionsPages, ApplyWithoutASoundDeviceKeepsTheMasterVolumeOfTheFile)
{
    storePilot0WithMasterVolume065();
    ASSERT_FALSE(Brak::getPrimaryBuffer());
    openOptions();
    click("options", "apply");
    ASSERT_TRUE(shown("page_main"));
    EXPECT_NE(stored("pilot0.txt").find("\r\n  Master 0.65\r\n"), std::string::npos) << stored("pilot0.txt");
    EXPECT_FLOAT_EQ(pilotProgramSettings().pilotMasterVolume, 0.65f);
}

// Without a sound device the master bar still shows the pilot's volume,
// and a position chosen on it is what "apply" keeps.
TEST_F(OptionsPages, WithoutASoundDeviceTheMasterBarShowsAndKeepsThePilotsVolume)
{
    ASSERT_FALSE(Brak::getPrimaryBuffer());
    const struct {
        const char* file;
        int shown;
        int chosen;
        const char* written;
    } cases[] = {
        {"  Master 1\r\n", 10, 3, "\r\n  Master 0.3\r\n"},
        {"  Master 0.2\r\n", 2, 10, "\r\n  Master 1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TearDown();
        SetUp();
        std::string file = menutest::readSource(std::string(BRAK_TEST_DATA_DIR) + "/game/frontend/player_files/pilot0.txt");
        const auto at = file.find("  Master 0.5\r\n");
        ASSERT_NE(at, std::string::npos);
        file.replace(at, 14, c.file);
        store("pilot0.txt", file);
        openOptions();
        click("options", "audio");
        ASSERT_TRUE(shown("page_options_audio"));
        EXPECT_EQ(position("page_options_audio", "masterVolume"), c.shown);
        clickBar("page_options_audio", "masterVolume", c.chosen);
        click("options", "apply");
        ASSERT_TRUE(shown("page_main"));
        EXPECT_NE(stored("pilot0.txt").find(c.written), std::string::npos) << stored("pilot0.txt");
        EXPECT_FLOAT_EQ(pilotProgramSettings().pilotMasterVolume, float(c.chosen) / 10.0f);
        click("page_main", "options");
        click("options", "audio");
        EXPECT_EQ(position("page_options_audio", "masterVolume"), c.chosen) << "shown again";
        click("options", "back");
    }
}

// Each pilot's master volume is his own: a pilot whose file gives none
// keeps 1 on "apply", not the volume of the pilot read before him.
TEST_F(OptionsPages, ApplyWithoutASoundDeviceGivesANewPilotTheFullMasterVolume)
{
    store("pilots.txt", "0\r\n0 \"Ann\" 1\r\n1 \"Bob\" 1\r\n");
    storePilot0WithMasterVolume065();
    ASSERT_FALSE(Brak::getPrimaryBuffer());
    openMenu();
    EXPECT_FLOAT_EQ(pilotProgramSettings().pilotMasterVolume, 0.65f);
    click("page_main", "pilot");
    select("page_pilot", "pilots", 1);
    click("page_pilot", "play");
    ASSERT_TRUE(shown("page_main"));
    ASSERT_EQ(roster.selectedPilot, 1);
    click("page_main", "options");
    ASSERT_TRUE(shown("page_options_game"));
    click("options", "apply");
    ASSERT_TRUE(shown("page_main"));
    EXPECT_NE(stored("pilot1.txt").find("\r\n  Master 1\r\n"), std::string::npos) << stored("pilot1.txt");
    EXPECT_NE(stored("pilot0.txt").find("\r\n  Master 0.65\r\n"), std::string::npos);
}

// Moving the master and music bars is heard at once; "back" puts back the
// volumes of the moment the page was shown and writes nothing, "apply"
// keeps the new ones.
TEST_F(OptionsPages, VolumePreviewThenBackOrApply)
{
    const struct {
        const char* button;
        long master;
        float music;
        bool written;
    } cases[] = {
        {"back", Brak::volumeToMillibels(masterLinear(-602)), 0.3f, false},
        {"apply", 0, 0.2f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        TearDown();
        SetUp();
        openSoundDevice();
        openMenu();
        Brak::getPrimaryBuffer()->SetVolume(-602);
        getAudioVolumes().Music = 0.3f;
        click("page_main", "options");
        click("options", "audio");
        ASSERT_TRUE(shown("page_options_audio"));
        EXPECT_EQ(position("page_options_audio", "masterVolume"), 5);
        EXPECT_EQ(position("page_options_audio", "musicVolume"), 3);
        clickBar("page_options_audio", "masterVolume", 10);
        EXPECT_EQ(primaryVolume(), 0);
        clickBar("page_options_audio", "musicVolume", 2);
        EXPECT_FLOAT_EQ(getAudioVolumes().Music, 0.2f);
        EXPECT_EQ(primaryVolume(), 0);
        click("options", c.button);
        EXPECT_TRUE(shown("page_main"));
        EXPECT_EQ(primaryVolume(), c.master);
        EXPECT_NEAR(getAudioVolumes().Music, c.music, 1e-6f);
        EXPECT_EQ(storedExists("pilot0.txt") && stored("pilot0.txt").find("MaxVoices") != std::string::npos,
                  c.written);
    }
}

// What "apply" writes as the full-screen mode, and the live mode, which
// no choice changes.
TEST_F(OptionsPages, ApplyWritesTheChosenModeOrThePilotsAndNeverSwitchesTheLiveMode)
{
    const struct {
        const char* what;
        int index; // -1: the last offered mode
        bool zeroVoiceBar;
        bool pilotsMode;
        const char* voices;
    } cases[] = {
        {"the last mode offered", -1, false, false, "MaxVoices 32"},
        {"an index past the list keeps the pilot's mode", 1000, false, true, nullptr},
        {"a bar of largest position 0 reads as its left end", 0, true, false, "MaxVoices 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        std::filesystem::remove(dir.path() / "pilot0.txt");
        openOptions();
        click("options", "video");
        const auto modes = control<Brak::UI::JPrevNextLine>("page_options_video", "videoMode");
        ASSERT_EQ(modes->entries.size(), menu->getVideoModes().size());
        ASSERT_GE(modes->entries.size(), 2u);
        const Brak::CDeviceSettings live = Brak::getDeviceSettings();
        const Brak::CDeviceSettings pilotMode = pilotProgramSettings().pilotVideoSettings.device;
        modes->index = c.index < 0 ? int(modes->entries.size()) - 1 : c.index;
        if (c.zeroVoiceBar)
            bar("page_options_audio", "voiceNum")->setMaxValue(0);
        if (c.pilotsMode) {
            // The selector wraps its index at its next update: apply at once.
            menu->onApplyOptions();
        } else {
            click("options", "apply");
            ASSERT_TRUE(shown("page_main"));
        }
        const std::string pilot = stored("pilot0.txt");
        std::string mode;
        if (c.pilotsMode) {
            mode = std::to_string(pilotMode.fullscreenWidth) + " " + std::to_string(pilotMode.fullscreenHeight) + " " +
                   std::to_string(pilotMode.bitsPerPixel);
        } else {
            const CVideoModeEntry& chosen = menu->getVideoModes()[std::size_t(modes->index)];
            mode = std::to_string(chosen.width) + " " + std::to_string(chosen.height) + " " +
                   std::to_string(chosen.bitDepth);
        }
        EXPECT_NE(pilot.find("    FullScreenMode " + mode + "\r\n"), std::string::npos) << mode << "\n" << pilot;
        if (c.voices) {
            EXPECT_NE(pilot.find(std::string("\r\n") + c.voices + "\r\n"), std::string::npos) << pilot;
        }
        const Brak::CDeviceSettings& now = Brak::getDeviceSettings();
        EXPECT_EQ(now.fullscreenWidth, live.fullscreenWidth);
        EXPECT_EQ(now.fullscreenHeight, live.fullscreenHeight);
        EXPECT_EQ(now.bitsPerPixel, live.bitsPerPixel);
        EXPECT_EQ(now.windowed, live.windowed);
        // The pilot's copy follows the file.
        if (!c.pilotsMode) {
            EXPECT_EQ(std::to_string(pilotProgramSettings().pilotVideoSettings.device.fullscreenWidth) + " " +
                          std::to_string(pilotProgramSettings().pilotVideoSettings.device.fullscreenHeight) + " " +
                          std::to_string(pilotProgramSettings().pilotVideoSettings.device.bitsPerPixel),
                      mode);
        }
    }
}

TEST_F(OptionsPages, TheInputLayerLivesWhileOptionsIsShown)
{
    for (const char* leave : {"back", "apply"}) {
        SCOPED_TRACE(leave);
        openOptions();
        EXPECT_EQ(getInputDevices().controlFileNumber, 0);
        EXPECT_FALSE(getInputDevices().devices.empty());
        click("options", leave);
        EXPECT_TRUE(shown("page_main"));
        EXPECT_EQ(getInputDevices().controlFileNumber, -1);
        EXPECT_TRUE(getInputDevices().devices.empty());
    }
}

TEST_F(OptionsPages, ControlsTableRebindsACellAndBlinksWhileNothingElseRuns)
{
    openOptions();
    click("options", "controls");
    ASSERT_TRUE(shown("page_options_controls"));
    const auto table = control<Brak::UI::JScrollTable>("page_options_controls", "control");
    ASSERT_EQ(table->getCellText(9, 0), "Fire guns");
    ASSERT_EQ(table->getCellText(9, 1), "Space");

    // Column 0 is the action's name: nothing starts.
    clickCell(9, 0);
    EXPECT_EQ(getBindings().pendingAction, -1);
    EXPECT_EQ(table->selectedRow, -1);
    EXPECT_EQ(table->getCellText(9, 0), "Fire guns");

    clickCell(9, 1);
    EXPECT_EQ(getBindings().pendingAction, 9);
    EXPECT_EQ(getBindings().pendingPair, 0);
    // The blink follows the clock modulo 1000; a click on "back" meanwhile
    // is not seen.
    const std::string& press = getLocalizedString("PressAnyKey");
    ASSERT_FALSE(press.empty());
    const struct {
        std::uint32_t at;
        bool blinkOn;
    } blinks[] = {{501, true}, {999, true}, {1000, false}, {1500, false}, {1501, true}, {2250, false}, {2750, true}};
    for (const auto& b : blinks) {
        SCOPED_TRACE(b.at);
        const std::uint32_t now = Brak::getClock().getTime();
        const std::uint32_t target = (now / 1000 + 1) * 1000 + b.at % 1000;
        input.frame(target - now);
        ASSERT_EQ(Brak::getClock().getTime() % 1000, b.at % 1000);
        EXPECT_EQ(table->getCellText(9, 1), b.blinkOn ? press : std::string());
        EXPECT_EQ(table->getCellText(9, 2), "") << "the other cells stay";
        EXPECT_EQ(table->getCellText(8, 1), "G");
    }
    click("options", "back");
    EXPECT_TRUE(shown("page_options_controls"));
    EXPECT_EQ(getBindings().pendingAction, 9);

    // A key ends it and the table shows the new key.
    for (const auto& device : getInputDevices().devices)
        device->Acquire();
    Brak::dinput::feedEvent(testsupport::keyEvent(SDL_SCANCODE_W, true));
    frames(2);
    EXPECT_EQ(getBindings().pendingAction, -1);
    EXPECT_EQ(table->selectedRow, -1);
    EXPECT_EQ(getBindings().table[9][0], std::uint32_t(DIK_W));
    EXPECT_EQ(table->getCellText(9, 1), "W");
    Brak::dinput::feedEvent(testsupport::keyEvent(SDL_SCANCODE_W, false));

    // "default" puts the defaults back into the bindings and the table.
    click("page_options_controls", "default");
    EXPECT_EQ(getBindings().table[9][0], std::uint32_t(DIK_SPACE));
    EXPECT_EQ(table->getCellText(9, 1), "Space");
    click("options", "apply");
    EXPECT_TRUE(shown("page_main"));
}

} // namespace
