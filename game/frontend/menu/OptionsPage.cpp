// The start menu's "options" page and its four sub-pages: filling them from
// the settings in force, "apply", "back", the live volume preview and the
// key bindings table.
#include "game/frontend/menu/MenuLookups.h"
#include "game/frontend/menu/OptionsPage.h"

#include "engine/render/core/DeviceEnumeration.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/TextureSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/render/sound/SoundLayer.h"
#include "engine/render/sound/Volume.h"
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

#include <algorithm>

namespace StartMenu {

namespace {

// A missing bar reads as position 0 of 0, which the value formulas accept. A bar without a value
// object still reports its real largest position.
CBarState barState(Brak::UI::JScrollBar* bar)
{
    if (!bar)
        return {};
    return {bar->getValue() ? bar->getValue()->getValue() : 0, bar->getMaxValue()};
}

void setBar(Brak::UI::JScrollBar* bar, int position)
{
    // The inner max keeps the upper bound at 0 or more, because std::clamp is undefined when its
    // bounds are reversed. Positions computed from settings may lie outside the bar and are
    // brought into range here.
    if (bar && bar->getValue())
        bar->getValue()->setValue(std::clamp(position, 0, std::max(bar->getMaxValue(), 0)));
}

// Keeps the index while it still fits the new items. Index 5 over three new items becomes 0, and
// an empty list gives -1, which onApplyOptions takes as no mode chosen.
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

// Maps a bar's name to its control. The names must match those used by optionBarPositions and
// optionValuesFromBars: an unknown name gives null, which setBar ignores and barState reads as 0
// of 0, so a misspelling raises no error.
Brak::UI::JScrollBar* JStartMenu2::optionBar(std::string_view name) const
{
    // Holds pointers to the members, not copies of the references, so each call sees what the bind
    // methods have stored.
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
    options->getControl("game", button);
    // Showing and hiding are a pair: the first starts the input for the key bindings, the second
    // shuts it down.
    options->OnShow.subscribe([this] { onOptionsShow(); });
    options->OnHide.subscribe([this] { onOptionsHide(); });
    options->getControl("apply", button);
    button->OnClick.subscribe([this] { onApplyOptions(); });
    options->getControl("back", button);
    button->OnClick.subscribe([this] { onCancelOptions(); });
}

// Stores the page's controls in the members that optionBar looks up. Until this has run, these
// bars read as missing.
void JStartMenu2::bindOptionsGamePage()
{
    const auto game = page("page_options_game");
    game->getControl("difficulty", difficulty);
    game->getControl("console", console);
    game->getControl("aim", aim);
    game->getControl("autoaim", autoaim);
    game->getControl("radar", radar);
}

void JStartMenu2::bindOptionsVideoPage()
{
    const auto video = page("page_options_video");
    video->getControl("videoMode", videoMode);
    video->getControl("antialias", antialias);
    video->getControl("texDetail", texDetail);
    video->getControl("texComp", texComp);
    video->getControl("geomDetail", geomDetail);
    video->getControl("terraDetail", terraDetail);
    video->getControl("terraDTex", terraDTex);
}

void JStartMenu2::bindOptionsAudioPage()
{
    const auto audio = page("page_options_audio");
    audio->getControl("hwAccel", hwAccel);
    audio->getControl("quality", quality);
    audio->getControl("voiceNum", voiceNum);
    audio->getControl("masterVolume", masterVolume);
    audio->getControl("speechVolume", speechVolume);
    audio->getControl("musicVolume", musicVolume);
    audio->getControl("engineVolume", engineVolume);
    audio->getControl("effectsVolume", effectsVolume);
    // Only master and music are previewed while the bar moves. The other volumes are read from
    // their bars at "apply". The subscriptions need the members bound just above.
    masterVolume->OnChanged.subscribe([this] { onVolumeChanged(); });
    musicVolume->OnChanged.subscribe([this] { onVolumeChanged(); });
}

void JStartMenu2::bindOptionsControlsPage()
{
    const auto controls = page("page_options_controls");
    controls->getControl("mouse", mouse);
    controls->getControl("inverse", inverse);
    controls->getControl("mousesens", mousesens);
    controls->getControl("keyboardsens", keyboardsens);
    controls->getControl("control", control);
    control->OnChangeSelected.subscribe([this] { onControlSelected(); });
    Brak::CRefPtr<Brak::UI::JButton> button;
    controls->getButton("default", button);
    button->OnClick.subscribe([this] { onDefaultControls(); });
}

// Fills the page from the settings in force: bars, then the two selectors, then the volumes that
// "back" restores, then the input and the key bindings.
void JStartMenu2::onOptionsShow()
{
    // A snapshot taken before any bar moves, so the volumes remembered below are those in force
    // when the page opened, even if setting a bar runs onVolumeChanged.
    const COptionSettings settings = currentOptionSettings();
    for (const COptionBarPosition& bar :
         optionBarPositions(settings, [this](std::string_view name) { return barState(optionBar(name)).max; }))
        setBar(optionBar(bar.bar), bar.position);

    // The adapter's modes. The framework's own adapter list stays as it was.
    // Without a device yet, a Direct3D object of the page's own.
    std::vector<CVideoModeOffer> offers;
    IDirect3D9* d3d = nullptr;
    if (IDirect3DDevice9* device = Brak::getDevice()) {
        if (FAILED(device->GetDirect3D(&d3d)))
            d3d = nullptr;
    } else {
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
    }
    if (d3d) {
        // A copy and not a reference, because offeredVideoModes enumerates into this same shared
        // list.
        const std::vector<Brak::CD3DAdapterInfo> kept = Brak::getAdapterList();
        offers = offeredVideoModes(*d3d);
        Brak::getAdapterList() = kept;
        // Both GetDirect3D and Direct3DCreate9 hand over a reference, so one release fits either
        // branch.
        d3d->Release();
    }
    const CPilotVideoSettings& pilotVideo = pilotProgramSettings().pilotVideoSettings;
    const CVideoModeList list =
        buildVideoModeList(offers, pilotVideo.device.fullscreenWidth, pilotVideo.device.fullscreenHeight,
                           pilotVideo.device.bitsPerPixel, getLocalizedString("antialiasingOff"),
                           getLocalizedString("antialiasingOn"));
    // Kept in step with the selector's items: onApplyOptions uses the selector's index to pick
    // from this list.
    videoModes = list.entries;
    if (videoMode) {
        setSelector(*videoMode, list.items);
        if (list.selected)
            videoMode->index = *list.selected;
    }
    if (antialias) {
        setSelector(*antialias, list.antialiasItems);
        // The stored value is an index into the items: 0 is "off", 1 is "2 x 2". A value beyond
        // what this adapter offers leaves the index that setSelector settled on.
        const int wanted = pilotVideo.video.antiAliasing;
        if (wanted >= 0 && std::size_t(wanted) < antialias->entries.size())
            antialias->index = wanted;
    }

    // The remembered volume is linear, the form onCancelOptions converts back to millibels.
    if (settings.masterMillibels)
        rememberedMaster = masterLinear(*settings.masterMillibels);
    // Read back from the bar, so it is the position after clamping. A stored volume of 0.73 on a
    // bar of 10 shows 7; if it still stands at 7 on "apply" with no sound device, 0.73 is written
    // and not 0.7.
    shownMaster = barState(masterVolume.get()).position;
    rememberedMusic = settings.music;

    // Bindings belong to a pilot: without a current one neither the input is started nor the table
    // filled.
    if (const CPilotInfo* pilot = roster.currentPilot()) {
        initInput(pilot->number);
        fillControlsTable();
    }
}

// Runs on every hide, also when onOptionsShow found no pilot and did not call initInput.
void JStartMenu2::onOptionsHide() { shutdownInput(); }

// Turns the bars into the pilot's settings, writes them and the control file, and only then calls
// loadPilotSettings, so that it comes after both writes. Without a current pilot nothing is
// written.
void JStartMenu2::onApplyOptions()
{
    const CPilotInfo* pilot = roster.currentPilot();
    if (!pilot)
        return;
    // A missing selector, an index of -1 or one past the list gives a null mode, and
    // optionValuesFromBars then keeps the pilot's width, height and depth.
    const int modeIndex = videoMode ? videoMode->index : -1;
    const CVideoModeEntry* mode =
        modeIndex >= 0 && std::size_t(modeIndex) < videoModes.size() ? &videoModes[std::size_t(modeIndex)] : nullptr;
    CPilotSettingsValues values = optionValuesFromBars(
        [this](std::string_view name) { return barState(optionBar(name)); }, antialias ? antialias->index : 0, mode,
        pilotProgramSettings().pilotVideoSettings, Brak::JTerra::settings().debugWireframe,
        Brak::getTextureSettings().autoGenMipMaps);
    // Without a sound device the bar shows the pilot's volume: left where
    // it was shown, that volume is kept as it was, unrounded.
    if (!Brak::getPrimaryBuffer() && barState(masterVolume.get()).position == shownMaster)
        values.master = pilotProgramSettings().pilotMasterVolume;
    writePilotSettings(pilot->number, values);
    saveControlFile();
    loadPilotSettings();
}

// Undoes the live preview. Only the master and music volumes are put back, since onVolumeChanged
// touches no other setting.
void JStartMenu2::onCancelOptions()
{
    if (const auto primary = Brak::getPrimaryBuffer())
        primary->SetVolume(Brak::volumeToMillibels(rememberedMaster));
    getAudioVolumes().Music = rememberedMusic;
    reloadMenuSounds();
}

// Serves both the master and the music bar, so moving either one applies both. The new music
// volume is set before the menu sounds are reloaded.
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
    // No row selected: the table's texts are rebuilt from the current bindings.
    if (row < 0) {
        fillControlsTable();
        return;
    }
    // Column 0 holds the action's name: nothing to rebind there.
    const int slot = control->selectedColumn - 1;
    // Columns 1 and 2 become slots 0 and 1, the primary and secondary binding; column 0 becomes
    // -1. Such a click, or one on a row beyond the bindable actions, only clears the selection.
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
    // The leading :: is needed: without it the name finds this member function, which takes no
    // arguments.
    if (control)
        ::fillControlsTable(*control, files.controlNames);
}

} // namespace StartMenu

void fillControlsTable(Brak::UI::JScrollTable& table, const std::vector<std::string>& names)
{
    // The smaller count keeps both the names and the actions in range. With 40 names for 45
    // actions, 40 rows are written and the rest of the table is left as it is.
    const int count = std::min<int>(getConfigurableActionCount(), int(names.size()));
    std::string primary, secondary;
    for (int i = 0; i < count; ++i) {
        // Cleared for each row, so a text that getBindingText does not set cannot carry over from
        // the row above.
        primary.clear();
        secondary.clear();
        getBindingText(i, primary, secondary);
        table.setCellText(i, 0, names[std::size_t(i)]);
        table.setCellText(i, 1, primary);
        table.setCellText(i, 2, secondary);
    }
    // Laid out once after all cells are set, not per cell.
    table.layout();
}
