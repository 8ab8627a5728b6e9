// The maneuver file: element codes, references, rejected items with their
// place, names and indices, a missing file, unloading, the demo file and
// hostile files.
#include "game/objects/pilots/Maneuvers.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/objects/pilots/ManeuverFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ManeuverFileTest = ManeuverFixture;

// All cases go into a single maneuver, so one load checks them in order: element i must hold the
// code of cases[i]. The code is a sum of three hex digits: the figure in the lowest (1 to 0xD),
// the roll in the second and the throttle in the third. A digit stays 0 when its kind is absent.
TEST_F(ManeuverFileTest, ElementCodes)
{
    struct Case {
        const char* item;
        std::uint32_t code;
    };
    // Keywords joined by & combine in either order: ud is 1, lroll 0x10 and t_max 0x400, giving
    // 0x411 both ways. The quoted item shows that quotes are not part of the word: 0xD and 0x50
    // give 0x5D.
    const Case cases[] = {
        {"ud", 1}, {"du", 2}, {"lr", 3}, {"rl", 4}, {"lurd", 5}, {"ldru", 6}, {"up_imm", 7},
        {"down_imm", 8}, {"l", 9}, {"r", 10}, {"horiz", 11}, {"dive_max", 12}, {"ldown_spiral", 13},
        {"lroll", 0x10}, {"lroll2", 0x20}, {"rroll", 0x30}, {"rroll2", 0x40}, {"noroll", 0x50},
        {"t_min", 0x100}, {"t_less", 0x200}, {"t_more", 0x300}, {"t_max", 0x400},
        {"ud&lroll&t_max", 0x411}, {"t_max&lroll&ud", 0x411}, {"\"ldown_spiral&noroll\"", 0x5D},
    };
    std::string text = "maneuver all {";
    for (const Case& c : cases)
        text += std::string(" ") + c.item;
    load(text + " }");
    const CManeuverTable& table = getManeuverTable();
    // The size checks are ASSERTs because the lines after them index the table, and out-of-range
    // access would end the whole test program.
    ASSERT_EQ(table.maneuvers.size(), 1u);
    const std::vector<std::uint32_t>& elements = table.maneuvers[0];
    ASSERT_EQ(elements.size(), std::size(cases));
    for (std::size_t i = 0; i < elements.size(); ++i)
        EXPECT_EQ(elements[i], cases[i].code) << cases[i].item;
}

// A reference is stored as the top bit plus the index of the maneuver it names, so 0x80000003
// means maneuver 3. Indices follow the order in the file, counting from 0 and including empty and
// repeated maneuvers.
TEST_F(ManeuverFileTest, NamesIndicesAndReferences)
{
    load("maneuver a { ud }\n"
         "maneuver b { a lr a }\n"
         "maneuver empty { }\n"
         "maneuver a { b du }\n" // a repeated name: a new index, the old maneuver stays
         "maneuver c { a }\n");
    const CManeuverTable& table = getManeuverTable();
    ASSERT_EQ(table.maneuvers.size(), 5u);
    EXPECT_EQ(table.maneuvers[0], (std::vector<std::uint32_t>{1}));
    // The references in b were resolved when b was read, so they keep pointing at the first a,
    // index 0. The maneuver c comes after the second a and gets index 3 instead.
    EXPECT_EQ(table.maneuvers[1], (std::vector<std::uint32_t>{0x80000000u, 3, 0x80000000u}));
    EXPECT_TRUE(table.maneuvers[2].empty());
    EXPECT_EQ(table.maneuvers[3], (std::vector<std::uint32_t>{0x80000001u, 2}));
    EXPECT_EQ(table.maneuvers[4], (std::vector<std::uint32_t>{0x80000003u}));
    // Five maneuvers but four names: the second a takes over the name, and the first can then be
    // reached by index alone.
    EXPECT_EQ(table.names.size(), 4u);
    EXPECT_EQ(findManeuver("a"), 3);
    EXPECT_EQ(findManeuver("b"), 1);
    EXPECT_EQ(findManeuver("empty"), 2);
    // An unknown name gives 0, which is also the index of the first maneuver, so the result alone
    // does not tell a caller whether the name exists.
    EXPECT_EQ(findManeuver("nosuch"), 0);
    EXPECT_EQ(findManeuver("A"), 0); // names match exactly

    unloadManeuvers();
    EXPECT_TRUE(getManeuverTable().maneuvers.empty());
    EXPECT_TRUE(getManeuverTable().names.empty());
    // Before unloading, b was found at 1, so the 0 here shows that the name is gone.
    EXPECT_EQ(findManeuver("b"), 0);
}

