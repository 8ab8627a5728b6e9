// The start menu: the scene root while no flight runs. It builds the menu
// from "ui/startmenu/startmenu.ui", loads the menu's locale tables and the
// mission tree, plays a random menu track, binds the pages to its handlers,
// asks before the window closes and starts a flight when a page asks for
// one. openStartMenu installs a fresh one (at start-up, and after each
// flight); startDirectFlight leaves it for a flight.
//
// The set-up runs at the first update. Children are drawn inside one
// CNoCameraScope, so a camera left current by a flight or a viewer never
// moves the 2D pages.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/core/values/DeviceNotify.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/CraftLists.h"
#include "game/frontend/menu/MissionFiles.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/OptionsPage.h"
#include "game/frontend/menu/PilotRecords.h"

#include <map>
#include <string>
#include <vector>

class JMappedMemory;
class JMovingText;

namespace Brak {
class JSound3D;
class JTextSheet;
class JPictureSheet;
} // namespace Brak

namespace Brak::UI {
class JButton;
class JInputLine;
class JPrevNextLine;
class JScrollBar;
class JScrollTable;
class JTextScrollBox;
class JUIObject;
struct CNameLess;
} // namespace Brak::UI

// Rebuilds the pilot's list of the single missions open to it.
void updateOpenMissions(CPilotInfo& pilot);

namespace StartMenu {

class J3DViewer;

// The menu track: its file (the menu sounds drop it when released) and the
// playing menu's node (null while no menu plays one). One program-wide
// record: the track outlives each menu.
struct CMenuTrack {
    Brak::CRefPtr<JMappedMemory> menuMusicFile;
    Brak::CRefPtr<Brak::JSound3D> menuMusic;
};
CMenuTrack& menuTrack();

class JStartMenu2 : public Brak::JGroup, public Brak::ID3DDeviceNotify {
public:
    // Invalid and empty; the set-up runs at the first update. A menu made
    // on the return from a flight reads again what the game's start read,
    // and opens no file of its own.
    explicit JStartMenu2(bool afterFlight = false);
    // Releases the sounds and unregisters from the device notifications.
    ~JStartMenu2() override;

    // The set-up: the game folder's files (readMenuFiles), "startmenu.ui",
    // music, binding (the gallery and the missions' pictures among it), the
    // first page, the pilot, sounds.
    void validate() override;
    // Releases the menu sounds, drops the UI root and unregisters.
    void invalidate() override;
    void update() override;
    void render(bool effectPass, Brak::IRenderContext& context) override;

    // The system arrow cursor.
    void onResetDevice() override;

    // State shared by the handlers; a new menu starts clean.
    bool flightRequested = false; // a page asked for a flight; update starts it after the controls
    bool quitPopupShown = false;  // "popup_quit" is up
    bool quitNow = false;         // "yes" on "popup_quit": the next update posts the quit
    bool debriefPending = false;  // the debriefing was shown and not yet left
    bool setUpDone = false;       // the set-up ran whole: the player can quit from here
    CMenuFiles files; // what the set-up reads of the game folder (readMenuFiles)
    // The program's pilots and mission tree: they outlive the menu.
    CPilotRoster& roster = getPilotRoster();
    CMissionTree& tree = getMissionTree();

    // The selected pilot's name into the four name sheets and the
    // statistics into "stat_vals".
    void showPilot();
    // A random track "music1.wav" .. "music5.wav" of "sounds/menu"; none
    // when the chosen file is missing or does not read. Every track is
    // read first: each that does not read is noted in the error log.
    void playMenuMusic();
    // Looks up every page and control and hooks the handlers, in page
    // order. Missing pages or controls raise the toolkit's lookup errors.
    void bindControls();

    // ---- quit pop-up
    void onQuitYes();
    void onQuitNo();

    // ---- main page
    void onMainPageShow();

    // ---- pilot page and its pop-ups
    void onPilotPageShow();
    void onPilotPageHide();
    void onPilotPageBack();
    void onPilotSelected();
    void onPilotDeleteYes();
    void onPilotEditShow();
    void onCreatePilot();
    void fillPilotTable();
    void fillHiscoreTable();

    // ---- options and its four pages
    void onOptionsShow();
    void onOptionsHide();
    void onApplyOptions();
    void onCancelOptions();
    void onVolumeChanged();
    void onControlSelected();
    void onDefaultControls();
    void fillControlsTable();

    // ---- campaign page and its pop-ups
    void onShowCampaigns();
    void onCampaignSelected();
    void fillCampaignTable();
    void showDiaryPage(int step);
    void onDeleteCampaign();
    void onCampaignEditShow();
    void onCreateCampaign();
    void saveSelectedPilotStats();

