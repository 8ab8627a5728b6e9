// The options pages: the lists and bar formulas, free of widgets and devices.
#include "game/frontend/menu/OptionsPage.h"

#include "engine/render/core/DeviceEnumeration.h"
#include "engine/render/core/TextureSettings.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/sound/SoundLayer.h"
#include "engine/ui/image/SheetText.h"
#include "engine/world/terra/Terra.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/objects/base/ObjDetail.h"

#include <algorithm>
#include <cmath>

// Any format outside these three, an unknown one included, counts as 32 bits.
int bitDepthOf(D3DFORMAT format)
{
    return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ? 16 : 32;
}

// Builds items and entries in step, so one index serves both, and derives a single anti-aliasing
// list shared by all modes.
CVideoModeList buildVideoModeList(const std::vector<CVideoModeOffer>& modes, unsigned pilotWidth,
                                  unsigned pilotHeight, unsigned pilotBitDepth, std::string_view antialiasingOff,
                                  std::string_view antialiasingOn)
{
    CVideoModeList list;
    int levels = 0;
    for (const CVideoModeOffer& mode : modes) {
        const CVideoModeEntry entry{int(mode.width), int(mode.height), bitDepthOf(mode.format),
                                    std::max(mode.levels, 0)};
        // The largest count over all modes, so the anti-aliasing list may offer more than the mode
        // finally chosen supports.
        levels = std::max(levels, entry.levels);
        // Taken before the entry is added, so the size is this entry's own index. Two 16-bit
        // formats of the same size both match a 16-bit pilot mode, and the later one wins.
        if (mode.width == pilotWidth && mode.height == pilotHeight && unsigned(entry.bitDepth) == pilotBitDepth)
            list.selected = int(list.entries.size());
        list.items.push_back(Brak::formatText("%d x %d x %d", {entry.width, entry.height, entry.bitDepth}));
        list.entries.push_back(entry);
    }
    list.antialiasItems.emplace_back(antialiasingOff);
    // A driver may report many levels; the selector needs no more than a
    // person can step through.
    levels = std::min(levels, 64);
    // With 3 levels k runs over 2, 3 and 4, giving items 1 to 3 after "off", so an item's index is
    // k - 1. With 0 levels the loop does not run and "off" stands alone.
    for (int k = 2; k <= levels + 1; ++k)
        list.antialiasItems.push_back(Brak::formatText("%s, %d x %d", {antialiasingOn, k, k}));
    return list;
}

// Enumerates into the shared adapter list, replacing what it held; a caller that needs the old
// list must save it first, as onOptionsShow does. No adapter or no device gives an empty result.
std::vector<CVideoModeOffer> offeredVideoModes(IDirect3D9& d3d)
{
    std::vector<CVideoModeOffer> offers;
    Brak::enumerateDevices(d3d);
    const auto& adapters = Brak::getAdapterList();
    if (adapters.empty() || adapters[0].devices.empty())
        return offers;
    // Falls back to the first device when the current index is out of range; the check above
    // ensures there is one.
    const Brak::CD3DDeviceInfo& device = adapters[0].devices[adapters[0].currentDevice < adapters[0].devices.size()
                                                                  ? adapters[0].currentDevice
                                                                  : 0];
    for (const Brak::CD3DModeInfo& mode : device.modes) {
        DWORD quality = 0;
        const HRESULT hr =
            d3d.CheckDeviceMultiSampleType(0, device.type, mode.format, FALSE, D3DMULTISAMPLE_NONMASKABLE, &quality);
        // A failed query still offers the mode, with 0 levels. The cap is applied before the cast,
        // so a huge count cannot turn negative as an int.
        offers.push_back({mode.width, mode.height, mode.format, FAILED(hr) ? 0 : int(std::min<DWORD>(quality, 1024))});
    }
    return offers;
}

// Gathers copies from the engine, the game settings and the pilot's records, so later changes to
// those do not alter the result.
COptionSettings currentOptionSettings()
{
    COptionSettings s;
    s.game = getGameSettings();
    const CAudioVolumes& volumes = getAudioVolumes();
    s.speech = volumes.Speech;
    s.engine = volumes.Engine;
    s.effects = volumes.Effects;
    s.music = volumes.Music;
    // Without a primary buffer, or when its volume cannot be read, masterMillibels stays empty and
    // the master bar falls back to storedMaster.
    if (const auto primary = Brak::getPrimaryBuffer()) {
        LONG volume = 0;
        if (SUCCEEDED(primary->GetVolume(&volume)))
            s.masterMillibels = volume;
    }
    s.storedMaster = pilotProgramSettings().pilotMasterVolume;
    s.objDetail = objectDetail().ObjDetail;
    s.textureResDegradation = Brak::getTextureSettings().textureResDegradation;
    s.textureCompression = Brak::getTextureSettings().textureCompression;
    s.detailTextures = Brak::JTerra::settings().detailTextures;
    s.detailRangeMultiplier = Brak::JTerra::settings().detailRangeMultiplier;
    s.samplesPerSec = Brak::getAudioSettings().samplesPerSec;
    s.hwAccel = Brak::getAudioSettings().hwAccel;
    s.maxVoices = Brak::getMaxVoices();
    return s;
}

