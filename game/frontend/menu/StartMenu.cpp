#include "game/frontend/menu/StartMenu.h"

#include "engine/core/files/MappedMemory.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/ScreenSpace.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/render/sound/MappedSoundData.h"
#include "engine/render/sound/Sound3D.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/PrevNextLine.h"
#include "engine/ui/widgets/ScrollBar.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/TextScrollBox.h"
#include "game/frontend/loading/SplashSets.h"
#include "game/frontend/menu/AircraftViewer.h"
#include "game/frontend/menu/MenuSounds.h"
#include "game/frontend/menu/MissionFiles.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PilotSettings.h"
#include "game/frontend/menu/PlayerFiles.h"
#include "game/frontend/widgets/MovingText.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/scores/MissionResults.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>

namespace StartMenu {

namespace {

CMenuTrack track;

FlightStarter& flightStarter()
{
    static FlightStarter starter = nullptr;
    return starter;
}

constexpr int kMenuTracks = 5;

std::string menuTrackName(int number) { return formatString("sounds/menu/music%d.wav", number); }

// Whether the track is there and reads as a wave; one that does not read
// is noted in the error log.
bool isPlayableTrack(const std::string& name)
{
    if (!Brak::resourceFileExists(name, nullptr))
        return false;
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, name, nullptr);
    return menuSoundReads(*file, "the menu music skips this track");
}

// The live video settings: width, height and depth, then the five others.
struct CLiveMode {
    Brak::CDeviceSettings device;
    Brak::CVideoSettings video;

    static CLiveMode current() { return {Brak::getDeviceSettings(), Brak::getVideoSettings()}; }
    void apply() const
    {
        Brak::getDeviceSettings() = device;
        Brak::getVideoSettings() = video;
    }
    // Width, height, depth and the two fields after the depth.
    bool sameMode(const CLiveMode& other) const
    {
        return device.fullscreenWidth == other.device.fullscreenWidth &&
               device.fullscreenHeight == other.device.fullscreenHeight &&
               device.bitsPerPixel == other.device.bitsPerPixel && device.windowed == other.device.windowed &&
               video.antiAliasing == other.video.antiAliasing;
    }
};

// A new loading phase when the mode stays, else a new device (when one
// exists) for the changed mode.
void enterMode(const CLiveMode& before)
{
    if (before.sameMode(CLiveMode::current()))
        Brak::beginLoading();
    else if (Brak::getFrameworkDevice())
        Brak::recreateDevice();
}

} // namespace

CMenuTrack& menuTrack() { return track; }

FlightStarter setFlightStarter(FlightStarter starter) { return std::exchange(flightStarter(), starter); }

JStartMenu2::JStartMenu2(bool afterFlight) : afterFlight(afterFlight), quitHeld(afterFlight) {}

JStartMenu2::~JStartMenu2()
{
    if (quitHeld)
        setDebriefingDue(false);
    if (menuTrack().menuMusic && menuTrack().menuMusic->getParent() == this)
        menuTrack().menuMusic = nullptr;
    if (registered)
        Brak::unregisterDeviceNotify(this, 0);
}

void JStartMenu2::validate()
{
    const Brak::CResourceLoadScope load(afterFlight ? Brak::CResourceLoadScope::EKind::reread
                                                    : Brak::CResourceLoadScope::EKind::load);
    JGroup::validate();
    Brak::registerDeviceNotify(this, 0);
    registered = true;
    runSetup();
}

void JStartMenu2::runSetup()
{
    readMenuFiles(tree, files);
    roster.difficultyNames = files.difficultyNames;
    Brak::advanceProgress(0.3f);

    Brak::UI::loadDescription("startmenu.ui", "ui/startmenu");
    Brak::advanceProgress(0.1f);
    Brak::CRefPtr<Brak::UI::JUIRoot> root;
    Brak::UI::getRoot(root);
    addChild(root.get());
    attachChild(*root);
    Brak::advanceProgress(0.1f);
    root->setInvalid(false);
    Brak::advanceProgress(0.1f);

    playMenuMusic();
    bindControls();
    Brak::advanceProgress(0.1f);

    Brak::UI::goMenu(Scores::getMissionResults().getState() != Scores::ResultsState::Running ? "page_debrief" : "page_main");
    Brak::advanceProgress(0.1f);

    showPilot();
    Brak::advanceProgress(0.1f);
    initMenuSounds();
    setUpDone = true;
}

