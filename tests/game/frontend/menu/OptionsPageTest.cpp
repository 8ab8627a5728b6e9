// The options pages with no device: the video mode and anti-aliasing lists
// from any adapter, the bar positions of the settings in force and the
// values "apply" writes back from them.
#include "game/frontend/menu/OptionsPage.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Items = std::vector<std::string>;

TEST(VideoModeList, SixteenBitFormatsAndTexts)
{
    const std::vector<CVideoModeOffer> modes = {
        {640, 480, D3DFMT_R5G6B5, 0},   {640, 480, D3DFMT_X1R5G5B5, 0}, {640, 480, D3DFMT_A1R5G5B5, 0},
        {800, 600, D3DFMT_X8R8G8B8, 0}, {800, 600, D3DFMT_A8R8G8B8, 0}, {1024, 768, D3DFMT_R8G8B8, 0},
    };
    const CVideoModeList list = buildVideoModeList(modes, 800, 600, 32, "Off", "On");
    EXPECT_EQ(list.items, (Items{"640 x 480 x 16", "640 x 480 x 16", "640 x 480 x 16", "800 x 600 x 32",
                                 "800 x 600 x 32", "1024 x 768 x 32"}));
    ASSERT_EQ(list.entries.size(), 6u);
    EXPECT_EQ(list.entries[1], (CVideoModeEntry{640, 480, 16, 0}));
    EXPECT_EQ(list.entries[5], (CVideoModeEntry{1024, 768, 32, 0}));
    // Two modes match the pilot's; the later one is selected, as the walk
    // over the list sets the index at each match.
    EXPECT_EQ(list.selected, 4);
    // No multisampling anywhere: the one "off" item.
    EXPECT_EQ(list.antialiasItems, Items{"Off"});
}

TEST(VideoModeList, LevelsGiveOneChoicePerLevelFromTheLargestCount)
{
    const std::vector<CVideoModeOffer> modes = {
        {640, 480, D3DFMT_R5G6B5, 1}, {800, 600, D3DFMT_X8R8G8B8, 3}, {1024, 768, D3DFMT_X8R8G8B8, 2}};
    const CVideoModeList list = buildVideoModeList(modes, 1024, 768, 32, "Anti-aliasing off", "Anti-aliasing");
    EXPECT_EQ(list.antialiasItems,
              (Items{"Anti-aliasing off", "Anti-aliasing, 2 x 2", "Anti-aliasing, 3 x 3", "Anti-aliasing, 4 x 4"}));
    EXPECT_EQ(list.entries[1].levels, 3);
    EXPECT_EQ(list.selected, 2);
}

TEST(VideoModeList, PilotModeNotOfferedSelectsNothing)
{
    const std::vector<CVideoModeOffer> modes = {{640, 480, D3DFMT_X8R8G8B8, 0}, {800, 600, D3DFMT_R5G6B5, 0}};
    // Same size, other depth: no match either.
    EXPECT_FALSE(buildVideoModeList(modes, 800, 600, 32, "off", "on").selected);
    EXPECT_FALSE(buildVideoModeList({}, 800, 600, 32, "off", "on").selected);
    EXPECT_EQ(buildVideoModeList(modes, 800, 600, 16, "off", "on").selected, 1);
}

TEST(VideoModeList, LocalizedTextIsNotAFormat)
{
    const CVideoModeList list =
        buildVideoModeList({{640, 480, D3DFMT_X8R8G8B8, 1}}, 0, 0, 0, "%s%n", "%n%s%d");
    EXPECT_EQ(list.antialiasItems, (Items{"%s%n", "%n%s%d, 2 x 2"}));
}

// The fixture bars: each name's largest position.
const std::map<std::string, int, std::less<>> kMax = {
    {"radar", 4},         {"autoaim", 10},     {"aim", 1},          {"console", 1},       {"difficulty", 2},
    {"texDetail", 2},     {"texComp", 1},      {"terraDTex", 1},    {"geomDetail", 10},   {"terraDetail", 10},
    {"masterVolume", 10}, {"quality", 2},      {"hwAccel", 1},      {"voiceNum", 60},     {"speechVolume", 10},
    {"musicVolume", 10},  {"effectsVolume", 10}, {"engineVolume", 10}, {"mouse", 1},      {"inverse", 1},
    {"mousesens", 10},    {"keyboardsens", 10},
};

