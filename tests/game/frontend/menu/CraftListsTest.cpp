// The aircraft lists of the start menu: the aircraft table, the gallery
// objects and the campaign's available aircraft, the characteristics the
// aircraft page shows and their text under the mission's weapon limits.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/AircraftViewer.h"
#include "game/frontend/menu/CraftLists.h"
#include "game/frontend/menu/MissionTree.h"
#include "support/ErrorMessage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using Paths = std::vector<std::string>;
using testsupport::readError;

// A small table with the keys in their order; "B" lacks a score type.
const char* const kAircraft = R"(setScoreOType fighter
a { enginePower 1100 practAltitude 9000 cruisVel 400 maxVel 560 mass 2500
    sightCnt 2 0x01 0x10 engSound "e.wav" armo 0.35
    { rocketCnt 2 bombCnt 6 torpedoCnt 1 } shadowInd 2 }
b { enginePower 1200.0 practAltitude 7000 cruisVel 300 maxVel 450 mass 0
    sightCnt 0 engSound "e.wav" armo 0.5 { rocketCnt 0 bombCnt 0 torpedoCnt 0 } flags { jet } }
)";

const char* const kCampaign = R"(demo1 { availableCrafts { b a } later stuff { } }
demo2 { availableCrafts { a a ghost } }
demo3 { availableCrafts { } }
)";

std::string path(const char* name) { return aircraftModelPath(name); }

// The full table in its file order, used as the expected result when a mission's own list does not
// apply.
Paths allAircraft() { return {path("a"), path("b")}; }

// Reads from memory, so no resource folder has to be mounted. The callback supplies the whole
// table and stands for the aircraft file; the return value is the mission name as the campaign
// text spells it.
std::string availableIn(const std::string& text, const std::string& mission, bool applies, Paths& out)
{
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    return readAvailableCrafts(reader, mission, applies, out, [](Paths& all) {
        for (const std::string& p : allAircraft())
            all.push_back(p);
    });
}

// The result has one element per entry, in entry order, so tests can compare it by position.
std::vector<CCraftCharacteristics> characteristics(const Paths& entries, const std::string& table = kAircraft)
{
    CStructuredDataText reader;
    reader.init(table.data(), table.size());
    return readCraftCharacteristics(reader, entries);
}

TEST(CraftLists, TheTableGivesModelPathsInFileOrder)
{
    // The entry already present shows that the reader appends to the list and does not clear it.
    Paths out{"kept"};
    CStructuredDataText reader;
    reader.initFromText(kAircraft);
    readAircraftModelPaths(reader, out);
    EXPECT_EQ(out, (Paths{"kept", "models/aircrafts/a.scn", "models/aircrafts/b.scn"}));

    // Three malformed tables: a block without a name, a name without a block, and a block that is
    // not closed.
    EXPECT_NE(readError("{ x }", [](CStructuredDataText& r) { Paths p; readAircraftModelPaths(r, p); })
                  .find("Opening section while data is expected"),
        std::string::npos);
    EXPECT_NE(readError("a b", [](CStructuredDataText& r) { Paths p; readAircraftModelPaths(r, p); })
                  .find("Section is expected"),
        std::string::npos);
    EXPECT_NE(readError("a { x", [](CStructuredDataText& r) { Paths p; readAircraftModelPaths(r, p); })
                  .find("Unmatched {"),
        std::string::npos);
}

TEST(CraftLists, GalleryObjectsAreTakenAsWritten)
{
    Paths out;
    CStructuredDataText reader;
    // Quoted and bare paths are both accepted, and the capital letter in the second one is kept.
    // No folder or extension is added, unlike the names of the aircraft table.
    reader.initFromText("\"models/ships/gunboat.scn\" models/ships/Transport.scn");
    readGalleryObjectPaths(reader, out);
    EXPECT_EQ(out, (Paths{"models/ships/gunboat.scn", "models/ships/Transport.scn"}));
    EXPECT_NE(readError("x { }", [](CStructuredDataText& r) { Paths p; readGalleryObjectPaths(r, p); })
                  .find("Opening section while data is expected"),
        std::string::npos);
}