TEST_F(ManeuverFileTest, RejectedItemsNameFileLineColumnAndWord)
{
    struct Case {
        const char* what;
        std::string item;
        std::string message;
    };
    const Case cases[] = {
        {"two throttle keywords", "t_max&t_min", "Two keywords of one kind in \"t_max&t_min\""},
        {"two figures", "ud&lr", "Two keywords of one kind in \"ud&lr\""},
        {"a name after a keyword", "ud&weave", "Unknown maneuver element \"ud&weave\""},
        {"a keyword after a name", "weave&ud", "Unknown maneuver element \"weave&ud\""},
        {"an unknown word", "loop", "Unknown maneuver element \"loop\""},
        {"keywords match exactly", "UD", "Unknown maneuver element \"UD\""},
        {"a dangling &", "ud&", "Unknown maneuver element \"ud&\""},
        {"a reference to itself", "self", "Maneuver \"self\" refers to itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // weave is complete before self begins, so "ud&weave" fails although weave is a known
        // name: a reference must stand alone. It also means that one good maneuver has already
        // been read when the error comes, and the checks below show that it is dropped too.
        const std::string error = loadError("maneuver weave { ud }\nmaneuver self {\n  ud " + c.item + "\n}\n");
        // Line 3; the column is just past the item (TAB-free, from 1).
        const std::string place =
            "Scenario/maneuvers.txt\", line 3, column " + std::to_string(6 + c.item.size()) + " - ";
        // The two spaces, "ud" and a space fill columns 1 to 5, so the item starts at 6; "loop"
        // ends at 9 and is reported at column 10. Matching the end of the message leaves open what
        // precedes the relative path.
        EXPECT_TRUE(error.ends_with(place + c.message)) << error;
        EXPECT_TRUE(getManeuverTable().maneuvers.empty()); // a bad file leaves no table
        EXPECT_TRUE(getManeuverTable().names.empty());
    }
}

TEST_F(ManeuverFileTest, StructureErrorsAndAMissingFile)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"maneuver a ud", "Section is expected"},
        {"{ ud }", "Opening section while data is expected"},
        {"maneuver { ud }", "Opening section while data is expected"},
        {"maneuver a { { ud } }", "Opening section while data is expected"},
        {"manoeuvre a { ud }", "Expected \"maneuver\", got \"manoeuvre\""},
        {"maneuver a { ud", "Unmatched {"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = loadError(c.text);
        // Each text is a single line, so the line must be 1, while the column is left open.
        EXPECT_NE(error.find("Scenario/maneuvers.txt\", line 1, column "), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }

    // No file: an empty table, silently; a table loaded before is emptied.
    load("maneuver a { ud }");
    std::filesystem::remove(dir.path() / "Scenario/maneuvers.txt");
    Brak::clearOpenResourceFiles();
    EXPECT_NO_THROW(loadManeuvers());
    EXPECT_TRUE(getManeuverTable().maneuvers.empty());
    EXPECT_EQ(findManeuver("a"), 0);
}

TEST_F(ManeuverFileTest, DemoFile)
{
    // The demo file is copied into the scratch folder through load(), so it is read from the same
    // path as the other texts.
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/maneuvers.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    load(text.str());
    const CManeuverTable& table = getManeuverTable();
    ASSERT_EQ(table.maneuvers.size(), 4u);
    // By the table in ElementCodes, 0x401 is t_max with ud, and 0x40C further down is t_max with
    // dive_max. A missing name would give index 0, which is in range after the size check, so the
    // comparison fails without a bad access.
    EXPECT_EQ(table.maneuvers[findManeuver("weave")], (std::vector<std::uint32_t>{0x401, 0x3}));
    EXPECT_EQ(table.maneuvers[findManeuver("half_loop")], (std::vector<std::uint32_t>{0x7, 0xB}));
    EXPECT_EQ(table.maneuvers[findManeuver("escape")], (std::vector<std::uint32_t>{0x20, 0x40C, 0xB}));
    EXPECT_EQ(table.maneuvers[findManeuver("combat")],
              (std::vector<std::uint32_t>{0x80000000u, 0x80000002u, 0x5D}));
}

// Hostile files end quickly in the reader's error, or load, with memory
// bounded by the text.
TEST_F(ManeuverFileTest, HostileFiles)
{
    // m0 has 2 elements and each later maneuver doubles the one before, so m15 reaches 2 to the
    // 16th, 65,536, from a short text.
    std::string doubling = "maneuver m0 { ud ud }\n";
    for (int i = 1; i < 30; ++i)
        doubling += "maneuver m" + std::to_string(i) + " { m" + std::to_string(i - 1) + " m" +
                    std::to_string(i - 1) + " }\n";
    std::string many;
    // Each maneuver after n0 refers straight to n0 and expands to two elements, so the file is
    // large in count without coming near the expansion limit.
    for (int i = 0; i < 100000; ++i)
        many += "maneuver n" + std::to_string(i) + (i ? " { ud n0 }\n" : " { ud }\n");
    const std::string bigWord(1 << 20, 'w');
    std::string unclosed;
    for (int i = 0; i < 1000; ++i)
        unclosed += "maneuver u { ud\n";

    struct Case {
        const char* what;
        std::string text;
        std::string error; // "" when the file loads
    };
    const Case cases[] = {
        // m15 has 65,536 elements; m16 would have twice that.
        {"references doubling 30 deep", doubling,
         "Scenario/maneuvers.txt\", line 17, column 23 - Maneuver \"m16\" expands to more than 65536 elements"},
        {"a 1 MB word", "maneuver a {\n" + bigWord + " }",
         "Scenario/maneuvers.txt\", line 2, column 1048577 - Unknown maneuver element \"" +
             bigWord.substr(0, 64) + "...\""},
        {"a 1 MB name", "maneuver " + bigWord + " { ud " + bigWord + " }",
         "Maneuver \"" + bigWord.substr(0, 64) + "...\" refers to itself"},
        {"unclosed sections", unclosed, "line 2, column 9 - Unknown maneuver element \"maneuver\""},
        {"an unclosed section at the end", "maneuver a { ud ud", "Unmatched {"},
        {"100,000 maneuvers", many, ""}, // last: the table it leaves is checked below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = loadError(c.text);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error.substr(0, 300);
            EXPECT_NE(error.find("Scenario/maneuvers.txt\", line "), std::string::npos) << error.substr(0, 300);
        }
    }
    EXPECT_EQ(getManeuverTable().maneuvers.size(), 100000u);
    // Numbering starts at n0 with index 0 and no name repeats, so the number in the name equals
    // the index.
    EXPECT_EQ(findManeuver("n99999"), 99999);
}

} // namespace
