// The mission tree: group indices by first appearance, repeated groups
// merging, empty groups as ordinary groups, and the reader's errors.
#include "PlayerStorage.h"

#include "game/frontend/menu/MissionTree.h"

#include <gtest/gtest.h>

namespace {

// Parses text straight from memory, with no resource mounted, into the global tree state the tests
// then inspect. That state outlives a test, so a test that checks it calls resetMissionTree first.
void readTree(const std::string& text)
{
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    readMissionTree(reader);
}

using Entries = std::vector<CMissionTreeEntry>;

TEST(MissionTree, RepeatedGroupKeepsItsIndexAndGainsTheLaterEntries)
{
    resetMissionTree();
    // Each entry is a score followed by a name. The second a block appends d with 50 to the first
    // one's entries and takes no new index, so c gets 2. Being named as an entry makes no group: d
    // is absent from the names.
    readTree("a { 0 b 100 c }\r\nb { 0 c }\r\na { 50 d }\r\nc { }");
    EXPECT_EQ(firstMissionGroup, "a");
    EXPECT_EQ(missionGroupNames, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(missionGroupIndex.at("a"), 0);
    EXPECT_EQ(missionGroupIndex.at("b"), 1);
    EXPECT_EQ(missionGroupIndex.at("c"), 2);
    // File order within the group, not sorted by score.
    EXPECT_EQ(missionGroups.at("a"), (Entries{{"b", 0}, {"c", 100}, {"d", 50}}));
    EXPECT_EQ(missionGroups.at("c"), Entries{});
}

TEST(MissionTree, EmptyFirstGroupIsTheFirstAndTheNextGetsIndexOne)
{
    resetMissionTree();
    readTree("demo0 { } demo1 { 0 demo2 }");
    EXPECT_EQ(firstMissionGroup, "demo0");
    EXPECT_EQ(missionGroupIndex.at("demo0"), 0);
    EXPECT_EQ(missionGroupIndex.at("demo1"), 1);
    // demo2 is only an entry of demo1, so it adds no third group.
    EXPECT_EQ(missionGroups.size(), 2u);
}

TEST(MissionTree, NamesCompareExactlyAndAReloadStartsOver)
{
    resetMissionTree();
    readTree("a { 0 b } A { 0 c }");
    EXPECT_EQ(missionGroupIndex.at("A"), 1);
    // No reset comes before this second read: reading itself must drop the groups a and A.
    readTree("x { 0 y }");
    EXPECT_EQ(missionGroupNames, std::vector<std::string>{"x"});
    EXPECT_EQ(missionGroups.count("a"), 0u);
}

TEST(MissionTree, EmptyFileKeepsTheFirstGroupText)
{
    resetMissionTree();
    readTree("a { 0 b }");
    readTree("");
    EXPECT_TRUE(missionGroups.empty());
    EXPECT_TRUE(missionGroupNames.empty());
    // The name now refers to a group that is gone, so looking it up with missionGroups.at would
    // throw.
    EXPECT_EQ(firstMissionGroup, "a");
}

TEST(MissionTree, ErrorsNameTheFileLineAndColumn)
{
    // In the first case the 0 stands where the brace of c should open; counted from 1, column 4 is
    // just past it.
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
        // The message is searched for a part, so only the first case pins a position.
        const std::string error = frontendtest::readError(c.text, [](CStructuredDataText& r) { readMissionTree(r); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(MissionTree, DemoTreeFollowsItsOneMissionWithItself)
{
    resetMissionTree();
    Brak::shutdownResourceSystem();
    ASSERT_TRUE(Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR));
    loadMissionTree();
    // The loaded tree lives in the globals and is still readable after the resources are shut
    // down.
    Brak::shutdownResourceSystem();
    EXPECT_EQ(firstMissionGroup, "demo1");
    EXPECT_EQ(missionGroups.at("demo1"), (Entries{{"demo1", 0}}));
}

} // namespace
