// The mission files the menu's set-up reads and refuses, in one place: the
// menu runs these, and missioncheck runs the same over a game folder.
//
// Before the menu, the program's start reads the loading pictures' sets
// (CSplashSets::load, a mission's own set among them), the scoring rules
// (Scores::scoresDescriptionFile) and the ordnance caps
// (Scores::weaponLimitsFile). The menu's set-up then reads, in this order:
//
//   scenario/missions/missionTree.txt  the tree (loadMissionTree)
//   Locale/Assets.txt                  the aircraft's display names
//   Locale/Missions2.txt               every text a page reads of each
//                                      mission of the tree (loadMissionTexts)
//   scenario/campaign.txt              each mission of the tree with its
//                                      list (checkMissionCraftLists), then
//                                      every list to the file's end, each
//                                      aircraft with its model and display
//                                      name, each model read
//                                      (checkAvailableCrafts)
//
// and, once its pages exist, the pictures of each group of the tree
// (readMissionPictures).
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "engine/core/scenefile/Scene.h"

#include <string>
#include <vector>

class CLocaleStrings;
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