// The list is ignored in single missions alone, and there only when restrictions are off or no
// next mission is set. In the other modes neither value matters.
TEST(CraftLists, TheMissionsListAppliesOutsideUnrestrictedSingleMissions)
{
    struct Case {
        EPlayMode mode;
        bool restrictions;
        const char* next;
        bool applies;
    } const cases[] = {
        {EPlayMode::campaign, false, "", true},
        {EPlayMode::campaign, true, "demo2", true},
        {EPlayMode::none, false, "", true},
        {EPlayMode::singleMissions, true, "demo2", true},
        {EPlayMode::singleMissions, true, "", false},
        {EPlayMode::singleMissions, false, "demo2", false},
        {EPlayMode::singleMissions, false, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(missionCraftListApplies(c.mode, c.restrictions, c.next), c.applies)
            << int(c.mode) << " " << c.restrictions << " '" << c.next << "'";
}

TEST(CraftLists, TheMissionBlockIsFoundWithoutRegardToCase)
{
    struct Case {
        // The name asked for. An empty one takes the first block of the file, here demo1.
        const char* mission;
        bool applies;
        // The expected return is the file's spelling and not the one asked for, so "DEMO1" comes
        // back as "demo1". The block is still found and its name returned when the list does not
        // apply.
        const char* name;
        // Order and repeats are kept as the block has them, and "ghost" is turned into a path
        // without being checked against the table.
        Paths entries;
    } const cases[] = {
        {"DEMO1", true, "demo1", {path("b"), path("a")}},
        {"", true, "demo1", {path("b"), path("a")}},
        {"Demo2", true, "demo2", {path("a"), path("a"), path("ghost")}},
        {"demo3", true, "demo3", {}},
        // The whole table, whatever the mission lists.
        {"demo3", false, "demo3", allAircraft()},
        {"demo2", false, "demo2", allAircraft()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mission) + (c.applies ? " listed" : " all"));
        Paths out;
        EXPECT_EQ(availableIn(kCampaign, c.mission, c.applies, out), c.name);
        EXPECT_EQ(out, c.entries);
    }
}

TEST(CraftLists, CampaignErrors)
{
    Paths out;
    // The callback adds nothing, because the list applies in these runs and the whole table is not
    // wanted. Just the messages are compared, so sharing one output list between runs does no
    // harm.
    const auto run = [&](const std::string& text, const std::string& mission) {
        return readError(text, [&](CStructuredDataText& r) {
            readAvailableCrafts(r, mission, true, out, [](Paths&) {});
        });
    };
    // With no matching block the search runs on to the end of the text. The next test compares the
    // full message, including the mission's name.
    EXPECT_NE(run(kCampaign, "demo9").find("Attempt to read element past the end of text"), std::string::npos);
    EXPECT_NE(run("{ }", "").find("Opening section while data is expected"), std::string::npos);
    EXPECT_NE(run("m x", "").find("Section is expected"), std::string::npos);
    // The list must be the first key of the mission's block; another key in its place is an error
    // and is not skipped.
    EXPECT_NE(run("m { crafts { a } }", "").find("Expected \"availableCrafts\", got \"crafts\""), std::string::npos);
    EXPECT_NE(run("m { availableCrafts { a { } } }", "").find("Opening section while data is expected"),
        std::string::npos);
    // A block cut short.
    EXPECT_NE(run("m { availableCrafts { a", "").find("Unmatched {"), std::string::npos);
}

// The end of the file is where a missing mission is found: the error
// there names it, whether the mission list applies or not. With no mission
// asked for, an empty file is the reader's plain end-of-text error.
TEST(CraftLists, AMissionMissingFromTheFileNamesIt)
{
    testsupport::TempDir dir;
    // Whatever was mounted before is dropped first, so that the temporary folder is the one source
    // of files.
    Brak::shutdownResourceSystem();
    Brak::mountResourceComponent(dir.path().string().c_str());
    const struct {
        const char* what;
        std::string text;
        std::string mission;
        bool applies;
        std::string error;
    } cases[] = {
        {"after three missions", kCampaign, "demo9", true,
         "campaign.txt\", line 4, column 1 - Attempt to read element past the end of text: the file has no mission "
         "\"demo9\""},
        {"the whole table offered", kCampaign, "demo9", false,
         "campaign.txt\", line 4, column 1 - Attempt to read element past the end of text: the file has no mission "
         "\"demo9\""},
        {"an empty file", "", "first", true,
         "campaign.txt\", line 1, column 1 - Attempt to read element past the end of text: the file has no mission "
         "\"first\""},
        {"comments only, no mission asked for", "// none\n", "", true,
         "campaign.txt\", line 2, column 1 - Attempt to read element past the end of text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("scenario/campaign.txt", c.text);
        // The file is rewritten under the same name for each case, so files still open from the
        // previous case have to be let go before the next load.
        Brak::clearOpenResourceFiles();
        Paths out;
        try {
            loadAvailableCrafts(c.mission, c.applies, out);
            // This records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const CStructuredDataText::exception& e) {
            const std::string error = e.what();
            // The message begins with the path of the temporary folder, which is not fixed, so the
            // comparison starts at the file name.
            EXPECT_EQ(error.substr(error.find("campaign.txt")), c.error);
        }
    }
    // Unmounted while the temporary folder still exists, since the folder object is destroyed
    // after this line.
    Brak::shutdownResourceSystem();
}

// Every mission of the tree, a group or a following mission, has its block,
// found as picking it finds it: a missing one is named with the tree's line
// and the lists' file. A block in other letters is picked, and the briefing
// then reads its texts under the name written there. What a list holds is
// not the tree's matter: an empty one, or an aircraft that the table lacks,
// passes.
TEST(CraftLists, EveryMissionOfTheTreeHasItsBlock)
{
    testsupport::TempDir dir;
    Brak::shutdownResourceSystem();
    Brak::mountResourceComponent(dir.path().string().c_str());
    const std::string folder = dir.path().string();
    const std::string lists = "File \"" + folder + "/scenario/campaign.txt\"";
    const auto missing = [&](const std::string& line, const std::string& mission) {
        return "File \"" + folder + "/scenario/missions/missionTree.txt\", line " + line + " - Mission \"" + mission +
               "\" has no aircraft list in \"" + folder + "/scenario/campaign.txt\"";
    };
    // demo2 has no texts and DEMO4 has no Briefing. The cases below depend on both gaps.
    dir.write("locale/Missions2.txt", "demo1 { ShortTitle \"a\" Briefing \"b\" }\r\n"
                                      "demo3 { ShortTitle \"c\" Briefing \"d\" }\r\n"
                                      "DEMO4 { ShortTitle \"e\" }\r\n");
    // Loaded through the resource system and not from memory, because the expected errors quote
    // the path of this file. The inner block lets go of the file and the reader; the table is used
    // after both are gone.
    CLocaleStrings texts;
    {
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, "locale/Missions2.txt", nullptr);
        CStructuredDataText reader(file.get());
        texts.load(reader);
    }
    const struct {
        const char* what;
        std::string tree;
        std::string lists;
        std::string error; // "" when it passes
    } cases[] = {
        {"every mission", "demo1 { 0 demo2 }\r\ndemo2 { 0 demo1 }\r\n", kCampaign, ""},
        {"a group the lists lack", "demo1 { 0 demo2 }\r\n\r\ndemo4 { }\r\n", kCampaign, missing("3", "demo4")},
        {"a following mission the lists lack", "demo1 { 0 demo2\r\n  100 demo9 }\r\n", kCampaign,
         missing("2", "demo9")},
        {"no lists at all", "demo1 { }\r\n", "// none\r\n", missing("1", "demo1")},
        {"one of two missing", "demo1 { 0 demo2 }\r\ndemo2 { 0 demo1 }\r\n", "demo2 { availableCrafts { a } }",
         missing("1", "demo1")},
        {"blocks in other letters with their texts", "DEMO1 { 0 Demo3 }\r\n", kCampaign, ""},
        {"a block in other letters without texts", "demo2 { }\r\n", "demo1 { availableCrafts { } }\r\nDemo2\r\n{ availableCrafts { } }",
         lists + ", line 2 - Mission \"Demo2\" has no texts in \"" + folder + "/locale/Missions2.txt\""},
        {"a block in other letters without its briefing", "demo4 { }\r\n", "DEMO4 { availableCrafts { } }",
         "File \"" + folder + "/locale/Missions2.txt\", line 3 - Key \"Briefing\" is not found in section \"DEMO4\""},
        {"an empty list", "demo3 { }\r\n", kCampaign, ""},
        {"an aircraft the table lacks", "demo2 { }\r\n", kCampaign, ""},
        {"a block on the way cut short", "demo2 { }\r\n", "demo1 { availableCrafts { a }\r\ndemo2 { availableCrafts { } }",
         lists + ", line 1, column 7 - Unmatched {"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("scenario/missions/missionTree.txt", c.tree);
        dir.write("scenario/campaign.txt", c.lists);
        Brak::clearOpenResourceFiles();
        std::string error;
        try {
            // A new tree for each case, so no groups are carried over from the one before.
            CMissionTree tree;
            loadMissionTree(tree);
            // Texts are required just for a block whose spelling differs from the tree's. The
            // first case passes with demo2 spelled alike and without texts, while "Demo2" in the
            // lists for "demo2" in the tree is refused.
            checkMissionCraftLists(tree, texts);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The whole message is compared, and an empty string means that nothing was thrown.
        EXPECT_EQ(error, c.error);
    }
    Brak::shutdownResourceSystem();
}

TEST(CraftLists, AnAircraftWithoutItsModelIsRefusedWhereTheFileNamesIt)
{
    testsupport::TempDir dir;
    dir.write("scenario/campaign.txt", "demo1 {\n  availableCrafts {\n    fighter\n    ghost }\n}\n");
    // An empty file is enough, since the list needs the model to be there and does not read its
    // content.
    dir.write("models/aircrafts/fighter.scn", "");
    Brak::shutdownResourceSystem();
    Brak::mountResourceComponent(dir.path().string().c_str());
    Paths out;
    try {
        loadAvailableCrafts("demo1", true, out);
        ADD_FAILURE() << "no error";
    } catch (const CStructuredDataText::exception& e) {
        EXPECT_NE(std::string(e.what()).find("campaign.txt\", line 4, column 10 - No aircraft model "
                                             "\"models/aircrafts/ghost.scn\""),
                  std::string::npos)
            << e.what();
    }
    dir.write("models/aircrafts/ghost.scn", "");
    Brak::clearOpenResourceFiles();
    // The failed call may already have added the fighter, and the list is appended to, so it is
    // emptied before the second attempt.
    out.clear();
    EXPECT_EQ(loadAvailableCrafts("demo1", true, out), "demo1");
    EXPECT_EQ(out, (Paths{"models/aircrafts/fighter.scn", "models/aircrafts/ghost.scn"}));
    Brak::shutdownResourceSystem();
}

// The page names each offered aircraft from the names table: one the table
// lacks is refused at the campaign's line, naming the table.
TEST(CraftLists, AnAircraftWithoutItsNameIsRefusedWhereTheFileNamesIt)
{
    testsupport::TempDir dir;
    dir.write("scenario/campaign.txt", "demo1 {\n  availableCrafts {\n    fighter\n    ghost }\n}\n");
    // Both models are present, so the check for models passes and the missing name is what stops
    // the load.
    dir.write("models/aircrafts/fighter.scn", "");
    dir.write("models/aircrafts/ghost.scn", "");
    dir.write("Locale/Assets.txt", "\"models/aircrafts/fighter.scn\" \"Fighter\"\n");
    Brak::shutdownResourceSystem();
    Brak::mountResourceComponent(dir.path().string().c_str());
    CLocaleStrings names;
    // Called again after the file changes. Clearing first makes the second read replace the names
    // of the first.
    const auto readNames = [&names] {
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, "Locale/Assets.txt", nullptr);
        CStructuredDataText reader(file.get());
        names.clear();
        names.load(reader);
    };
    readNames();
    Paths out;
    try {
        // The names table is an optional last argument; names are checked when it is given.
        loadAvailableCrafts("demo1", true, out, &names);
        ADD_FAILURE() << "no error";
    } catch (const CStructuredDataText::exception& e) {
        const std::string error = e.what();
        // The error gives two places: the campaign's line and column where the aircraft is listed,
        // and the names file that lacks it. The column is 10 for the same reason as in the test
        // above.
        EXPECT_NE(error.find("campaign.txt\", line 4, column 10 - Key \"models/aircrafts/ghost.scn\" is not found "
                             "(the names of \"" + names.getFileName() + "\")"),
                  std::string::npos)
            << error;
        // The table takes its file name from the reader it was loaded with; without one the error
        // above could not say which file to look in.
        EXPECT_NE(names.getFileName().find("Assets.txt"), std::string::npos) << names.getFileName();
    }
    // Without the table, or with the name in it, the list reads.
    out.clear();
    // The names file still lacks "ghost" here, so success shows that leaving out the table skips
    // the name check.
    EXPECT_EQ(loadAvailableCrafts("demo1", true, out), "demo1");
    dir.write("Locale/Assets.txt", "\"models/aircrafts/fighter.scn\" \"Fighter\"\n"
                                   "\"models/aircrafts/ghost.scn\" \"Ghost\"\n");
    // The rewritten file is seen only if the open one is let go first, and the table has to be
    // read again because it holds the old names.
    Brak::clearOpenResourceFiles();
    readNames();
    out.clear();
    EXPECT_EQ(loadAvailableCrafts("demo1", true, out, &names), "demo1");
    EXPECT_EQ(out, (Paths{"models/aircrafts/fighter.scn", "models/aircrafts/ghost.scn"}));
    Brak::shutdownResourceSystem();
}

TEST(CraftLists, CharacteristicsFollowTheEntryList)
{
    CCraftCharacteristics a;
    a.enginePower = 1100, a.practAltitude = 9000, a.cruiseSpeed = 400, a.maxSpeed = 560;
    // Armour is shown in hundredths: 0.35 in the table becomes 35, and 0.5 for the other aircraft
    // becomes 50.
    a.mass = 2500, a.massQuotient = 80, a.armour = 35;
    a.rockets = 2, a.bombs = 6, a.torpedoes = 1;
    CCraftCharacteristics b;
    b.enginePower = 1200; // "1200.0": the flight's float, without its fraction
    // The mass of this aircraft is 0 in the table. Its mass and quotient are left at their
    // defaults here, so a zero mass must not lead to a division.
    b.practAltitude = 7000, b.cruiseSpeed = 300, b.maxSpeed = 450, b.armour = 50;
    const CCraftCharacteristics none;

    // Listed twice: the first position only. Missing from the table and
    // last: zeros, in place.
    EXPECT_EQ(characteristics({path("a"), path("b"), path("a"), path("ghost")}),
        (std::vector<CCraftCharacteristics>{a, b, none, none}));
    // Paths match exactly, with case.
    EXPECT_EQ(characteristics({"models/aircrafts/A.scn"}), (std::vector<CCraftCharacteristics>{none}));
    EXPECT_TRUE(characteristics({}).empty());
}

// The four numbers the flight reads as floats are read so here, and shown
// without their fraction: "1e3" is 1000, not 1, and no table the flight
// takes stops the page.
TEST(CraftLists, SpeedsPowerAndAltitudeAreTheFlightsFloats)
{
    // The fraction is cut towards zero, so -7.5 gives -7 and not -8. A value too large for an int,
    // such as 3e9, stops at INT_MAX.
    const std::pair<const char*, int> cases[] = {{"1e3", 1000}, {"450.9", 450}, {"2.0", 2}, {"-7.5", -7}, {"3e9", INT_MAX}};
    for (const auto& [value, shown] : cases) {
        SCOPED_TRACE(value);
        // The same value goes into the four float keys; the other keys get plain values, so that
        // the block is complete and reads to its end.
        const std::string table = std::string("a { enginePower ") + value + " practAltitude " + value + " cruisVel " +
                                  value + " maxVel " + value +
                                  " mass 1 sightCnt 0 engSound \"e.wav\" armo 0 { rocketCnt 0 bombCnt 0 torpedoCnt 0 } }";
        const std::vector<CCraftCharacteristics> read = characteristics({path("a")}, table);
        // An assertion that ends the test, because the lines below index the first element.
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].enginePower, shown);
        EXPECT_EQ(read[0].practAltitude, shown);
        EXPECT_EQ(read[0].cruiseSpeed, shown);
        EXPECT_EQ(read[0].maxSpeed, shown);
    }
}

