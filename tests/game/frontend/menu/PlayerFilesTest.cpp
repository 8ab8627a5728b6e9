// The player files: byte-exact shapes against the golden files, names
// surviving the escapes, the readers' rules and errors, and writes that
// never lose the previous file.
#include "PlayerStorage.h"

#include "game/frontend/menu/PlayerFiles.h"
#include "game/mission/flight/FlightSettings.h"
#include "support/ActingAsNobody.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using frontendtest::golden;
using testsupport::readError;

// A record with every written field set, scores and bulletsFired at
// values that round to even.
Scores::CResultsRecord sampleRecord()
{
    Scores::CResultsRecord record;
    record.reset(0.0f);
    record.scores = 12.5f;
    record.bulletsFired = 40.5f;
    record.bulletsHit = 7;
    record.bombsHit = 2;
    return record;
}

std::string recordText(const Scores::CResultsRecord& record)
{
    std::ostringstream text;
    record.write(text);
    return text.str();
}

class PlayerFiles : public frontendtest::PlayerStorage {
protected:
    // The golden pilot list: pilot 3 selected.
    void makeTwoPilots()
    {
        roster.pilots.emplace_back(0, "Ranger", 1);
        roster.pilots.emplace_back(3, "Quote\"\\Back", 0);
        roster.selectedPilot = 1;
    }
    // The golden statistics: one save with demo1 flown.
    CPilotInfo pilotWithOneMission()
    {
        CPilotInfo pilot(0, "Ranger", 1);
        CPilotSave& save = pilot.saves.at(0);
        save.lastMission = 1;
        save.missions = {"demo1"};
        save.records = {sampleRecord()};
        save.total.accumulate(save.records[0]);
        return pilot;
    }
};

TEST_F(PlayerFiles, PilotListIsTheGoldenFileAndReadsBack)
{
    makeTwoPilots();
    EXPECT_EQ(formatPilotList(), golden("pilots.txt"));
    ASSERT_TRUE(savePilotList());
    EXPECT_EQ(stored("pilots.txt"), golden("pilots.txt"));

    roster.pilots.clear();
    roster.selectedPilot = 0;
    loadPilotList();
    ASSERT_EQ(roster.pilots.size(), 2u);
    EXPECT_EQ(roster.selectedPilot, 1);
    EXPECT_EQ(roster.pilots[0].number, 0);
    EXPECT_EQ(roster.pilots[0].name, "Ranger");
    EXPECT_EQ(roster.pilots[1].number, 3);
    EXPECT_EQ(roster.pilots[1].name, "Quote\"\\Back");
    // The list's difficulty, the selected pilot's too: he has no settings
    // file to give another.
    EXPECT_EQ(roster.pilots[0].difficulty, 1);
    EXPECT_EQ(roster.pilots[1].difficulty, 0);
    // No statistics files: no saves, selections 0.
    EXPECT_TRUE(roster.pilots[0].saves.empty());
    EXPECT_EQ(roster.pilots[0].selectedSave, 0);
    EXPECT_EQ(roster.pilots[0].selectedOpenMission, 0);
}

TEST_F(PlayerFiles, EveryPilotKeepsItsDifficultyThroughAReadAndAWrite)
{
    // Each pilot's settings agree with the list, as creating the pilots
    // leaves them; either pilot selected.
    for (int selected : {0, 2}) {
        roster = {};
        roster.pilots.emplace_back(0, "Easy one", 0);
        roster.pilots.emplace_back(1, "Normal one", 1);
        roster.pilots.emplace_back(2, "Hard one", 2);
        roster.selectedPilot = selected;
        ASSERT_TRUE(writeShortPilotSettings(0, 0));
        ASSERT_TRUE(writeShortPilotSettings(2, 2));
        ASSERT_TRUE(savePilotList());
        const std::string written = stored("pilots.txt");

        loadPilotList();
        ASSERT_EQ(roster.pilots.size(), 3u);
        EXPECT_EQ(roster.pilots[0].difficulty, 0) << selected;
        EXPECT_EQ(roster.pilots[1].difficulty, 1) << selected;
        EXPECT_EQ(roster.pilots[2].difficulty, 2) << selected;
        ASSERT_TRUE(savePilotList());
        EXPECT_EQ(stored("pilots.txt"), written) << selected;
    }
}

TEST_F(PlayerFiles, EscapedNamesRoundTripThroughTheList)
{
    const std::string names[] = {"a\"b", "a\\b", "\r", "\n", "\r\n", std::string("a\0b", 3),
                                 "\xC3\xA9t\xE9 \xFF", "   ", "", "two words"};
    for (const std::string& name : names) {
        roster = {};
        roster.pilots.emplace_back(0, name, 1);
        ASSERT_TRUE(savePilotList());
        loadPilotList();
        ASSERT_EQ(roster.pilots.size(), 1u);
        EXPECT_EQ(roster.pilots[0].name, name) << escapeString(name);
    }
    EXPECT_EQ(escapeString(std::string("\r\n\\\"\0x", 6)), "\\r\\n\\\\\\\"\\0x");
}

