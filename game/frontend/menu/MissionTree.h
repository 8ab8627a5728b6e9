// The mission tree of "scenario/missions/missionTree.txt": each group is
// named by a mission and lists the missions that may follow it, each with
// the lowest total score at which it follows. Read at every menu set-up.
//
//   demo1 { 0 demo2  500 demo3 }
//
// A group that stands twice keeps its first index and gains the later
// entries; an empty group is an ordinary group (a last mission). Entries
// keep file order; names compare exactly.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class CLocaleStrings;
class CStructuredDataText;

struct CMissionTreeEntry {
    std::string name;
    int minScore = 0;

    bool operator==(const CMissionTreeEntry&) const = default;
};

// The tree as read. The program keeps one (getMissionTree), reread at every
// menu set-up; a fresh tree is empty.
struct CMissionTree {
    std::map<std::string, std::vector<CMissionTreeEntry>> missionGroups;
    std::unordered_map<std::string, int> missionGroupIndex;
    std::vector<std::string> missionGroupNames;
    // The first group of the file: the first mission of a new save. An
    // empty file keeps the previous text.
    std::string firstMissionGroup;

    // The file the tree was read from, and the line each name of it (a
    // group or a following mission) first stands on: errors name them.
    std::string fileName;
    std::map<std::string, unsigned> lines;
};

// The program's tree.
CMissionTree& getMissionTree();

// Rereads the tree from the file system. A missing file is the file
// system's open error; bad text, or a file with no group (no first
// mission), the reader's error (file, line, column).
void loadMissionTree(CMissionTree& tree);
// The tree from a reader over its text.
void readMissionTree(CMissionTree& tree, CStructuredDataText& reader);
// Every mission the tree names has its section in the mission texts, and
// the section every text the pages read (allMissionTexts); the section of
// a campaign with no mission flown has its weather and diary. A missing
// section raises a std::runtime_error naming the tree's file and line, the
// mission and the texts' file; a missing text the page's own error, naming
// the texts' file, the section and its line, and the key.
void checkMissionTexts(const CMissionTree& tree, const CLocaleStrings& texts);
// Reads the mission texts "Locale/Missions2.txt" into texts (emptied
// first), then checks them against the tree. Reader errors name the file.
void loadMissionTexts(const CMissionTree& tree, CLocaleStrings& texts);
