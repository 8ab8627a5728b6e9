// What the program's start reads of the game folder and refuses: the start
// runs these readers, and missioncheck runs the same, in the same order,
// over a game folder.
//
// Before the menu, the program's start reads the locale's settings, the
// program's texts and the loading screen (readProgramFiles), the loading
// pictures' sets (CSplashSets::load, a mission's own set among them), and
// the scoring rules, the tables and the ordnance caps (loadStartTables),
// and with the intro on, "Locale/video.txt" (readIntroVideoName). The menu's set-up then reads, in this order:
//
//   scenario/missions/missionTree.txt  the tree (loadMissionTree)
//   Locale/Assets.txt                  the models' display names
//   Locale/Missions2.txt               every text a page reads of each
//                                      mission of the tree (loadMissionTexts)
//   scenario/campaign.txt              each mission of the tree with its
//                                      list (checkMissionCraftLists), then
//                                      every list to the file's end, each
//                                      aircraft with its model and display
//                                      name, each model read
//                                      (checkAvailableCrafts)
//   Locale/Gallery.txt                 the gallery's descriptions
//   locale/strings.txt                 the difficulty names
//   scenario/aircrafts.txt             the gallery's aircraft, each with its
//                                      model and display name, each model
//                                      read (loadGalleryModels)
//   scenario/gallery_objs.txt          the gallery's further models, each
//                                      that reads with its display name
//   Locale/Controls.txt                the control actions' names
//   ui/startmenu/s_shots, maps         the pictures of each group of the
//                                      tree (readMissionPictures)
//
// and then its own description, "ui/startmenu/startmenu.ui", with the
// pictures and controls its pages bind, and its sounds; missioncheck runs
// that set-up whole (StartMenu::checkMenuSetUp).
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/shell/LocaleStrings.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class CStructuredDataText;
struct CMissionTree;

// Reads the tree, the aircraft's display names and the missions' texts
// into the arguments, and checks the texts and the aircraft lists against
// them. The first fault raises its error, naming its file.
void readMissionFiles(CMissionTree& tree, CLocaleStrings& aircraftNames, CLocaleStrings& missionTexts);

// The pictures of a mission group: the campaign page's, the single
// missions page's and the briefing's map.
enum class EMissionPicture { campaign, missions, briefing };
inline constexpr EMissionPicture allMissionPictures[] = {EMissionPicture::campaign, EMissionPicture::missions,
    EMissionPicture::briefing};

// "ui/startmenu/s_shots/<group>.psd", "ui/startmenu/s_shots/<group>b.psd",
// "ui/startmenu/maps/<group>.psd".
std::string missionPictureName(const std::string& group, EMissionPicture which);

// One picture per group of the tree, in the tree's order: the group's own,
// else the first group's. Neither there raises the open error, naming the
// mission and the tree's file and line; a picture that does not read, the
// layered-image reader's report.
std::vector<Brak::CRefPtr<Brak::JScene>> readMissionPictures(const CMissionTree& tree, EMissionPicture which);

// What the program's start reads first of the game folder.
struct CProgramFiles {
    std::string loadingText;
    std::string appTitle;
};
// Reads, in the start's order: "locale/settings.txt", handing its
// "charset" ("" for none) to useCharset (when given) before the next read;
// "locale/strings.txt" into the program-wide table (getLocaleStrings), with
// the texts the start shows; the loading screen "ui/intro/splash.txt" with
// its pictures. The first fault raises its error, naming its file;
// "locale/settings.txt" missing where the game folder has no
// "data0000.bpk" names the folder.
CProgramFiles readProgramFiles(const std::string& gameFolder,
                               const std::function<void(const std::string&)>& useCharset = {});

// The intro video's name: "Locale/video.txt"'s "filename" when the file is
// there, else "video/intro.wmv". The start reads it when the intro is on.
std::string readIntroVideoName();

// The tables the program's start loads next, in its order, by their
// loaders: the scoring rules (Scores::scoresDescriptionFile), the tables of
// equipment, aircraft, vehicles and objects, the ordnance caps
// (Scores::weaponLimitsFile). The score types must be registered first.
struct CStartTables {
    void (*scoresDescription)(CStructuredDataText&);
    void (*equipment)();
    void (*aircraft)();
    void (*vehicles)();
    void (*objects)();
    void (*weaponLimits)(CStructuredDataText&);
};
// The game's own loaders.
CStartTables gameStartTables();
void loadStartTables(const CStartTables& loaders);

// What the menu's set-up reads besides the tree.
struct CMenuFiles {
    CLocaleStrings assetStrings;   // "Locale/Assets.txt"
    CLocaleStrings missionStrings; // "Locale/Missions2.txt"
    CLocaleStrings galleryStrings; // "Locale/Gallery.txt"
    std::array<std::string, 3> difficultyNames;
    // The gallery's models: every aircraft's, then each further one's that reads.
    std::vector<std::string> galleryModels;
    // The control actions' names, "Locale/Controls.txt" order.
    std::vector<std::string> controlNames;
    // The groups' pictures, by EMissionPicture.
    std::array<std::vector<Brak::CRefPtr<Brak::JScene>>, std::size(allMissionPictures)> pictures;
};

// The menu's set-up's reads of the game folder, in the order above. The
// first fault raises its error, naming its file, and the line where a line
// is at fault.
void readMenuFiles(CMissionTree& tree, CMenuFiles& files);

// The names of "Locale/Controls.txt": a run of key and name, no section.
std::vector<std::string> readControlNames();
