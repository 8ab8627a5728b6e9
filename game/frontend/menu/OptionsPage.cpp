// The options pages: the lists and bar formulas, free of widgets and devices.
#include "game/frontend/menu/OptionsPage.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/render/core/DeviceEnumeration.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/TextureSettings.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/render/sound/SoundLayer.h"
#include "engine/render/sound/Volume.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/widgets/PrevNextLine.h"
#include "engine/ui/widgets/ScrollBar.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/StartMenu.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/ControlFile.h"
#include "game/mission/input/InputDevices.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/objects/base/ObjDetail.h"

#include <algorithm>
#include <cmath>

int bitDepthOf(D3DFORMAT format)
{
    return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ? 16 : 32;
}

CVideoModeList buildVideoModeList(const std::vector<CVideoModeOffer>& modes, unsigned pilotWidth,
                                  unsigned pilotHeight, unsigned pilotBitDepth, std::string_view antialiasingOff,
                                  std::string_view antialiasingOn)
{
    CVideoModeList list;
    int levels = 0;
    for (const CVideoModeOffer& mode : modes) {
        const CVideoModeEntry entry{int(mode.width), int(mode.height), bitDepthOf(mode.format),
                                    std::max(mode.levels, 0)};
        levels = std::max(levels, entry.levels);
        if (mode.width == pilotWidth && mode.height == pilotHeight && unsigned(entry.bitDepth) == pilotBitDepth)
            list.selected = int(list.entries.size());
        list.items.push_back(Brak::formatText("%d x %d x %d", {entry.width, entry.height, entry.bitDepth}));
        list.entries.push_back(entry);
    }
    list.antialiasItems.emplace_back(antialiasingOff);
    // A driver may report many levels; the selector needs no more than a
    // person can step through.
    levels = std::min(levels, 64);
    for (int k = 2; k <= levels + 1; ++k)
        list.antialiasItems.push_back(Brak::formatText("%s, %d x %d", {antialiasingOn, k, k}));
    return list;
}

std::vector<CVideoModeOffer> offeredVideoModes(IDirect3D9& d3d)
{
    std::vector<CVideoModeOffer> offers;
    Brak::enumerateDevices(d3d);
    const auto& adapters = Brak::getAdapterList();
    if (adapters.empty() || adapters[0].devices.empty())
        return offers;
    const Brak::CD3DDeviceInfo& device = adapters[0].devices[adapters[0].currentDevice < adapters[0].devices.size()
                                                                  ? adapters[0].currentDevice
                                                                  : 0];
    for (const Brak::CD3DModeInfo& mode : device.modes) {
        DWORD quality = 0;
        const HRESULT hr =
            d3d.CheckDeviceMultiSampleType(0, device.type, mode.format, FALSE, D3DMULTISAMPLE_NONMASKABLE, &quality);
        offers.push_back({mode.width, mode.height, mode.format, FAILED(hr) ? 0 : int(std::min<DWORD>(quality, 1024))});
    }
    return offers;
}

COptionSettings currentOptionSettings()
{
    COptionSettings s;
    s.game = getGameSettings();
    const CAudioVolumes& volumes = getAudioVolumes();
    s.speech = volumes.Speech;
    s.engine = volumes.Engine;
    s.effects = volumes.Effects;
    s.music = volumes.Music;
    if (const auto primary = Brak::getPrimaryBuffer()) {
        LONG volume = 0;
        if (SUCCEEDED(primary->GetVolume(&volume)))
            s.masterMillibels = volume;
    }
    s.objDetail = ObjDetail;
    s.textureResDegradation = Brak::getTextureSettings().textureResDegradation;
    s.textureCompression = Brak::getTextureSettings().textureCompression;
    s.detailTextures = Brak::JTerra::settings().detailTextures;
    s.detailRangeMultiplier = Brak::JTerra::settings().detailRangeMultiplier;
    s.samplesPerSec = Brak::getAudioSettings().samplesPerSec;
    s.hwAccel = Brak::getAudioSettings().hwAccel;
    s.maxVoices = Brak::getMaxVoices();
    return s;
}

