// The player files of "Storage": the pilot list "pilots.txt", a pilot's
// saves and statistics "stats<N>.txt" and the quick-flight settings
// "fly_Settings.txt". Every file is built in memory with CR LF line ends and
// handed to the atomic storage writer; a failed write answers false, keeps
// the old file and throws nothing. Files are read back by name through the
// file system, in which "Storage" answers last.
//
// "pilots.txt":       the selected index, then one line per pilot:
//                     number "escaped name" difficulty
// "stats<N>.txt":     SaveCount n, the saves as quoted names with blocks
//                     (lastMission m, then each mission name with its
//                     results record), selectedSave and selectedMission.
#pragma once

#include <string>
#include <vector>

class CStructuredDataText;
namespace Scores {
struct CResultsRecord;
}
struct CPilotInfo;
struct CPilotSave;

// The text with CR, LF, backslash, double quote and NUL as the escapes the
// structured text reader undoes; every other byte unchanged.
std::string escapeString(const std::string& text);

// "pilots.txt" for the roster's pilots and selectedPilot.
std::string formatPilotList();
bool savePilotList();
// Replaces the roster's pilots and selectedPilot from "pilots.txt", reads
// every pilot's statistics and the selected pilot's settings. Without the
// file, or with one holding no pilot, the default pilot "ranger" (number 0,
// difficulty 1) is built and the file written; it takes the saves of a
// "stats0.txt" that reads whole, which would otherwise be overwritten. A
// damaged file is set aside and reported; the pilots read whole before the
// damage stay and are written at once.
void loadPilotList();
// The pilots of a pilot list from a reader over it, each with its
// statistics read, and the stored index. A pilot number below 0 or given
// twice, or a difficulty outside 0 to 2, is the reader's error; the pilots
// read before it stay in out.
void readPilotList(CStructuredDataText& reader, std::vector<CPilotInfo>& out, int& stored);

// One pilot's "stats<N>.txt".
std::string formatStats(const CPilotInfo& pilot);
std::string getStatsFileName(int number);
// The saves and selections of a statistics file from a reader over it,
// into pilot only when the whole file was read, to its end. loadStats
// sets a damaged file aside and reports it; the pilot then has no saves.
void readStats(CStructuredDataText& reader, CPilotInfo& pilot);

// A results record in the statistics file: the record's own 29 lines, and
// its block read as the record reads its key table (keys without regard to
// case), from the reader's position on the block's "{"; unknown keys and
// values that are not whole numbers are errors.
void appendResultsRecord(std::string& out, const Scores::CResultsRecord& record);
void readResultsRecordBlock(CStructuredDataText& reader, Scores::CResultsRecord& record);

// "fly_Settings.txt": the flight start's difficulty, mission and aircraft.
// When the file cannot be written the flights start from the text in hand
// (the player is told once, with that).
std::string formatQuickFlightSettings(int difficulty, const std::string& mission, const std::string& aircraft);
bool writeQuickFlightSettings(int difficulty, const std::string& mission, const std::string& aircraft);
