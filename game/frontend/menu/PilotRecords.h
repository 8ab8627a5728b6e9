// The start menu's pilots in memory: the pilot list of "pilots.txt", each
// pilot's campaign saves of "stats<N>.txt", and the menu's selections.
#pragma once

#include "game/mission/scores/ResultsRecord.h"

#include <array>
#include <string>
#include <vector>

// One campaign save: the missions flown, one results record per mission
// (same order), and the sum of them, which the flight start uses.
struct CPilotSave {
    std::string name;
    int lastMission = 0; // the mission count as read; below 1 reads as 0
    std::vector<std::string> missions;
    std::vector<Scores::CResultsRecord> records;
    Scores::CResultsRecord total;

    CPilotSave() { total.reset(0.0f); }
    explicit CPilotSave(std::string saveName) : name(std::move(saveName)) { total.reset(0.0f); }

    const Scores::CResultsRecord& getRecord(int index) const { return records.at(std::size_t(index)); }

    // The mission due: the first group of the mission tree for a save that
    // has flown nothing; else, of the last mission's group, the last entry
    // whose score the total (rounded, negative as 0) reaches. Empty when
    // the group is unknown or its first entry is out of reach.
    std::string getNextMission() const;
    // Records the mission due (before the record counts) with a copy of
    // record, and sums the total again.
    void addMissionResult(const Scores::CResultsRecord& record);
};

struct CPilotInfo {
    // A new pilot: one save named by the localized "defaultCampaign",
    // selectedSave 0, selectedOpenMission -1.
    CPilotInfo(int number, std::string name, int difficulty);

    int number = 0; // names "pilot<N>.txt", "stats<N>.txt" and "control<N>.txt"
    std::string name;
    int difficulty = 1; // 0 easy, 1 normal, 2 hard
    int selectedSave = 0;
    int selectedOpenMission = -1; // "selectedMission" in the statistics file
    std::vector<CPilotSave> saves;
    std::vector<std::string> openMissions;

    // Writes "stats<N>.txt" atomically; false (nothing thrown) when the
    // write failed, and the old file stays.
    bool saveStats() const;
    // Replaces the saves and selections from "stats<N>.txt"; without the
    // file the pilot has no saves and both selections are 0. Bad text
    // throws the reader's error (file, line, column).
    void loadStats();
};

enum class EPlayMode : int { none = 0, campaign = 1, singleMissions = 2 };

// The pilots of "pilots.txt" and the menu's selections. The program keeps
// one (getPilotRoster): it outlives each start menu. A fresh roster is the
// start state: no pilot, nothing selected.
struct CPilotRoster {
    std::vector<CPilotInfo> pilots;
    int selectedPilot = 0; // index into pilots
    EPlayMode playMode = EPlayMode::none;
    std::string selectedMission;
    // The localized "Easy", "Normal" and "Hard", by difficulty.
    std::array<std::string, 3> difficultyNames;

    // The selected pilot, or null when the index is outside the list.
    CPilotInfo* currentPilot();
    const CPilotInfo* currentPilot() const;
};

// The program's roster.
CPilotRoster& getPilotRoster();

// What the pilot page shows: the best score sum, the best sums of
// fighters and bombers, ships, objects and bases over the saves, and the
// number of distinct missions flown.
struct CPilotStatistics {
    int scores = 0;
    int aircraft = 0;
    int ships = 0;
    int objects = 0;
    int missions = 0;

    bool operator==(const CPilotStatistics&) const = default;
};
CPilotStatistics computePilotStatistics(const CPilotInfo& pilot);