int nearestPosition(double x)
{
    if (!(x == x))
        return 0;
    return int(std::clamp(std::lround(std::clamp(x, -1e9, 1e9)), -1000000000L, 1000000000L));
}

int fractionPosition(float fraction, int m) { return nearestPosition(double(m) * double(fraction)); }

int switchPosition(bool on) { return on ? 0 : 1; }

int radarPosition(float radarDist, int m) { return nearestPosition((double(radarDist) - 1000.0) * m * 0.0005); }

int qualityPosition(unsigned samplesPerSec) { return samplesPerSec > 40000 ? 2 : samplesPerSec > 20000 ? 1 : 0; }

int voicePosition(int maxVoices, int m)
{
    return int((long long)m * ((long long)maxVoices - 4) / 60);
}

float masterLinear(long millibels) { return float(std::pow(10.0, double(millibels) / 2000.0)); }

int masterPosition(long millibels, int m) { return nearestPosition(double(m) * masterLinear(millibels)); }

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
    out.push_back({"page_options_video", "texDetail", 2 - s.textureResDegradation});
    out.push_back({"page_options_video", "texComp", s.textureCompression});
    out.push_back({"page_options_video", "terraDTex", switchPosition(s.detailTextures)});
    out.push_back({"page_options_video", "geomDetail", fractionPosition(s.objDetail, maxOf("geomDetail"))});
    out.push_back({"page_options_video", "terraDetail",
                   nearestPosition(double(maxOf("terraDetail")) * s.detailRangeMultiplier * 0.5)});
    if (s.masterMillibels)
        out.push_back({"page_options_audio", "masterVolume", masterPosition(*s.masterMillibels, maxOf("masterVolume"))});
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

bool switchValue(const CBarState& bar) { return bar.position == 0; }

float radarFromBar(const CBarState& bar)
{
    return bar.max > 0 ? float(bar.position) * 2000.0f / float(bar.max) + 1000.0f : 1000.0f;
}

int voicesFromBar(const CBarState& bar)
{
    return bar.max > 0 ? int((long long)bar.position * 60 / bar.max) + 4 : 4;
}

int samplesFromQuality(int position) { return position <= 0 ? 11025 : position == 1 ? 22050 : 48000; }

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
    v.antiAliasing = std::max(antialiasIndex, 0);
    v.autoGenMipMaps = autoGenMipMaps;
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

// ---- the "options" page of the start menu