void JStartMenu2::invalidate()
{
    setUpDone = false;
    releaseMenuSounds();
    if (getChildCount() > 0)
        removeChildAt(0);
    Brak::unregisterDeviceNotify(this, 0);
    registered = false;
    JGroup::invalidate();
}

void JStartMenu2::update()
{
    // The first update after a flight sets the menu up and shows the
    // debriefing; a quit from outside held meanwhile (see setDebriefingDue)
    // is taken after it, however it ends.
    struct CQuitHoldEnd {
        bool& held;
        ~CQuitHoldEnd()
        {
            if (std::exchange(held, false))
                setDebriefingDue(false);
        }
    } holdEnd{quitHeld};
    ensureValid();
    // The pages change with input; what moves by itself asks for frames.
    Brak::allowStillFrame();
    if (quitNow) {
        Brak::postQuitMessage(0);
        return;
    }
    if (Brak::isCloseRequested() && !quitPopupShown) {
        quitPopupShown = true;
        Brak::UI::showModal("popup_quit");
    }
    if (roster.playMode != EPlayMode::none && !campaignLoaded) {
        loadAvailableCrafts();
        campaignLoaded = true;
    }
    if (control && control->selectedRow >= 0) {
        // Rebinding a key: the cell blinks and nothing else runs.
        Brak::requestRedraw();
        const std::int32_t row = control->selectedRow;
        const std::int32_t column = control->selectedColumn;
        if (column >= 0 && column < control->getColumns())
            control->setCellText(row, column,
                                 Brak::getClock().getTime() % 1000 > 500 ? getLocalizedString("PressAnyKey") : "");
        if (pollRebind())
            control->selectedRow = -1;
        control->layout();
        control->update();
        return;
    }
    Brak::showCursor(true);
    JGroup::update();
    if (flightRequested) {
        flightRequested = false;
        startRequestedFlight();
    }
}

void JStartMenu2::render(bool effectPass, Brak::IRenderContext& context)
{
    Brak::CNoCameraScope scope;
    JGroup::render(effectPass, context);
}

void JStartMenu2::startRequestedFlight()
{
    Scores::CResultsRecord record;
    record.reset(0.0f);
    if (const CPilotInfo* pilot = roster.currentPilot()) {
        if (roster.playMode == EPlayMode::campaign) {
            // A save index outside the list starts from an empty record.
            if (pilot->selectedSave >= 0 && std::size_t(pilot->selectedSave) < pilot->saves.size())
                record = pilot->saves[std::size_t(pilot->selectedSave)].total;
        } else {
            for (const CPilotSave& save : pilot->saves)
                record.mergeBest(save.total);
        }
    }
    Scores::getMissionResults().selectMissionScoreSettings(
        roster.selectedMission, record.getBonuses(BonusKind::PowerGun), record.getBonuses(BonusKind::PowerWeapon),
        record.getBonuses(BonusKind::Maneuver), record.getBonuses(BonusKind::SgMissile));
    startDirectFlight();
}

void JStartMenu2::onResetDevice() { Brak::showCursor(true); }

void JStartMenu2::showPilot()
{
    const CPilotInfo* pilot = roster.currentPilot();
    if (!pilot)
        return;
    for (Brak::JTextSheet* sheet : {mainPilotName.get(), mainPilotNameShadow.get(), pilotName.get(), pilotNameShadow.get()})
        Brak::setSheetText(sheet, true, pilot->name);
    const CPilotStatistics stats = computePilotStatistics(*pilot);
    const std::string& level = roster.difficultyNames[std::size_t(std::clamp(pilot->difficulty, 0, 2))];
    Brak::setSheetText(statVals.get(), true,
                       formatString("%s\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d", level.c_str(), stats.scores, stats.aircraft,
                                    stats.ships, stats.objects, stats.missions));
}

void JStartMenu2::playMenuMusic()
{
    // Every track is read now: one that does not read is noted and never
    // played, whichever the menu draws this time or the next.
    std::array<bool, kMenuTracks> playable{};
    for (int i = 0; i < kMenuTracks; ++i)
        playable[std::size_t(i)] = isPlayableTrack(menuTrackName(i + 1));
    const int number = Brak::rand() % kMenuTracks + 1;
    if (!playable[std::size_t(number - 1)])
        return;
    Brak::openResourceFile(menuTrack().menuMusicFile, menuTrackName(number), nullptr);
    Brak::CRefPtr<Brak::JMappedSoundData> data(new Brak::JMappedSoundData(menuTrack().menuMusicFile.get()));
    if (menuTrack().menuMusic)
        removeChild(menuTrack().menuMusic.get());
    menuTrack().menuMusic = new Brak::JSound3D(data.get(), true);
    addChild(menuTrack().menuMusic.get());
    attachChild(*menuTrack().menuMusic);
}