int maxOf(std::string_view bar) { return kMax.find(bar)->second; }

TEST(OptionBars, FillingFormulas)
{
    struct Case {
        const char* what;
        int got;
        int want;
    };
    const Case cases[] = {
        {"radar 1000 of 4", radarPosition(1000.0f, 4), 0},
        {"radar 2000 of 4", radarPosition(2000.0f, 4), 2},
        {"radar 3000 of 4", radarPosition(3000.0f, 4), 4},
        {"quality 48000", qualityPosition(48000), 2},
        {"quality 44100", qualityPosition(44100), 2},
        {"quality 22050", qualityPosition(22050), 1},
        {"quality 11025", qualityPosition(11025), 0},
        {"voices 64 of 60", voicePosition(64, 60), 60},
        {"voices 4 of 60", voicePosition(4, 60), 0},
        {"voices 33 of 11 rounds toward zero", voicePosition(33, 11), 5},
        {"switch true", switchPosition(true), 0},
        {"switch false", switchPosition(false), 1},
        {"master 0 mB of 10", masterPosition(0, 10), 10},
        {"master -602 mB of 10", masterPosition(-602, 10), 5},
        {"fraction 0.25 of 10", fractionPosition(0.25f, 10), 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_NEAR(masterLinear(-602), 0.5f, 1e-3f);
}

TEST(OptionBars, OrderAndPositionsOfTheSettings)
{
    COptionSettings s;
    s.game.RadarDist = 3000.0f;
    s.game.AimOn = false;
    s.game.Difficulty = 2;
    s.game.MouseInverse = true;
    s.music = 0.3f;
    s.textureResDegradation = 2;
    s.detailRangeMultiplier = 2.0f;
    s.samplesPerSec = 22050;
    s.maxVoices = 64;
    s.storedMaster = 0.7f;
    std::vector<COptionBarPosition> bars = optionBarPositions(s, maxOf);
    std::string order;
    for (const auto& bar : bars)
        order += std::string(bar.bar) + ' ';
    EXPECT_EQ(order, "radar autoaim aim console difficulty texDetail texComp terraDTex geomDetail terraDetail "
                     "masterVolume quality hwAccel voiceNum speechVolume musicVolume effectsVolume engineVolume "
                     "mouse inverse mousesens keyboardsens ");
    std::map<std::string, int> at;
    for (const auto& bar : bars)
        at[bar.bar] = bar.position;
    EXPECT_EQ(at["radar"], 4);
    EXPECT_EQ(at["aim"], 1);
    EXPECT_EQ(at["difficulty"], 2);
    EXPECT_EQ(at["texDetail"], 0);
    EXPECT_EQ(at["terraDetail"], 10);
    EXPECT_EQ(at["quality"], 1);
    EXPECT_EQ(at["voiceNum"], 60);
    EXPECT_EQ(at["musicVolume"], 3);
    EXPECT_EQ(at["inverse"], 0);
    // Without a primary buffer the master bar shows the pilot's volume;
    // with one, the buffer's.
    EXPECT_EQ(at["masterVolume"], 7);

    s.masterMillibels = -602;
    bars = optionBarPositions(s, maxOf);
    ASSERT_EQ(bars[10].bar, std::string("masterVolume"));
    EXPECT_EQ(bars[10].position, 5);
}

// Show, then apply at once: every value comes back up to the bar rounding.
TEST(OptionBars, ApplyInvertsTheFilling)
{
    COptionSettings s;
    s.game.RadarDist = 2500.0f;
    s.game.AutoaimRadius = 0.7f;
    s.game.LightPanel = true;
    s.game.Difficulty = 0;
    s.game.JoymouseOn = true;
    s.game.MouseSensitivity = 0.2f;
    s.game.Sensitivity = 0.9f;
    s.speech = 0.4f;
    s.engine = 0.6f;
    s.effects = 0.8f;
    s.music = 0.1f;
    s.masterMillibels = 0;
    s.objDetail = 0.3f;
    s.textureResDegradation = 1;
    s.textureCompression = 1;
    s.detailTextures = false;
    s.detailRangeMultiplier = 1.4f;
    s.samplesPerSec = 48000;
    s.hwAccel = false;
    s.maxVoices = 34;
    std::map<std::string, CBarState, std::less<>> bars;
    for (const auto& [name, max] : kMax)
        bars[name] = {0, max};
    for (const auto& bar : optionBarPositions(s, maxOf))
        bars[bar.bar].position = bar.position;
    CPilotVideoSettings pilot;
    const CVideoModeEntry mode{800, 600, 16, 0};
    const CPilotSettingsValues v = optionValuesFromBars(
        [&](std::string_view name) { return bars.find(name)->second; }, 3, &mode, pilot, true, false);
    EXPECT_FLOAT_EQ(v.game.RadarDist, 2500.0f);
    EXPECT_FLOAT_EQ(v.game.AutoaimRadius, 0.7f);
    EXPECT_TRUE(v.game.AimOn);
    EXPECT_TRUE(v.game.LightPanel);
    EXPECT_EQ(v.game.Difficulty, 0);
    EXPECT_TRUE(v.game.JoymouseOn);
    EXPECT_TRUE(v.game.MouseInverse);
    EXPECT_FLOAT_EQ(v.game.MouseSensitivity, 0.2f);
    EXPECT_FLOAT_EQ(v.game.Sensitivity, 0.9f);
    EXPECT_FLOAT_EQ(v.speech, 0.4f);
    EXPECT_FLOAT_EQ(v.engine, 0.6f);
    EXPECT_FLOAT_EQ(v.effects, 0.8f);
    EXPECT_FLOAT_EQ(v.music, 0.1f);
    EXPECT_FLOAT_EQ(v.master, 1.0f);
    EXPECT_FLOAT_EQ(v.objDetail, 0.3f);
    EXPECT_EQ(v.textureResDegradation, 1);
    EXPECT_EQ(v.textureCompression, 1);
    EXPECT_FALSE(v.detailTextures);
    EXPECT_FLOAT_EQ(v.detailRangeMultiplier, 1.4f);
    EXPECT_EQ(v.samplesPerSec, 48000);
    EXPECT_FALSE(v.hwAccel);
    EXPECT_EQ(v.maxVoices, 34);
    EXPECT_EQ(v.antiAliasing, 3);
    EXPECT_EQ(v.width, 800u);
    EXPECT_EQ(v.height, 600u);
    EXPECT_EQ(v.bitsPerPixel, 16u);
    EXPECT_TRUE(v.debugWireframe);
    EXPECT_FALSE(v.autoGenMipMaps);
}

TEST(OptionBars, ApplyEnds)
{
    struct Case {
        int position;
        int max;
        float radar;
        int voices;
        float fraction;
    };
    // A bar whose largest position is 0 or less reads as its left end.
    const Case cases[] = {
        {0, 60, 1000.0f, 4, 0.0f},
        {60, 60, 3000.0f, 64, 1.0f},
        {0, 0, 1000.0f, 4, 0.0f},
        {3, 0, 1000.0f, 4, 0.0f},
        {3, -2, 1000.0f, 4, 0.0f},
    };
    for (const Case& c : cases) {
        const CBarState bar{c.position, c.max};
        EXPECT_FLOAT_EQ(radarFromBar(bar), c.radar) << c.position << " of " << c.max;
        EXPECT_EQ(voicesFromBar(bar), c.voices) << c.position << " of " << c.max;
        EXPECT_FLOAT_EQ(barFraction(bar), c.fraction) << c.position << " of " << c.max;
    }
    EXPECT_EQ(samplesFromQuality(0), 11025);
    EXPECT_EQ(samplesFromQuality(1), 22050);
    EXPECT_EQ(samplesFromQuality(2), 48000);
    EXPECT_TRUE(switchValue({0, 1}));
    EXPECT_FALSE(switchValue({1, 1}));
    // No mode chosen (a selector index outside the list): the pilot's mode.
    CPilotVideoSettings pilot;
    pilot.device.fullscreenWidth = 1280;
    pilot.device.fullscreenHeight = 1024;
    pilot.device.bitsPerPixel = 16;
    const CPilotSettingsValues v =
        optionValuesFromBars([](std::string_view) { return CBarState{}; }, -1, nullptr, pilot, false, true);
    EXPECT_EQ(v.width, 1280u);
    EXPECT_EQ(v.height, 1024u);
    EXPECT_EQ(v.bitsPerPixel, 16u);
    EXPECT_EQ(v.textureResDegradation, 2);
    EXPECT_EQ(v.antiAliasing, 0);
}

} // namespace