TEST(CraftLists, CharacteristicsKeysInTheirOrder)
{
    // The keys are read in a fixed order, so exchanging the first two is an error as soon as the
    // block is read.
    const std::string swapped = "a { practAltitude 1 enginePower 2 }";
    EXPECT_NE(readError(swapped, [](CStructuredDataText& r) { readCraftCharacteristics(r, {path("a")}); })
                  .find("Expected \"enginePower\", got \"practAltitude\""),
        std::string::npos);
    // Keys of an aircraft no entry shows are not read.
    EXPECT_EQ(readError(swapped, [](CStructuredDataText& r) { readCraftCharacteristics(r, {path("b")}); }), "");
    // A sight count runs out at the block's end, whatever it says.
    const std::string sights = "a { enginePower 1 practAltitude 1 cruisVel 1 maxVel 1 mass 1 sightCnt 2147483647 }";
    EXPECT_NE(readError(sights, [](CStructuredDataText& r) { readCraftCharacteristics(r, {path("a")}); }),
        "");
    // Huge and negative masses give finite numbers.
    const std::string heavy = "a { enginePower 1 practAltitude 1 cruisVel 1 maxVel 1 mass 1e30 sightCnt 0 "
                              "engSound s armo -2 { rocketCnt 0 bombCnt 0 torpedoCnt 0 } }";
    const auto c = characteristics({path("a")}, heavy);
    EXPECT_EQ(c[0].mass, 2147483647);
    EXPECT_EQ(c[0].massQuotient, 0);
    EXPECT_EQ(c[0].armour, -200);
    // A negative mass gives the quotient 0, not a negative number.
    const std::string negative = "a { enginePower 1 practAltitude 1 cruisVel 1 maxVel 1 mass -5 sightCnt 0 "
                                 "engSound s armo 0 { rocketCnt 0 bombCnt 0 torpedoCnt 0 } }";
    EXPECT_EQ(characteristics({path("a")}, negative)[0].massQuotient, 0);
}