    // ---- missions page
    void onShowMissions();
    void onMissionSelected();
    void showMissionText();

    // ---- briefing page
    void onBriefShow();
    void onBriefBack();

    // ---- aircraft page
    void onCraftShow();
    void onCraftStart();
    void onPlaneSelected();
    void showCraftCharacteristics(int index);
    void loadAvailableCrafts();

    // ---- debriefing page
    void onShowDebriefing();
    void onDebriefMenu();

    // ---- gallery page
    void onGalleryShow();
    void onGallerySelected();

    // ---- credits
    void onCreditsShow();

    // For tests and tools.
    Brak::UI::JUIObject* getUIRoot() const;
    JMovingText* getCreditsText() const { return creditsText.get(); }
    int getShownPilotIndex() const { return shownPilotIndex; }
    int getShownPilotNumber() const { return shownPilotNumber; }
    const std::vector<std::string>& getControlNames() const { return files.controlNames; }
    bool isCampaignLoaded() const { return campaignLoaded; }
    const std::vector<CVideoModeEntry>& getVideoModes() const { return videoModes; }
    float getRememberedMaster() const { return rememberedMaster; }
    float getRememberedMusic() const { return rememberedMusic; }
    int getDiaryIndex() const { return diaryIndex; }
    J3DViewer* getCraftViewer() const { return craftViewer.get(); }
    J3DViewer* getGalleryViewer() const { return galleryViewer.get(); }
    const std::vector<CCraftCharacteristics>& getCraftCharacteristics() const { return craftCharacteristics; }
    void setCampaignLoaded(bool loaded) { campaignLoaded = loaded; }
    const std::vector<Brak::CRefPtr<Brak::JNode>>& getCampaignPictures() const { return campaignPictures; }
    const std::vector<Brak::CRefPtr<Brak::JNode>>& getMissionsPictures() const { return missionsPictures; }
    const std::map<std::string, Brak::CRefPtr<Brak::JNode>>& getBriefMaps() const { return briefMaps; }

private:
    // One per page or pop-up, in binding order.
    void bindQuitPopup();
    void bindOptions();
    void bindOptionsGamePage();
    void bindOptionsVideoPage();
    void bindOptionsAudioPage();
    void bindOptionsControlsPage();
    void bindMainPage();
    void bindPilotPage();
    void bindPilotDeletePopup();
    void bindPilotEditPopup();
    void bindCampaignPage();
    void bindCampaignDeletePopup();
    void bindCampaignEditPopup();
    void bindMissionsPage();
    void bindBriefPage();
    void bindCraftPage();
    void bindDebriefPage();
    void bindGalleryPage();
    void bindCredits();
    // The campaign and missions screenshots and the briefing maps of the
    // mission tree's groups (read with the menu's files) into their pages.
    void loadMissionPictures();

    void runSetup();
    // The flight a page asked for: the score settings, then the flight.
    void startRequestedFlight();

    // ---- options pages
    Brak::CRefPtr<Brak::UI::JScrollBar> difficulty, console, aim, autoaim, radar;
    Brak::CRefPtr<Brak::UI::JPrevNextLine> videoMode, antialias;
    Brak::CRefPtr<Brak::UI::JScrollBar> texDetail, texComp, geomDetail, terraDetail, terraDTex;
    Brak::CRefPtr<Brak::UI::JScrollBar> hwAccel, quality, voiceNum, masterVolume, speechVolume, musicVolume,
        effectsVolume, engineVolume;
    Brak::CRefPtr<Brak::UI::JScrollBar> mouse, inverse, mousesens, keyboardsens;
    Brak::CRefPtr<Brak::UI::JScrollTable> control;
    // One per "videoMode" item.
    std::vector<CVideoModeEntry> videoModes;
    // The linear master and music volumes when the page was shown; "back"
    // puts them back.
    float rememberedMaster = 1.0f;
    float rememberedMusic = 1.0f;
    // The master bar's position when the options page was shown.
    int shownMaster = 0;
    // The option bar of a name; null for none.
    Brak::UI::JScrollBar* optionBar(std::string_view name) const;

    // ---- main and pilot pages, pilot pop-ups
    Brak::CRefPtr<Brak::UI::JButton> mainMissions;
    Brak::CRefPtr<Brak::JTextSheet> mainPilotName, mainPilotNameShadow;
    Brak::CRefPtr<Brak::JTextSheet> pilotName, pilotNameShadow, statVals;
    Brak::CRefPtr<Brak::UI::JScrollTable> pilotsTable, hiscoreTable;
    Brak::CRefPtr<Brak::UI::JButton> pilotDelete, pilotPlay;
    Brak::CRefPtr<Brak::UI::JInputLine> pilotEditName;
    Brak::CRefPtr<Brak::UI::JScrollTable> pilotEditLevel;
    // selectedPilot and that pilot's number when "page_pilot" was shown.
    int shownPilotIndex = -1;
    int shownPilotNumber = -1;