// Rounds to the nearest whole number, halves away from zero: 3.5 gives 4 and -3.5 gives -4.
int nearestPosition(double x)
{
    // Only NaN differs from itself. It must go first, since clamping would let it through to
    // lround.
    if (!(x == x))
        return 0;
    // Clamped before rounding, because lround has no defined result for values beyond a long;
    // infinity ends at 1000000000.
    return int(std::clamp(std::lround(std::clamp(x, -1e9, 1e9)), -1000000000L, 1000000000L));
}

int fractionPosition(float fraction, int m) { return nearestPosition(double(m) * double(fraction)); }

int switchPosition(bool on) { return on ? 0 : 1; }

// Spreads 1000 to 3000 over the bar: on a bar of 10, 1000 gives 0, 2000 gives 5 and 3000 gives 10.
// radarFromBar is the inverse.
int radarPosition(float radarDist, int m) { return nearestPosition((double(radarDist) - 1000.0) * m * 0.0005); }

// Thresholds rather than exact rates, so a rate that samplesFromQuality does not produce still
// finds a position: 44100 shows as 2 and is written back as 48000.
int qualityPosition(unsigned samplesPerSec) { return samplesPerSec > 40000 ? 2 : samplesPerSec > 20000 ? 1 : 0; }

int voicePosition(int maxVoices, int m)
{
    // Spreads 4 to 64 voices over the bar and drops the fraction: 32 voices on a bar of 10 give
    // 280 / 60 = 4, which voicesFromBar reads as 28. Fewer than 4 voices can give a negative
    // position, which setBar clamps. The wide type keeps the product from overflowing.
    return int((long long)m * ((long long)maxVoices - 4) / 60);
}

// Millibels are hundredths of a decibel, and 20 decibels are a factor of ten in amplitude, hence
// 2000: 0 gives 1.0 and -2000 gives 0.1.
float masterLinear(long millibels) { return float(std::pow(10.0, double(millibels) / 2000.0)); }

int masterPosition(long millibels, int m) { return nearestPosition(double(m) * masterLinear(millibels)); }

// Pairs each setting with its bar. Positions are not limited to the bar here; setBar does that.
// Each formula has its inverse in optionValuesFromBars, and the two must change together or show
// then apply alters the setting.
std::vector<COptionBarPosition> optionBarPositions(const COptionSettings& s,
                                                   const std::function<int(std::string_view bar)>& maxOf)
{
    const CGameSettings& g = s.game;
    std::vector<COptionBarPosition> out;
    out.push_back({"page_options_game", "radar", radarPosition(g.RadarDist, maxOf("radar"))});
    out.push_back({"page_options_game", "autoaim", fractionPosition(g.AutoaimRadius, maxOf("autoaim"))});
    out.push_back({"page_options_game", "aim", switchPosition(g.AimOn)});
    out.push_back({"page_options_game", "console", switchPosition(g.LightPanel)});
    out.push_back({"page_options_game", "difficulty", g.Difficulty});
    // Reversed, so that no degradation stands at position 2; "apply" subtracts from 2 again.
    out.push_back({"page_options_video", "texDetail", 2 - s.textureResDegradation});
    out.push_back({"page_options_video", "texComp", s.textureCompression});
    out.push_back({"page_options_video", "terraDTex", switchPosition(s.detailTextures)});
    out.push_back({"page_options_video", "geomDetail", fractionPosition(s.objDetail, maxOf("geomDetail"))});
    // The multiplier runs from 0 to 2 over the bar: 1.0 on a bar of 10 gives 5, which "apply"
    // turns back into 2 x 0.5 = 1.0.
    out.push_back({"page_options_video", "terraDetail",
                   nearestPosition(double(maxOf("terraDetail")) * s.detailRangeMultiplier * 0.5)});
    // The buffer's own volume wins over the pilot's stored one. It is in millibels and the stored
    // one is linear, hence the two formulas.
    out.push_back({"page_options_audio", "masterVolume",
                   s.masterMillibels ? masterPosition(*s.masterMillibels, maxOf("masterVolume"))
                                     : fractionPosition(s.storedMaster, maxOf("masterVolume"))});
    out.push_back({"page_options_audio", "quality", qualityPosition(s.samplesPerSec)});
    out.push_back({"page_options_audio", "hwAccel", switchPosition(s.hwAccel)});
    out.push_back({"page_options_audio", "voiceNum", voicePosition(s.maxVoices, maxOf("voiceNum"))});
    out.push_back({"page_options_audio", "speechVolume", fractionPosition(s.speech, maxOf("speechVolume"))});
    out.push_back({"page_options_audio", "musicVolume", fractionPosition(s.music, maxOf("musicVolume"))});
    out.push_back({"page_options_audio", "effectsVolume", fractionPosition(s.effects, maxOf("effectsVolume"))});
    out.push_back({"page_options_audio", "engineVolume", fractionPosition(s.engine, maxOf("engineVolume"))});
    out.push_back({"page_options_controls", "mouse", switchPosition(g.JoymouseOn)});
    out.push_back({"page_options_controls", "inverse", switchPosition(g.MouseInverse)});
    out.push_back({"page_options_controls", "mousesens", fractionPosition(g.MouseSensitivity, maxOf("mousesens"))});
    out.push_back({"page_options_controls", "keyboardsens", fractionPosition(g.Sensitivity, maxOf("keyboardsens"))});
    return out;
}