TEST_F(PlayerFiles, StoredIndexOutsideTheListSelectsTheFirstPilot)
{
    const struct {
        const char* index;
        int selected;
    } cases[] = {{"1", 1}, {"0", 0}, {"2", 0}, {"5", 0}, {"-1", 0}};
    for (const auto& c : cases) {
        store("pilots.txt", std::string(c.index) + "\r\n0 \"A\" 1\r\n1 B 2\r\n");
        Brak::clearOpenResourceFiles();
        roster.selectedPilot = 7;
        loadPilotList();
        ASSERT_EQ(roster.pilots.size(), 2u);
        EXPECT_EQ(roster.selectedPilot, c.selected) << c.index;
        EXPECT_EQ(roster.pilots[1].name, "B");
    }
}

TEST_F(PlayerFiles, MissingOrEmptyListBuildsAndWritesTheDefaultPilot)
{
    for (const char* text : {static_cast<const char*>(nullptr), "4\r\n"}) {
        roster = {};
        Brak::removeStorageFile("pilots.txt");
        if (text)
            store("pilots.txt", text);
        Brak::clearOpenResourceFiles();
        loadPilotList();
        ASSERT_EQ(roster.pilots.size(), 1u);
        const CPilotInfo& pilot = roster.pilots[0];
        EXPECT_EQ(pilot.number, 0);
        EXPECT_EQ(pilot.name, "Ranger");
        EXPECT_EQ(pilot.difficulty, 1);
        ASSERT_EQ(pilot.saves.size(), 1u);
        EXPECT_EQ(pilot.saves[0].name, "Campaign");
        EXPECT_EQ(pilot.selectedSave, 0);
        EXPECT_EQ(pilot.selectedOpenMission, -1);
        EXPECT_EQ(roster.selectedPilot, 0);
        EXPECT_EQ(stored("pilots.txt"), "0\r\n0 \"Ranger\" 1\r\n");
        EXPECT_FALSE(exists("stats0.txt"));
    }
}

TEST_F(PlayerFiles, StatisticsAreTheGoldenFilesAndReadBackEqual)
{
    const CPilotInfo written = pilotWithOneMission();
    EXPECT_EQ(formatStats(written), golden("stats0.txt"));
    ASSERT_TRUE(written.saveStats());
    EXPECT_EQ(stored("stats0.txt"), golden("stats0.txt"));

    CPilotInfo read(0, "Ranger", 1);
    read.loadStats();
    ASSERT_EQ(read.saves.size(), 1u);
    const CPilotSave& save = read.saves[0];
    EXPECT_EQ(save.name, "Campaign");
    EXPECT_EQ(save.lastMission, 1);
    EXPECT_EQ(save.missions, std::vector<std::string>{"demo1"});
    ASSERT_EQ(save.records.size(), 1u);
    EXPECT_EQ(save.getRecord(0).scores, 12.0f);
    EXPECT_EQ(save.getRecord(0).bulletsFired, 40.0f);
    EXPECT_EQ(recordText(save.getRecord(0)), recordText(written.saves[0].records[0]));
    EXPECT_EQ(recordText(save.total), recordText(save.getRecord(0)));
    EXPECT_EQ(read.selectedSave, 0);
    EXPECT_EQ(read.selectedOpenMission, -1);

    CPilotInfo empty(1, "Empty", 1);
    empty.saves.clear();
    EXPECT_EQ(formatStats(empty), golden("stats_nosaves.txt"));
    EXPECT_EQ(formatStats(empty), "SaveCount 0\r\n\r\n\r\nselectedSave 0\r\nselectedMission -1\r\n");
}

