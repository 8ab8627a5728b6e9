// The mission tree: group indices by first appearance, repeated groups
// merging, empty groups as ordinary groups, the reader's errors, and the
// errors of a tree the menu cannot use (no mission, missions without texts).
#include "PlayerStorage.h"

#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/CampaignPages.h"
#include "game/frontend/menu/MissionTree.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

void readTree(CMissionTree& tree, const std::string& text)
{
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    readMissionTree(tree, reader);
}

using Entries = std::vector<CMissionTreeEntry>;

TEST(MissionTree, RepeatedGroupKeepsItsIndexAndGainsTheLaterEntries)
{
    CMissionTree tree;
    readTree(tree, "a { 0 b 100 c }\r\nb { 0 c }\r\na { 50 d }\r\nc { }");
    EXPECT_EQ(tree.firstMissionGroup, "a");
    EXPECT_EQ(tree.missionGroupNames, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(tree.missionGroupIndex.at("a"), 0);
    EXPECT_EQ(tree.missionGroupIndex.at("b"), 1);
    EXPECT_EQ(tree.missionGroupIndex.at("c"), 2);
    // File order within the group, not sorted by score.
    EXPECT_EQ(tree.missionGroups.at("a"), (Entries{{"b", 0}, {"c", 100}, {"d", 50}}));
    EXPECT_EQ(tree.missionGroups.at("c"), Entries{});
}

TEST(MissionTree, EmptyFirstGroupIsTheFirstAndTheNextGetsIndexOne)
{
    CMissionTree tree;
    readTree(tree, "demo0 { } demo1 { 0 demo2 }");
    EXPECT_EQ(tree.firstMissionGroup, "demo0");
    EXPECT_EQ(tree.missionGroupIndex.at("demo0"), 0);
    EXPECT_EQ(tree.missionGroupIndex.at("demo1"), 1);
    EXPECT_EQ(tree.missionGroups.size(), 2u);
}

TEST(MissionTree, NamesCompareExactlyAndAReloadStartsOver)
{
    CMissionTree tree;
    readTree(tree, "a { 0 b } A { 0 c }");
    EXPECT_EQ(tree.missionGroupIndex.at("A"), 1);
    readTree(tree, "x { 0 y }");
    EXPECT_EQ(tree.missionGroupNames, std::vector<std::string>{"x"});
    EXPECT_EQ(tree.missionGroups.count("a"), 0u);
}

TEST(MissionTree, EmptyFileKeepsTheFirstGroupText)
{
    CMissionTree tree;
    readTree(tree, "a { 0 b }");
    readTree(tree, "");
    EXPECT_TRUE(tree.missionGroups.empty());
    EXPECT_TRUE(tree.missionGroupNames.empty());
    EXPECT_EQ(tree.firstMissionGroup, "a");
}

TEST(MissionTree, ErrorsNameTheFileLineAndColumn)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"a { 0 b }\nc 0 d", "line 2, column 4 - Section is expected"},
        {"a { x b }", "Integer expected"},
        {"a { 0 }", "Attempt to read element past the end of text"},
        {"a { 0 { } }", "Opening section while data is expected"},
        {"a { 0 b", "Unmatched {"},
    };
    for (const auto& c : cases) {
        CMissionTree tree;
        const std::string error =
            testsupport::readError(c.text, [&](CStructuredDataText& r) { readMissionTree(tree, r); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(MissionTree, DemoTreeFollowsItsOneMissionWithItself)
{
    Brak::shutdownResourceSystem();
    ASSERT_TRUE(Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR));
    CMissionTree tree;
    loadMissionTree(tree);
    Brak::shutdownResourceSystem();
    EXPECT_EQ(tree.firstMissionGroup, "demo1");
    EXPECT_EQ(tree.missionGroups.at("demo1"), (Entries{{"demo1", 0}}));
}

class MissionTreeFiles : public frontendtest::PlayerStorage {
protected:
    // A tree and mission texts as files: what the menu set-up reads and
    // checks, or "" when both are usable.
    std::string setupError(const std::string& treeText, const std::string& texts)
    {
        store("scenario/missions/missionTree.txt", treeText);
        store("locale/Missions2.txt", texts);
        Brak::clearOpenResourceFiles();
        try {
            CMissionTree tree;
            loadMissionTree(tree);
            CLocaleStrings missions;
            loadMissionTexts(tree, missions);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // text with %F replaced by the scratch folder, as the file system names its files.
    std::string withFolder(std::string text) const
    {
        const std::size_t at = text.find("%F");
        return at == std::string::npos ? text : text.replace(at, 2, dir.path().string());
    }
};

// A mission's section with every text the pages read, but the key left out.
std::string missionSection(const std::string& name, const std::string& without = "")
{
    std::string text = name + " {";
    for (const char* key : {"ShortTitle", "Title", "Weather", "Objective", "Briefing", "Diary"})
        if (key != without)
            text += std::string(" ") + key + " \"" + name + " " + key + "\"";
    return text + " }\r\n";
}

const std::string noMissionFlown = "mission0 { Weather \"w\" Diary \"d\" }\r\n";

TEST_F(MissionTreeFiles, ATreeWithNoMissionOrAMissionWithoutTextsNamesTheTreeAndLine)
{
    const std::string texts = missionSection("a") + missionSection("b") + noMissionFlown;
    const struct {
        const char* what;
        std::string tree;
        std::string error;
    } cases[] = {
        {"an empty file", "", "missionTree.txt\", line 1, column 1 - The mission tree holds no mission"},
        {"comments only", "// nothing\r\n", "missionTree.txt\", line 2, column 1 - The mission tree holds no mission"},
        {"a group without texts", "a { 0 b }\r\n\r\nc { 0 a }\r\n",
         "missionTree.txt\", line 3 - Mission \"c\" has no texts in \"%F/locale/Missions2.txt\""},
        {"a following mission without texts", "a { 0 b\r\n  100 z }\r\n",
         "missionTree.txt\", line 2 - Mission \"z\" has no texts in \"%F/locale/Missions2.txt\""},
        {"every mission with texts", "a { 0 b } b { }", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = setupError(c.tree, texts);
        if (c.error.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(withFolder(c.error)), std::string::npos) << error;
    }
}

// The start finds a text that a page would miss: each text of a mission of
// the tree (a group or a following mission; keys compare exactly), and the
// weather and diary of a campaign with no mission flown. The error names
// the file, the section and its line, and the key.
TEST_F(MissionTreeFiles, EveryTextThePagesReadIsCheckedAtTheStart)
{
    const std::string tree = "a { 0 b }\r\nb { }\r\n";
    const std::string file = "File \"%F/locale/Missions2.txt\"";
    const struct {
        const char* what;
        std::string texts;
        std::string error;
    } cases[] = {
        {"every text", noMissionFlown + missionSection("a") + missionSection("b"), ""},
        {"the short title", noMissionFlown + missionSection("a") + missionSection("b", "ShortTitle"),
         file + ", line 3 - Key \"ShortTitle\" is not found in section \"b\""},
        {"the title", noMissionFlown + missionSection("a") + missionSection("b", "Title"),
         file + ", line 3 - Key \"Title\" is not found in section \"b\""},
        {"the weather", noMissionFlown + missionSection("a") + missionSection("b", "Weather"),
         file + ", line 3 - Key \"Weather\" is not found in section \"b\""},
        {"the objective", noMissionFlown + missionSection("a") + missionSection("b", "Objective"),
         file + ", line 3 - Key \"Objective\" is not found in section \"b\""},
        {"the briefing", noMissionFlown + missionSection("a") + missionSection("b", "Briefing"),
         file + ", line 3 - Key \"Briefing\" is not found in section \"b\""},
        {"the diary", noMissionFlown + missionSection("a") + missionSection("b", "Diary"),
         file + ", line 3 - Key \"Diary\" is not found in section \"b\""},
        {"the first group's weather", noMissionFlown + missionSection("a", "Weather") + missionSection("b"),
         file + ", line 2 - Key \"Weather\" is not found in section \"a\""},
        {"a key in other letters", noMissionFlown + missionSection("a") + missionSection("b", "Weather") +
             "b { weather \"w\" }\r\n",
         file + ", line 3 - Key \"Weather\" is not found in section \"b\""},
        {"no mission flown: the weather", "mission0 { Diary \"d\" }\r\n" + missionSection("a") + missionSection("b"),
         file + ", line 1 - Key \"Weather\" is not found in section \"mission0\""},
        {"no mission flown: the diary", "mission0 { Weather \"w\" }\r\n" + missionSection("a") + missionSection("b"),
         file + ", line 1 - Key \"Diary\" is not found in section \"mission0\""},
        {"no mission flown: no section", missionSection("a") + missionSection("b"),
         file + " - Key \"Weather\" is not found: the file has no section \"mission0\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(setupError(tree, c.texts), withFolder(c.error));
    }
}

// The pages read a mission's texts when they show it: a key or a whole
// mission missing names the file, and the mission's section and line.
TEST_F(MissionTreeFiles, AMissingMissionTextNamesTheFileAndTheSection)
{
    store("locale/Missions2.txt", "// texts\r\ndemo1\r\n{ ShortTitle \"a\" Title \"b\" Weather \"c\" }\r\n");
    CLocaleStrings missions;
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "locale/Missions2.txt", nullptr);
    CStructuredDataText reader(file.get());
    missions.load(reader);
    CPilotInfo pilot(0, "p", 1);
    const struct {
        const char* what;
        std::function<void()> read;
        std::string error;
    } cases[] = {
        {"the diary of a new save", [&] { pageDiary(&pilot, -1, 0, missions); },
         "File \"%F/locale/Missions2.txt\" - Key \"Weather\" is not found: the file has no section \"mission0\""},
        {"a mission's objective", [&] { makeMissionTexts(missions, "demo1"); },
         "File \"%F/locale/Missions2.txt\", line 2 - Key \"Objective\" is not found in section \"demo1\""},
        {"a mission's briefing", [&] { missionText(missions, "demo1", EMissionText::briefing); },
         "File \"%F/locale/Missions2.txt\", line 2 - Key \"Briefing\" is not found in section \"demo1\""},
        {"a key of the file's top", [&] { missions.get("Title"); },
         "File \"%F/locale/Missions2.txt\" - Key \"Title\" is not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), withFolder(c.error));
        }
    }
    EXPECT_EQ(missionText(missions, "demo1", EMissionText::weather), "c");
}

} // namespace
