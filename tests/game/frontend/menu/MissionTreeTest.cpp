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
            Brak::CRefPtr<JMappedMemory> file;
            Brak::openResourceFile(file, "locale/Missions2.txt", nullptr);
            CStructuredDataText reader(file.get());
            missions.load(reader);
            checkMissionTexts(tree, missions);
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

TEST_F(MissionTreeFiles, ATreeWithNoMissionOrAMissionWithoutTextsNamesTheTreeAndLine)
{
    const std::string texts = "a { Title \"A\" }\r\nb { Title \"B\" }\r\n";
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
        {"a mission's briefing", [&] { missionText(missions, "demo1", "Briefing"); },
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
    EXPECT_EQ(missionText(missions, "demo1", "Weather"), "c");
}

} // namespace