TEST(CraftLists, TheTextCapsOrdnanceByTheMissionsLimits)
{
    CCraftCharacteristics craft;
    craft.enginePower = 1100, craft.practAltitude = 9000, craft.cruiseSpeed = 400, craft.maxSpeed = 560;
    craft.mass = 2500, craft.massQuotient = 80, craft.armour = 35;
    // The three loads are equal, so a different number in the text can come only from a limit.
    craft.bombs = 6, craft.rockets = 6, craft.torpedoes = 6;
    // Bombs limited to 2, rockets unlimited, torpedoes none.
    EXPECT_EQ(formatCraftCharacteristics(craft, Scores::CWeaponLimits{-1, 2, -1, 0}),
        "1100\r\n9000\r\n400\r\n560\r\n\r\n35\r\n\r\n2\r\n6\r\n0\r\n");
    // The numbers are power, altitude, cruising and top speed, then armour, then bombs, rockets
    // and torpedoes, with an empty line between the groups. The mass and its quotient are set
    // above but do not appear. With no limits the full loads are shown.
    EXPECT_EQ(formatCraftCharacteristics(craft, std::nullopt), "1100\r\n9000\r\n400\r\n560\r\n\r\n35\r\n\r\n6\r\n6\r\n6\r\n");
    // A limit above the load shows the load.
    EXPECT_EQ(formatCraftCharacteristics(craft, Scores::CWeaponLimits{-1, 9, 9, 9}),
        "1100\r\n9000\r\n400\r\n560\r\n\r\n35\r\n\r\n6\r\n6\r\n6\r\n");
}

TEST(CraftLists, TheGalleryHoldsTheAircraftThenTheObjects)
{
    testsupport::TempDir dir;
    dir.write("scenario/aircrafts.txt", kAircraft);
    // No model files are written to the folder, so filling the gallery does not need the models to
    // be there.
    dir.write("scenario/gallery_objs.txt", "models/ships/gunboat.scn models/ships/transport.scn");
    Brak::shutdownResourceSystem();
    Brak::mountResourceComponent(dir.path().string().c_str());
    Brak::CRefPtr<StartMenu::J3DViewer> viewer(new StartMenu::J3DViewer());
    // Both loads add to the same entry list, so the order of the two calls is what puts the
    // aircraft before the objects.
    viewer->loadAircraftList();
    viewer->loadGalleryObjects();
    EXPECT_EQ(viewer->getEntries(),
        (Paths{path("a"), path("b"), "models/ships/gunboat.scn", "models/ships/transport.scn"}));
    Brak::shutdownResourceSystem();
}

} // namespace