    // ---- campaign page and pop-ups
    Brak::CRefPtr<Brak::UI::JScrollTable> campaignTable;
    Brak::CRefPtr<Brak::UI::JButton> campaignNext, campaignDelete, campaignPrevPage, campaignNextPage;
    Brak::CRefPtr<Brak::JTextSheet> campaignDiaryTitle;
    Brak::CRefPtr<Brak::UI::JTextScrollBox> campaignDiaryText;
    std::vector<Brak::CRefPtr<Brak::JNode>> campaignPictures; // one per mission group
    Brak::CRefPtr<Brak::UI::JInputLine> campaignEditName;
    // The diary entry shown; -1 for none yet.
    int diaryIndex = -1;

    // ---- missions page
    Brak::CRefPtr<Brak::UI::JScrollTable> missionsTable;
    Brak::CRefPtr<Brak::UI::JButton> missionsNext;
    Brak::CRefPtr<Brak::JTextSheet> missionsDiaryTitle;
    Brak::CRefPtr<Brak::UI::JTextScrollBox> missionsDiaryText;
    std::vector<Brak::CRefPtr<Brak::JNode>> missionsPictures;

    // ---- briefing page
    Brak::CRefPtr<Brak::UI::JTextScrollBox> briefText;
    Brak::CRefPtr<Brak::JTextSheet> briefCampaignName, briefMissionName;
    std::map<std::string, Brak::CRefPtr<Brak::JNode>> briefMaps; // by group name

    // ---- aircraft page
    Brak::CRefPtr<Brak::UI::JScrollTable> planeTable;
    Brak::CRefPtr<Brak::JTextSheet> planeValue;
    Brak::CRefPtr<Brak::UI::JButton> craftViewport;
    Brak::CRefPtr<J3DViewer> craftViewer;
    // Parallel to craftViewer's entries.
    std::vector<CCraftCharacteristics> craftCharacteristics;

    // ---- debriefing page
    Brak::CRefPtr<Brak::JTextSheet> debriefName, debriefNameShadow, debriefScore, debriefBonuses;
    Brak::CRefPtr<Brak::JPictureSheet> debriefCompleted, debriefFailed;
    Brak::CRefPtr<Brak::UI::JScrollTable> debriefScores;
    // The "menu" button's label and its hover label.
    Brak::CRefPtr<Brak::JTextSheet> debriefMenuLabel, debriefMenuHoverLabel;

    // ---- gallery page
    Brak::CRefPtr<Brak::UI::JScrollTable> galleryTable;
    Brak::CRefPtr<Brak::UI::JTextScrollBox> galleryDesc;
    Brak::CRefPtr<J3DViewer> galleryViewer;

    // ---- credits
    Brak::CRefPtr<JMovingText> creditsText;

    // "scenario/campaign.txt" was read for the current play mode.
    bool campaignLoaded = false;
    bool registered = false;
    bool afterFlight = false;
    // A quit from outside waits for this menu's first update (a menu made
    // on the return from a flight).
    bool quitHeld = false;
};

// Leaves a flight (or nothing) and makes a fresh start menu the scene root.
void openStartMenu();
// A quit the player did not confirm (a terminate signal, a lost display):
// from a menu set up, what "yes" on the quit pop-up saves; from a flight,
// nothing, as its quit saves nothing; nor during a load, which offers none,
// except while a flight's result awaits its debriefing (isDebriefingDue,
// from the moment it is final): what the quit from the debriefing saves,
// the result credited.
void saveOnUnconfirmedQuit();
// The debriefing's credit of the flight just flown: a campaign mission won
// goes into the selected pilot's selected save, and the save's next
// mission becomes the selected one. True when it was credited.
bool creditFlightResult(CPilotRoster& roster);
// What a quit writes: the selected pilot's statistics and the pilot list.
void saveQuitFiles(const CPilotRoster& roster);
// Leaves the menu (or nothing) and starts the selected pilot's flight.
void startDirectFlight();
// A start menu set up as the start sets it up, then let go, with no scene
// root or device (no texture is made): what the set-up reads of the game
// folder, in its order, and the first fault's error. missioncheck runs it.
void checkMenuSetUp();

// The flight start startDirectFlight ends with (null: startFlight).
using FlightStarter = void (*)(int pilotNumber);
FlightStarter setFlightStarter(FlightStarter starter);

} // namespace StartMenu