float barFraction(const CBarState& bar) { return bar.max > 0 ? float(bar.position) / float(bar.max) : 0.0f; }

// Position 0 is on, matching switchPosition. A missing bar, which barState reads as position 0,
// therefore counts as on.
bool switchValue(const CBarState& bar) { return bar.position == 0; }

float radarFromBar(const CBarState& bar)
{
    // Position 5 of 10 gives 5 x 2000 / 10 + 1000 = 2000.
    return bar.max > 0 ? float(bar.position) * 2000.0f / float(bar.max) + 1000.0f : 1000.0f;
}

int voicesFromBar(const CBarState& bar)
{
    // Multiplies before dividing, so the fraction is lost only once: 4 of 10 gives 24 + 4 = 28,
    // and a full bar gives 64.
    return bar.max > 0 ? int((long long)bar.position * 60 / bar.max) + 4 : 4;
}

// Positions below 0 count as the lowest rate, those above 1 as the highest.
int samplesFromQuality(int position) { return position <= 0 ? 11025 : position == 1 ? 22050 : 48000; }

// The way back from optionBarPositions. It reads the bars only through the callback and changes no
// setting itself; the caller writes the result.
CPilotSettingsValues optionValuesFromBars(const std::function<CBarState(std::string_view bar)>& bar,
                                          int antialiasIndex, const CVideoModeEntry* mode,
                                          const CPilotVideoSettings& pilot, bool debugWireframe,
                                          bool autoGenMipMaps)
{
    CPilotSettingsValues v;
    v.effects = barFraction(bar("effectsVolume"));
    v.engine = barFraction(bar("engineVolume"));
    v.master = barFraction(bar("masterVolume"));
    v.music = barFraction(bar("musicVolume"));
    v.speech = barFraction(bar("speechVolume"));
    v.game.RadarDist = radarFromBar(bar("radar"));
    v.game.AutoaimRadius = barFraction(bar("autoaim"));
    v.game.AimOn = switchValue(bar("aim"));
    v.game.LightPanel = switchValue(bar("console"));
    // Taken as it stands, without scaling, as the texComp position is below.
    v.game.Difficulty = bar("difficulty").position;
    v.game.JoymouseOn = switchValue(bar("mouse"));
    v.game.MouseInverse = switchValue(bar("inverse"));
    v.game.MouseSensitivity = barFraction(bar("mousesens"));
    v.game.Sensitivity = barFraction(bar("keyboardsens"));
    v.maxVoices = voicesFromBar(bar("voiceNum"));
    v.objDetail = barFraction(bar("geomDetail"));
    v.hwAccel = switchValue(bar("hwAccel"));
    v.samplesPerSec = samplesFromQuality(bar("quality").position);
    v.detailRangeMultiplier = 2.0f * barFraction(bar("terraDetail"));
    v.detailTextures = switchValue(bar("terraDTex"));
    v.debugWireframe = debugWireframe;
    // An empty selector has index -1, which becomes 0, the "off" item.
    v.antiAliasing = std::max(antialiasIndex, 0);
    v.autoGenMipMaps = autoGenMipMaps;
    // The size and depth are taken together from one source, so a chosen mode is never mixed with
    // the pilot's old one.
    if (mode) {
        v.width = unsigned(mode->width);
        v.height = unsigned(mode->height);
        v.bitsPerPixel = unsigned(mode->bitDepth);
    } else {
        v.width = pilot.device.fullscreenWidth;
        v.height = pilot.device.fullscreenHeight;
        v.bitsPerPixel = pilot.device.bitsPerPixel;
    }
    v.textureCompression = bar("texComp").position;
    v.textureResDegradation = 2 - bar("texDetail").position;
    return v;
}