TEST_F(PlayerFiles, StatisticsReaderRules)
{
    const std::string record = "  {\r\n    scores 5\r\n  }\r\n";
    const struct {
        std::string text;
        std::size_t saves;
        int missions;   // of the first save
        int selectedSave;
    } cases[] = {
        // lastMission below 1: no missions (the block must then be empty).
        {"SaveCount 1 \"S\" { lastMission 0 } selectedSave 0 selectedMission 2", 1, 0, 0},
        {"SaveCount 1 \"S\" { lastMission -3 } selectedSave 0 selectedMission 2", 1, 0, 0},
        // A selected save outside the saves becomes 0; with none it stays.
        {"SaveCount 1 S { lastMission 1 m\r\n" + record + "} selectedSave 4 selectedMission 0", 1, 1, 0},
        {"SaveCount 2 S { lastMission 0 } T { lastMission 0 } selectedSave -1 selectedMission 0", 2, 0, 0},
        {"SaveCount 2 S { lastMission 0 } T { lastMission 0 } selectedSave 1 selectedMission 0", 2, 0, 1},
        {"SaveCount 0 selectedSave 3 selectedMission 0", 0, 0, 3},
        // Keys without regard to case.
        {"savecount 0 SELECTEDSAVE 0 selectedmission 0", 0, 0, 0},
    };
    for (const auto& c : cases) {
        CPilotInfo pilot(0, "P", 1);
        const std::string error = readError(c.text, [&](CStructuredDataText& r) { readStats(r, pilot); });
        ASSERT_EQ(error, "") << c.text;
        ASSERT_EQ(pilot.saves.size(), c.saves) << c.text;
        if (c.saves) {
            EXPECT_EQ(int(pilot.saves[0].missions.size()), c.missions) << c.text;
            EXPECT_EQ(pilot.saves[0].lastMission, c.missions) << c.text;
            EXPECT_EQ(pilot.saves[0].total.scores, c.missions ? 5.0f : 0.0f) << c.text;
        }
        EXPECT_EQ(pilot.selectedSave, c.selectedSave) << c.text;
    }
}

TEST_F(PlayerFiles, StatisticsReaderErrors)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"SaveCount 0\r\nselectedMission 0 selectedSave 0",
         "line 2, column 16 - Expected \"selectedSave\", got \"selectedMission\""},
        {"selectedSave 0 SaveCount 0", "Expected \"SaveCount\", got \"selectedSave\""},
        {"SaveCount -1 selectedSave 0 selectedMission 0", "Value of \"SaveCount\" out of range"},
        // A count beyond the data ends at the reader's errors, not at an allocation.
        {"SaveCount 2000000000 S { lastMission 0 }", "Attempt to read element past the end of text"},
        {"SaveCount 1 S { lastMission 2000000000 m { } }", "Attempt to read element past the end of text"},
        {"SaveCount 1 S lastMission 0", "Section is expected"},
        {"SaveCount 1 S { lastMission 1 m scores 1 }", "Section is expected"},
        {"SaveCount 1 S { lastMission 1 m { scores } }", "Text expected after key \"scores\""},
        {"SaveCount 1 S { lastMission 0 extra } selectedSave 0 selectedMission 0",
         "Attempt to leave section before all data is read"},
        {"SaveCount 1 S { lastMission 1 m { scores { } } }", "Opening section while data is expected"},
        // A record holds the writer's keys and whole numbers only: a
        // flipped byte is an error, never a quiet 0.
        {"SaveCount 1 S { lastMission 1 m { scorez 5 } }", "line 1, column 41 - Unknown key \"scorez\""},
        {"SaveCount 1 S { lastMission 1 m { scores 1x34 } }", "Value of \"scores\" is no whole number"},
        {"SaveCount 1 S { lastMission 1 m { bulletsHit 2147483648 } }", "Value of \"bulletsHit\" is no whole number"},
        {"SaveCount 1 S { lastMission 1 m { bombsHit 12abc } }", "Value of \"bombsHit\" is no whole number"},
        {"SaveCount 2147483648", "Integer out of range"},
        // The file is read to its end: the next write would drop the rest.
        {"savecount 0 SELECTEDSAVE 0 selectedmission 0 junk 1 2",
         "line 1, column 50 - Unexpected \"junk\" after \"selectedMission\""},
        {"SaveCount 0\r\n\r\n\r\nselectedSave 0\r\nselectedMission -1\r\n\"\"", "Unexpected \"\""},
    };
    for (const auto& c : cases) {
        CPilotInfo pilot(0, "P", 1);
        const std::string error = readError(c.text, [&](CStructuredDataText& r) { readStats(r, pilot); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
        EXPECT_EQ(pilot.saves.size(), 1u) << "a failed read keeps the saves: " << c.text;
    }
    // Through the file system the error names the file.
    store("stats0.txt", "SaveCount x");
    CPilotInfo pilot(0, "P", 1);
    EXPECT_NO_THROW(pilot.loadStats());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("stats0.txt\", line 1, column 12 - Integer expected"), std::string::npos) << reports[0];
}