Brak::UI::JUIObject* JStartMenu2::getUIRoot() const
{
    return getChildCount() > 0 ? dynamic_cast<Brak::UI::JUIObject*>(getChild(0)) : nullptr;
}

void openStartMenu()
{
    Brak::CRefPtr<Brak::JNode> old = Brak::getSceneRoot();
    // A close the flight left unanswered (it ended by itself under "Quit
    // to system?") is asked again over the debriefing.
    if (!old)
        Brak::clearCloseRequest();
    // After a flight, its result awaits the new menu's debriefing (the
    // flight's end began the wait): a quit from outside waits for it, so
    // that its quit credits what the flight won, as the confirmed quit from
    // there does. The menu's first update ends the wait; a load that fails
    // here, at once.
    struct CQuitHold {
        bool held;
        ~CQuitHold()
        {
            if (held && std::uncaught_exceptions() > 0)
                setDebriefingDue(false);
        }
    } hold{old != nullptr};
    if (hold.held)
        setDebriefingDue(true);
    const Brak::CResourceLoadScope load(old ? Brak::CResourceLoadScope::EKind::reread
                                            : Brak::CResourceLoadScope::EKind::load);
    if (old) {
        CSplashSets::showRandom("menu");
        Brak::beginLoading();
        Brak::clearResourceCaches();
        old->setInvalid(true);
        Brak::advanceProgress(0.1f);
        const CLiveMode before = CLiveMode::current();
        CLiveMode menuMode;
        menuMode.device = {0, 0, 1024, 768, 32, 0};
        menuMode.video = {0, 0};
        menuMode.apply();
        enterMode(before);
    }
    loadPilotList();
    Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(new JStartMenu2(old != nullptr)));
}

void saveOnUnconfirmedQuit()
{
    auto* menu = dynamic_cast<JStartMenu2*>(Brak::getSceneRoot().get());
    if (menu && menu->setUpDone && !menu->quitNow) {
        menu->onQuitYes();
    } else if (isDebriefingDue()) {
        // A flight's result awaits its debriefing (the flight's closing
        // seconds, its tear-down, the menu's load): what the quit from the
        // debriefing saves, the result credited as the debriefing does.
        CPilotRoster& roster = getPilotRoster();
        creditFlightResult(roster);
        saveQuitFiles(roster);
    }
}

void checkMenuSetUp()
{
    struct CRelease {
        ~CRelease()
        {
            releaseMenuSounds();
            menuTrack().menuMusicFile = nullptr;
            Brak::UI::clearHooks();
            Brak::UI::reset(true);
        }
    } release;
    // Set up as its first update sets it up.
    const Brak::CRefPtr<JStartMenu2> menu(new JStartMenu2());
    menu->ensureValid();
    menu->setInvalid(true);
}

void startDirectFlight()
{
    const Brak::CResourceLoadScope load;
    const CPilotRoster& roster = getPilotRoster();
    Brak::CRefPtr<Brak::JNode> old = Brak::getSceneRoot();
    Brak::showCursor(false);
    CSplashSets::showRandomOrDefault(roster.selectedMission);
    auto* menu = dynamic_cast<JStartMenu2*>(old.get());
    // The menu lets go of its sounds and device registration before it goes.
    if (menu)
        menu->setInvalid(true);
    Brak::setSceneRoot(nullptr);
    if (menu) {
        Brak::UI::reset(true);
        Brak::clearResourceCaches();
    } else {
        loadPilotList();
    }
    const CLiveMode before = CLiveMode::current();
    const CPilotVideoSettings& pilotVideo = pilotProgramSettings().pilotVideoSettings;
    CLiveMode pilotMode{pilotVideo.device, pilotVideo.video};
    pilotMode.apply();
    enterMode(before);
    const CPilotInfo* pilot = roster.currentPilot();
    const int number = pilot ? pilot->number : 0;
    if (FlightStarter starter = flightStarter())
        starter(number);
    else
        startFlight(number);
}

} // namespace StartMenu
