// The campaign and single-mission pages without widgets: the diary paging
// of a campaign save, the missions a pilot may fly alone, and the texts of
// a mission. Indexes outside their lists count as no selection.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CLocaleStrings;
struct CPilotInfo;

// The texts the pages read from a mission's section of the mission texts,
// every one of them required: "ShortTitle" (the missions list, the
// briefing), "Title", "Weather" and "Objective" (the missions page),
// "Briefing" (the briefing) and "Diary" (with the weather, the campaign's
// diary once the mission is flown).
enum class EMissionText { shortTitle, title, weather, objective, briefing, diary };
inline constexpr EMissionText allMissionTexts[] = {EMissionText::shortTitle, EMissionText::title,
    EMissionText::weather, EMissionText::objective, EMissionText::briefing, EMissionText::diary};
// The section whose weather and diary a campaign with no mission flown shows.
inline constexpr const char* noMissionFlownSection = "mission0";
inline constexpr EMissionText noMissionFlownTexts[] = {EMissionText::weather, EMissionText::diary};

// The key of a text in the file ("ShortTitle", ...).
const char* missionTextKey(EMissionText text);

// A mission's text in the per-mission tables; a missing mission or key
// raises "Key \"<key>\" is not found", naming the tables' file, and the
// mission's section and line where it has one.
const std::string& missionText(const CLocaleStrings& missions, const std::string& mission, EMissionText text);

// One step of the campaign page's diary.
struct CDiaryPage {
    // False: the shown entry stays and nothing on the page changes.
    bool changed = true;
    int index = -1; // the new diary index
    std::string weather;
    std::string diary;
    // Paging buttons' states; empty leaves a button as it is.
    std::optional<bool> prevEnabled;
    std::optional<bool> nextEnabled;
    // The mission whose picture shows; empty hides them all.
    std::string pictureMission;
};

// Moves the diary of the pilot's selected save by step (-1, 0 or +1) from
// index (negative: none shown yet, so the latest). A save with no missions
// flown shows "mission0" with both buttons off; no save shows nothing.
CDiaryPage pageDiary(const CPilotInfo* pilot, int index, int step, const CLocaleStrings& missions);

// Rebuilds the pilot's open missions: the mission groups flown in any
// save, in tree order, each once; a name the tree lacks marks the first
// group. A non-empty list moves an index outside it to 0.
void updateOpenMissions(CPilotInfo& pilot);

// The names the missions page lists: every group without restrictions,
// else the pilot's open missions while its selected index is 0 or more.
std::vector<std::string> listedMissions(const CPilotInfo* pilot, bool restricted);

// The mission of a row of that list; empty for a row outside it.
std::string missionOfRow(const std::vector<std::string>& listed, int row);

// The missions page's texts: the title, an empty line and the weather for
// "diary_0_0", the objective for "diarytext"; both empty for no mission.
struct CMissionTexts {
    std::string title;
    std::string objective;
};
CMissionTexts makeMissionTexts(const CLocaleStrings& missions, const std::string& mission);