TEST_F(PlayerFiles, RecordKeysCompareWithoutCase)
{
    CPilotInfo pilot(0, "P", 1);
    const std::string text =
        "SaveCount 1 S { lastMission 1 m { SCORES 9 FighterALL 4 bulletshit -12 } } selectedSave 0 selectedMission 0";
    ASSERT_EQ(readError(text, [&](CStructuredDataText& r) { readStats(r, pilot); }), "");
    const auto& record = pilot.saves.at(0).getRecord(0);
    EXPECT_EQ(record.scores, 9.0f);
    EXPECT_EQ(record.getTotal(1), 4);
    EXPECT_EQ(record.bulletsHit, -12);
}

TEST_F(PlayerFiles, QuickFlightSettingsAreTheGoldenFile)
{
    EXPECT_EQ(formatQuickFlightSettings(1, "demo1", "demo_fighter"), golden("fly_Settings.txt"));
    store("FLY_settings.TXT", "old");
    ASSERT_TRUE(writeQuickFlightSettings(1, "demo1", "demo_fighter"));
    // The file keeps its spelling on disk.
    EXPECT_EQ(stored("FLY_settings.TXT"), golden("fly_Settings.txt"));
}

// A full disk, or a folder in the file's place: the flights start from the
// settings chosen, the player is told once, and a later write that
// succeeds lets go of them.
TEST_F(PlayerFiles, QuickFlightSettingsThatCannotBeWrittenAreKeptInHand)
{
    const struct {
        const char* what;
        bool folder; // else the write fails at the disk
    } cases[] = {{"a full disk", false}, {"a folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        Brak::setStorageFolder(dir.path().string()); // forgets the previous reports
        store("fly_Settings.txt", "old");
        if (c.folder) {
            std::filesystem::remove(dir.path() / "fly_Settings.txt");
            std::filesystem::create_directory(dir.path() / "fly_Settings.txt");
        } else {
            Brak::setStorageWriteFailpoint([](const std::string&) { return false; });
        }
        EXPECT_FALSE(writeQuickFlightSettings(1, "demo1", "demo_fighter"));
        EXPECT_EQ(getUnsavedFlySettings(), formatQuickFlightSettings(1, "demo1", "demo_fighter"));
        EXPECT_FALSE(writeQuickFlightSettings(2, "demo2", "demo_bomber"));
        EXPECT_EQ(getUnsavedFlySettings(), formatQuickFlightSettings(2, "demo2", "demo_bomber"));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("fly_Settings.txt"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("the flight starts from the settings chosen in the menu"), std::string::npos)
            << reports[0];
        Brak::setStorageWriteFailpoint(nullptr);
        std::filesystem::remove(dir.path() / "fly_Settings.txt");
        ASSERT_TRUE(writeQuickFlightSettings(1, "demo1", "demo_fighter"));
        EXPECT_EQ(getUnsavedFlySettings(), "");
        EXPECT_EQ(stored("fly_Settings.txt"), golden("fly_Settings.txt"));
        EXPECT_EQ(reports.size(), 1u);
    }
}

TEST_F(PlayerFiles, CrashWhileSavingThePilotListLeavesTheOldFile)
{
    makeTwoPilots();
    ASSERT_TRUE(savePilotList());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Brak::setStorageWriteFailpoint([](const std::string&) -> bool { ::_exit(3); });
        roster.pilots.emplace_back(5, "New", 2);
        savePilotList();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(stored("pilots.txt"), golden("pilots.txt"));
    loadPilotList();
    EXPECT_EQ(roster.pilots.size(), 2u);
}

TEST_F(PlayerFiles, FailedStatisticsSaveReturnsFalseAndKeepsTheProgress)
{
    const CPilotInfo before = pilotWithOneMission();
    ASSERT_TRUE(before.saveStats());
    CPilotInfo after = before;
    after.saves.clear();
    Brak::setStorageWriteFailpoint([](const std::string&) { return false; });
    EXPECT_FALSE(after.saveStats());
    Brak::setStorageWriteFailpoint(nullptr);
    EXPECT_EQ(stored("stats0.txt"), golden("stats0.txt"));
    CPilotInfo read(0, "P", 1);
    read.loadStats();
    EXPECT_EQ(read.saves.size(), 1u);
}

TEST_F(PlayerFiles, CachedListIsReplacedInAnySpelling)
{
    store("Pilots.TXT", "0\r\n0 \"Old\" 1\r\n");
    loadPilotList();
    ASSERT_EQ(roster.pilots.at(0).name, "Old");
    ASSERT_TRUE(Brak::isResourceFileOpen("pilots.txt", nullptr));
    roster.pilots[0].name = "New";
    ASSERT_TRUE(savePilotList());
    EXPECT_FALSE(exists("pilots.txt") && !exists("Pilots.TXT"));
    EXPECT_EQ(stored("Pilots.TXT"), "0\r\n0 \"New\" 1\r\n");
    loadPilotList();
    EXPECT_EQ(roster.pilots.at(0).name, "New");
}

} // namespace