namespace StartMenu {

namespace {

Brak::CRefPtr<Brak::UI::JUIObject> page(const char* name)
{
    Brak::CRefPtr<Brak::UI::JUIObject> object;
    Brak::UI::findUIObject(object, name);
    return object;
}

template <class T>
void lookUp(const Brak::CRefPtr<Brak::UI::JUIObject>& object, const char* name, Brak::CRefPtr<T>& out)
{
    object->getControl<T>(name, out);
}

CBarState barState(Brak::UI::JScrollBar* bar)
{
    if (!bar)
        return {};
    return {bar->getValue() ? bar->getValue()->getValue() : 0, bar->getMaxValue()};
}

void setBar(Brak::UI::JScrollBar* bar, int position)
{
    if (bar && bar->getValue())
        bar->getValue()->setValue(std::clamp(position, 0, std::max(bar->getMaxValue(), 0)));
}

void setSelector(Brak::UI::JPrevNextLine& line, std::vector<std::string> items)
{
    line.entries = std::move(items);
    if (line.entries.empty())
        line.index = -1;
    else if (line.index < 0 || std::size_t(line.index) >= line.entries.size())
        line.index = 0;
}

void reloadMenuSounds()
{
    if (const auto& init = getMenuSoundHooks().initMenuSounds)
        init();
}

} // namespace

Brak::UI::JScrollBar* JStartMenu2::optionBar(std::string_view name) const
{
    const std::pair<std::string_view, const Brak::CRefPtr<Brak::UI::JScrollBar>*> bars[] = {
        {"difficulty", &difficulty},     {"console", &console},           {"aim", &aim},
        {"autoaim", &autoaim},           {"radar", &radar},               {"texDetail", &texDetail},
        {"texComp", &texComp},           {"geomDetail", &geomDetail},     {"terraDetail", &terraDetail},
        {"terraDTex", &terraDTex},       {"hwAccel", &hwAccel},           {"quality", &quality},
        {"voiceNum", &voiceNum},         {"masterVolume", &masterVolume}, {"speechVolume", &speechVolume},
        {"musicVolume", &musicVolume},   {"effectsVolume", &effectsVolume}, {"engineVolume", &engineVolume},
        {"mouse", &mouse},               {"inverse", &inverse},           {"mousesens", &mousesens},
        {"keyboardsens", &keyboardsens},
    };
    for (const auto& [barName, bar] : bars)
        if (barName == name)
            return bar->get();
    return nullptr;
}

void JStartMenu2::bindOptions()
{
    const auto options = page("options");
    Brak::CRefPtr<Brak::UI::JButton> button;
    lookUp(options, "game", button);
    options->OnShow.subscribe([this] { onOptionsShow(); });
    options->OnHide.subscribe([this] { onOptionsHide(); });
    lookUp(options, "apply", button);
    button->OnClick.subscribe([this] { onApplyOptions(); });
    lookUp(options, "back", button);
    button->OnClick.subscribe([this] { onCancelOptions(); });
}

void JStartMenu2::bindOptionsGamePage()
{
    const auto game = page("page_options_game");
    lookUp(game, "difficulty", difficulty);
    lookUp(game, "console", console);
    lookUp(game, "aim", aim);
    lookUp(game, "autoaim", autoaim);
    lookUp(game, "radar", radar);
}

void JStartMenu2::bindOptionsVideoPage()
{
    const auto video = page("page_options_video");
    lookUp(video, "videoMode", videoMode);
    lookUp(video, "antialias", antialias);
    lookUp(video, "texDetail", texDetail);
    lookUp(video, "texComp", texComp);
    lookUp(video, "geomDetail", geomDetail);
    lookUp(video, "terraDetail", terraDetail);
    lookUp(video, "terraDTex", terraDTex);
}

void JStartMenu2::bindOptionsAudioPage()
{
    const auto audio = page("page_options_audio");
    lookUp(audio, "hwAccel", hwAccel);
    lookUp(audio, "quality", quality);
    lookUp(audio, "voiceNum", voiceNum);
    lookUp(audio, "masterVolume", masterVolume);
    lookUp(audio, "speechVolume", speechVolume);
    lookUp(audio, "musicVolume", musicVolume);
    lookUp(audio, "engineVolume", engineVolume);
    lookUp(audio, "effectsVolume", effectsVolume);
    masterVolume->OnChanged.subscribe([this] { onVolumeChanged(); });
    musicVolume->OnChanged.subscribe([this] { onVolumeChanged(); });
}

void JStartMenu2::bindOptionsControlsPage()
{
    const auto controls = page("page_options_controls");
    lookUp(controls, "mouse", mouse);
    lookUp(controls, "inverse", inverse);
    lookUp(controls, "mousesens", mousesens);
    lookUp(controls, "keyboardsens", keyboardsens);
    lookUp(controls, "control", control);
    control->OnChangeSelected.subscribe([this] { onControlSelected(); });
    Brak::CRefPtr<Brak::UI::JButton> button;
    controls->getButton("default", button);
    button->OnClick.subscribe([this] { onDefaultControls(); });
}

void JStartMenu2::onOptionsShow()
{
    const COptionSettings settings = currentOptionSettings();
    for (const COptionBarPosition& bar :
         optionBarPositions(settings, [this](std::string_view name) { return barState(optionBar(name)).max; }))
        setBar(optionBar(bar.bar), bar.position);

    // The adapter's modes. The framework's own adapter list stays as it was.
    std::vector<CVideoModeOffer> offers;
    if (IDirect3DDevice9* device = Brak::getDevice()) {
        IDirect3D9* d3d = nullptr;
        if (SUCCEEDED(device->GetDirect3D(&d3d)) && d3d) {
            const std::vector<Brak::CD3DAdapterInfo> kept = Brak::getAdapterList();
            offers = offeredVideoModes(*d3d);
            Brak::getAdapterList() = kept;
            d3d->Release();
        }
    }
    const CVideoModeList list =
        buildVideoModeList(offers, pilotVideoSettings.device.fullscreenWidth, pilotVideoSettings.device.fullscreenHeight,
                           pilotVideoSettings.device.bitsPerPixel, getLocalizedString("antialiasingOff"),
                           getLocalizedString("antialiasingOn"));
    videoModes = list.entries;
    if (videoMode) {
        setSelector(*videoMode, list.items);
        if (list.selected)
            videoMode->index = *list.selected;
    }
    if (antialias) {
        setSelector(*antialias, list.antialiasItems);
        const int wanted = pilotVideoSettings.video.antiAliasing;
        if (wanted >= 0 && std::size_t(wanted) < antialias->entries.size())
            antialias->index = wanted;
    }

    if (settings.masterMillibels)
        rememberedMaster = masterLinear(*settings.masterMillibels);
    rememberedMusic = settings.music;

    if (const CPilotInfo* pilot = currentPilot()) {
        initInput(pilot->number);
        fillControlsTable();
    }
}

void JStartMenu2::onOptionsHide() { shutdownInput(); }

void JStartMenu2::onApplyOptions()
{
    const CPilotInfo* pilot = currentPilot();
    if (!pilot)
        return;
    const int modeIndex = videoMode ? videoMode->index : -1;
    const CVideoModeEntry* mode =
        modeIndex >= 0 && std::size_t(modeIndex) < videoModes.size() ? &videoModes[std::size_t(modeIndex)] : nullptr;
    const CPilotSettingsValues values = optionValuesFromBars(
        [this](std::string_view name) { return barState(optionBar(name)); }, antialias ? antialias->index : 0, mode,
        pilotVideoSettings, Brak::JTerra::settings().debugWireframe, Brak::getTextureSettings().autoGenMipMaps);
    writePilotSettings(pilot->number, values);
    saveControlFile();
    loadPilotSettings();
}

void JStartMenu2::onCancelOptions()
{
    if (const auto primary = Brak::getPrimaryBuffer())
        primary->SetVolume(Brak::volumeToMillibels(rememberedMaster));
    getAudioVolumes().Music = rememberedMusic;
    reloadMenuSounds();
}

void JStartMenu2::onVolumeChanged()
{
    if (const auto primary = Brak::getPrimaryBuffer())
        primary->SetVolume(Brak::volumeToMillibels(barFraction(barState(masterVolume.get()))));
    getAudioVolumes().Music = barFraction(barState(musicVolume.get()));
    reloadMenuSounds();
}

void JStartMenu2::onControlSelected()
{
    if (!control)
        return;
    const int row = control->selectedRow;
    if (row < 0) {
        fillControlsTable();
        return;
    }
    // Column 0 holds the action's name: nothing to rebind there.
    const int slot = control->selectedColumn - 1;
    if (slot < 0 || slot > 1 || row >= getConfigurableActionCount()) {
        control->setSelected(-1);
        return;
    }
    beginRebind(row, slot);
}

void JStartMenu2::onDefaultControls()
{
    setDefaultBindings();
    fillControlsTable();
}

void JStartMenu2::fillControlsTable()
{
    if (!control)
        return;
    const int count = std::min<int>(getConfigurableActionCount(), int(controlNames.size()));
    for (int i = 0; i < count; ++i) {
        std::string primary, secondary;
        getBindingText(i, primary, secondary);
        control->setCellText(i, 0, controlNames[std::size_t(i)]);
        control->setCellText(i, 1, primary);
        control->setCellText(i, 2, secondary);
    }
    control->layout();
}

} // namespace StartMenu