// A player file that does not read whole is set aside beside itself and
// the player told so; whatever the game writes next never covers it.
TEST_F(PlayerFiles, DamagedStatisticsAreSetAsideNotZeroed)
{
    const CPilotInfo written = pilotWithOneMission();
    ASSERT_TRUE(written.saveStats());
    std::string damaged = golden("stats0.txt");
    const auto at = damaged.find("bulletsHit 7");
    ASSERT_NE(at, std::string::npos);
    damaged[at + 3] = 'q';  // two flipped bytes
    damaged[at + 11] = 'x';
    store("stats0.txt", damaged);
    store("pilots.txt", "0\r\n0 \"Ranger\" 1\r\n");
    Brak::clearOpenResourceFiles();
    loadPilotList();
    ASSERT_EQ(roster.pilots.size(), 1u);
    EXPECT_TRUE(roster.pilots[0].saves.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("stats0.txt\", line"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("Unknown key \"bulqetsHit\""), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("kept as \"stats0.txt.bad\""), std::string::npos) << reports[0];
    EXPECT_FALSE(exists("stats0.txt"));
    EXPECT_EQ(stored("stats0.txt.bad"), damaged);
    // Saving afterwards writes a new file beside it; the next damage of
    // the same file goes beside both.
    ASSERT_TRUE(roster.pilots[0].saveStats());
    EXPECT_EQ(stored("stats0.txt.bad"), damaged);
    store("stats0.txt", "SaveCount x");
    Brak::clearOpenResourceFiles();
    roster.pilots[0].loadStats();
    EXPECT_EQ(stored("stats0.txt.bad"), damaged);
    EXPECT_EQ(stored("stats0.txt.bad2"), "SaveCount x");
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(PlayerFiles, DamagedPilotListKeepsThePilotsReadBeforeTheDamage)
{
    const struct {
        const char* text;
        const char* error;
        std::vector<std::string> kept; // the pilots after the read, in order
        int selected;
    } cases[] = {
        // The third line lost its closing quote's neighbour: two pilots stay.
        {"1\r\n0 \"Ann\" 1\r\n1 \"Bob\" 2\r\n2 \"Cid\" x\r\n", "line 4, column 10 - Integer expected",
         {"Ann", "Bob"}, 1},
        {"0\r\n-1 \"A\" 1\r\n-1 \"B\" 1\r\n-1 \"C\" 1\r\n", "Value of \"pilot number\" out of range", {"Ranger"}, 0},
        {"0\r\n0 \"A\" 1\r\n0 \"B\" 1\r\n", "Pilot number 0 given twice", {"A"}, 0},
        {"0\r\n2147483648 \"A\" 1\r\n", "Value of \"pilot number\" out of range", {"Ranger"}, 0},
        {"0\r\n0 \"A\" 5\r\n", "Value of \"difficulty\" out of range", {"Ranger"}, 0},
        {"x\r\n0 \"A\" 1\r\n", "Integer expected", {"Ranger"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        roster = {};
        reports.clear();
        for (const char* name : {"pilots.txt", "pilots.txt.bad"})
            std::filesystem::remove(dir.path() / name);
        store("pilots.txt", c.text);
        Brak::clearOpenResourceFiles();
        loadPilotList();
        std::vector<std::string> names;
        for (const CPilotInfo& pilot : roster.pilots)
            names.push_back(pilot.name);
        EXPECT_EQ(names, c.kept);
        EXPECT_EQ(roster.selectedPilot, c.selected);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(c.error), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("pilots.txt"), std::string::npos) << reports[0];
        EXPECT_EQ(stored("pilots.txt.bad"), c.text);
        // The list on disk holds the pilots kept, and reads whole.
        loadPilotList();
        names.clear();
        for (const CPilotInfo& pilot : roster.pilots)
            names.push_back(pilot.name);
        EXPECT_EQ(names, c.kept);
        EXPECT_EQ(roster.selectedPilot, c.selected);
        EXPECT_EQ(reports.size(), 1u);
    }
}

// A list that is lost or reads no pilot leaves pilot 0's statistics: the
// new pilot takes them rather than writing its empty save over them.
TEST_F(PlayerFiles, ANewPilotAfterALostListKeepsPilotZerosSaves)
{
    const std::string stats = golden("stats0.txt");
    for (const char* list : {static_cast<const char*>(nullptr), "0\r\n-1 \"A\" 1\r\n", "0\r\n0 \"A"}) {
        SCOPED_TRACE(list ? list : "no list");
        roster = {};
        for (const char* name : {"pilots.txt", "pilots.txt.bad"})
            std::filesystem::remove(dir.path() / name);
        if (list)
            store("pilots.txt", list);
        store("stats0.txt", stats);
        Brak::clearOpenResourceFiles();
        loadPilotList();
        ASSERT_EQ(roster.pilots.size(), 1u);
        EXPECT_EQ(roster.pilots[0].name, "Ranger");
        ASSERT_EQ(roster.pilots[0].saves.size(), 1u);
        EXPECT_EQ(roster.pilots[0].saves[0].missions, std::vector<std::string>{"demo1"});
        ASSERT_TRUE(roster.pilots[0].saveStats());
        EXPECT_EQ(stored("stats0.txt"), stats);
    }
    // Damaged statistics are set aside; the new pilot starts afresh.
    roster = {};
    std::filesystem::remove(dir.path() / "pilots.txt");
    store("stats0.txt", "SaveCount 1 \"x");
    Brak::clearOpenResourceFiles();
    loadPilotList();
    ASSERT_EQ(roster.pilots.size(), 1u);
    ASSERT_EQ(roster.pilots[0].saves.size(), 1u);
    EXPECT_EQ(roster.pilots[0].saves[0].name, "Campaign");
    EXPECT_EQ(stored("stats0.txt.bad"), "SaveCount 1 \"x");
}

// A new pilot takes a number whose files are not there, whether the list
// did not read whole or read whole without Bob: his files stay his.
TEST_F(PlayerFiles, ANewPilotAfterADamagedListLeavesTheLostPilotsFiles)
{
    const std::string stats = golden("stats0.txt");
    const struct {
        const char* list;
        int number; // the new pilot's
    } cases[] = {
        {"0\r\n0 \"Ann\" 1\r\n1 \"Bob\" x\r\n", 3},
        {"0\r\n0 \"Ann\" 1\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        roster = {};
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove(entry.path());
        store("pilots.txt", c.list);
        // Bob's files: his saves, his settings and, for number 2, a control
        // file only.
        store("stats1.txt", stats);
        store("pilot1.txt", "Brak { }");
        store("control2.txt", "x");
        Brak::clearOpenResourceFiles();
        loadPilotList();
        ASSERT_EQ(roster.pilots.size(), 1u);
        createPilot("New", 1);
        EXPECT_EQ(roster.pilots.back().number, c.number);
        EXPECT_EQ(stored("stats1.txt"), stats);
        EXPECT_EQ(stored("pilot1.txt"), "Brak { }");
        EXPECT_EQ(stored("control2.txt"), "x");
    }
}

// Ace, pilot 1, is not in the list (lost, emptied, cut after Ranger's line
// or damaged on his own): new pilots made at this start, after the pages
// reloaded the list the game wrote, and at the next start pass his number
// over and leave his saves, settings and control file as they were.
TEST_F(PlayerFiles, NewPilotsAtTwoStartsNeverTakeAnUnlistedPilotsFiles)
{
    const std::string stats = golden("stats0.txt");
    const std::string settings = "GameSettings {\r\n  Difficulty 2\r\n}";
    const char* const lists[] = {
        nullptr, // no list
        "",
        "0\r\n0 \"Ranger\" 1\r\n",
        "0\r\n0 \"Ranger\" 1\r\n1 \"Ace\" x\r\n",
    };
    for (const char* list : lists) {
        SCOPED_TRACE(list ? "list \"" + std::string(list) + "\"" : std::string("no list"));
        roster = {};
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove(entry.path());
        if (list)
            store("pilots.txt", list);
        store("stats1.txt", stats);
        store("pilot1.txt", settings);
        store("control1.txt", "x");
        const auto aceKept = [&] {
            EXPECT_EQ(stored("stats1.txt"), stats);
            EXPECT_EQ(stored("pilot1.txt"), settings);
            EXPECT_EQ(stored("control1.txt"), "x");
        };
        Brak::clearOpenResourceFiles();
        // The first start: the main page, then the pilot page, each
        // loading the list.
        loadPilotList();
        loadPilotList();
        createPilot("New", 1);
        EXPECT_EQ(roster.pilots.back().number, 2);
        ASSERT_TRUE(savePilotList());
        aceKept();
        // The next start reads the list the first one wrote.
        roster = {};
        Brak::clearOpenResourceFiles();
        loadPilotList();
        ASSERT_EQ(roster.pilots.size(), 2u);
        createPilot("Newer", 0);
        EXPECT_EQ(roster.pilots.back().number, 3);
        ASSERT_TRUE(savePilotList());
        aceKept();
        EXPECT_EQ(stored("pilots.txt"), "2\r\n0 \"Ranger\" 1\r\n2 \"New\" 1\r\n3 \"Newer\" 0\r\n");
    }
}

// A pilot whose settings file was set aside keeps the pilot list's
// difficulty through the pages' reloads of the list and the choice of
// pilots; the list written after them still holds it.
TEST_F(PlayerFiles, ASetAsideSettingsFileLeavesThePilotListsDifficulty)
{
    const std::string damaged = "GameSettings {\r\n  Difficulty x\r\n}\r\n";
    for (const int difficulty : {0, 2}) {
        SCOPED_TRACE(difficulty);
        roster = {};
        reports.clear();
        for (const char* name : {"pilot1.txt", "pilot1.txt.bad"})
            std::filesystem::remove(dir.path() / name);
        const std::string list = "1\r\n0 \"Ranger\" 1\r\n1 \"Ace\" " + std::to_string(difficulty) + "\r\n";
        store("pilots.txt", list);
        store("pilot1.txt", damaged);
        Brak::clearOpenResourceFiles();
        loadPilotList();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(stored("pilot1.txt.bad"), damaged);
        loadPilotList();
        ASSERT_EQ(roster.pilots.size(), 2u);
        EXPECT_EQ(roster.pilots[1].difficulty, difficulty);
        EXPECT_EQ(getGameSettings().Difficulty, difficulty);
        ASSERT_TRUE(selectPilot(0));
        EXPECT_EQ(getGameSettings().Difficulty, 1);
        ASSERT_TRUE(selectPilot(1));
        EXPECT_EQ(roster.pilots[1].difficulty, difficulty);
        EXPECT_EQ(getGameSettings().Difficulty, difficulty);
        ASSERT_TRUE(savePilotList());
        EXPECT_EQ(stored("pilots.txt"), list);
        EXPECT_EQ(stored("pilot1.txt.bad"), damaged);
        EXPECT_EQ(reports.size(), 1u);
    }
}

// A settings file that gives no difficulty (none, empty, blank, without
// the section or the key, cut after the volumes) leaves the pilot list's,
// both ways round; one that gives it still wins over the list.
TEST_F(PlayerFiles, ASettingsFileWithoutADifficultyLeavesThePilotListsDifficulty)
{
    const std::string full = golden("pilot0.txt");
    std::string cut = full;
    std::size_t at = 0;
    for (int line = 0; line < 7; ++line)
        at = cut.find('\n', at) + 1;
    cut.resize(at);
    const struct {
        const char* what;
        const char* text; // null: no file
        int listed;
        int difficulty;
    } cases[] = {
        {"no file", nullptr, 2, 2},
        {"empty", "", 2, 2},
        {"blank", " \r\n\t\r\n", 0, 0},
        {"no GameSettings", "MaxVoices 32\r\n", 2, 2},
        {"no Difficulty", "GameSettings {\r\n  AimOn false\r\n}\r\n", 0, 0},
        {"cut after line 7", cut.c_str(), 2, 2},
        {"cut after line 7", cut.c_str(), 0, 0},
        {"a difficulty", "GameSettings {\r\n  Difficulty 0\r\n}\r\n", 2, 0},
        {"a difficulty", "GameSettings {\r\n  Difficulty 2\r\n}\r\n", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", listed " + std::to_string(c.listed));
        roster = {};
        reports.clear();
        std::filesystem::remove(dir.path() / "pilot1.txt");
        if (c.text)
            store("pilot1.txt", c.text);
        store("pilots.txt", "0\r\n0 \"Ranger\" 1\r\n1 \"Ace\" " + std::to_string(c.listed) + "\r\n");
        Brak::clearOpenResourceFiles();
        loadPilotList();
        ASSERT_TRUE(selectPilot(1));
        EXPECT_EQ(roster.pilots[1].difficulty, c.difficulty);
        EXPECT_EQ(getGameSettings().Difficulty, c.difficulty);
        ASSERT_TRUE(savePilotList());
        EXPECT_EQ(stored("pilots.txt"),
                  "1\r\n0 \"Ranger\" 1\r\n1 \"Ace\" " + std::to_string(c.difficulty) + "\r\n");
        EXPECT_EQ(exists("pilot1.txt"), c.text != nullptr);
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
}

// A damaged file with no free name beside it stays where it is: nothing
// saves over it while the game runs, and the player is told once.
TEST_F(PlayerFiles, ADamagedFileThatCannotBeSetAsideIsNeverSavedOver)
{
    const struct {
        const char* name;
        std::string text;
        const char* error;
        std::function<bool()> save;
    } cases[] = {
        {"stats0.txt", "SaveCount x", "stats0.txt\", line 1, column 12 - Integer expected",
         [this] { return roster.pilots.at(0).saveStats(); }},
        // The pilots read before the damage are not written over it either.
        {"pilots.txt", "0\r\n0 \"Ranger\" 1\r\n1 \"B\" x\r\n", "pilots.txt\", line 3, column 8 - Integer expected",
         [] { return savePilotList(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Brak::setStorageFolder(dir.path().string());
        roster = {};
        reports.clear();
        store("pilots.txt", "0\r\n0 \"Ranger\" 1\r\n");
        store(c.name, c.text);
        const std::string aside = std::string(c.name) + ".bad";
        store(aside, "");
        for (int n = 2; n < 1000; ++n)
            store(aside + std::to_string(n), "");
        Brak::clearOpenResourceFiles();
        loadPilotList();
        loadPilotList();
        ASSERT_EQ(roster.pilots.size(), 1u);
        EXPECT_TRUE(roster.pilots[0].saves.empty());
        EXPECT_EQ(reports.size(), 1u);
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports[0].find(c.error), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("could not be set aside"), std::string::npos) << reports[0];
        EXPECT_FALSE(c.save());
        EXPECT_EQ(stored(c.name), c.text);
        EXPECT_EQ(reports.size(), 1u);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind(c.name, 0) == 0)
                std::filesystem::remove(entry.path());
    }
}

// A pilot list that cannot be opened is named with the system's reason in
// one line, once; the game goes on with a new pilot and never writes over
// the list.
TEST_F(PlayerFiles, AListThatCannotBeOpenedIsNamedAndNeverWrittenOver)
{
    const std::string list = "0\r\n0 \"Ace\" 2\r\n";
    store("pilots.txt", list);
    const auto file = dir.path() / "pilots.txt";
    std::filesystem::permissions(file, std::filesystem::perms::none);
    {
        testsupport::ActingAsNobody nobody(dir.path());
        loadPilotList();
        loadPilotList();
    }
    ASSERT_EQ(roster.pilots.size(), 1u);
    EXPECT_EQ(roster.pilots[0].name, "Ranger");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\"pilots.txt\" (" + std::string(std::strerror(EACCES)) + ")"), std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("can't open file '" + file.string() + "' (error 5)"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("the game starts with a new pilot"), std::string::npos) << reports[0];
    EXPECT_EQ(reports[0].find_first_of("\r\n"), std::string::npos) << reports[0];
    EXPECT_FALSE(savePilotList());
    EXPECT_EQ(reports.size(), 1u);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(stored("pilots.txt"), list);
}

namespace {

// The statistics file builds and reads the record's text itself: it must
// stay the record's own writer and key-table reader.
TEST(ResultsRecordText, SameAsTheRecordsOwnWriterAndReader)
{
    Scores::CResultsRecord record;
    record.reset(3.0f);
    record.scores = -20.5f;
    record.bulletsFired = 13.5f;
    for (int i = 0; i < Scores::categoryCount; ++i) {
        record.destroyed[std::size_t(i)] = i == 0 ? 0 : 10 * i + 1;
        record.total[std::size_t(i)] = i == 0 ? 0 : 10 * i + 2;
    }
    for (int i = 0; i < Scores::bonusKindCount; ++i)
        record.bonus[std::size_t(i)] = i + 100;
    record.bulletsHit = 1, record.rocketsFired = 2, record.rocketsHit = 3, record.bombsFired = 4;
    record.bombsHit = 5, record.torpedoesFired = 6, record.torpedoesHit = 2147483647;
    std::string ours;
    appendResultsRecord(ours, record);
    EXPECT_EQ(ours, recordText(record));

    // Keys in any case, the later of two the one kept, category 0 read;
    // (unknown keys and partial numbers are errors here: see the reader's
    // errors above).
    const std::string block = "{ scores -12 BONUS2 -7 none 4 noneAll 5 fighterall 2147483647 base 0 "
                              "torpedoesHit  8 bombsHit 1 bombsHit 2 }";
    std::map<std::string, std::string> table = {{"scores", "-12"}, {"bonus2", "-7"}, {"none", "4"},
        {"noneAll", "5"}, {"fighterAll", "2147483647"}, {"base", "0"}, {"torpedoesHit", "8"}, {"bombsHit", "2"}};
    Scores::CResultsRecord expected;
    expected.reset(3.0f);
    expected.read(table);
    Scores::CResultsRecord read;
    read.reset(3.0f);
    CStructuredDataText reader;
    reader.init(block.data(), block.size());
    readResultsRecordBlock(reader, read);
    EXPECT_EQ(recordText(read), recordText(expected));
    EXPECT_EQ(read.getDestroyed(0), expected.getDestroyed(0));
    EXPECT_EQ(read.getTotal(0), expected.getTotal(0));
    EXPECT_EQ(read.scores, expected.scores);
    EXPECT_EQ(read.initialScores, 3.0f);
}

} // namespace
