/*
 * Feeds aircraft table texts to the loader and checks the stored values, the rules for names and
 * order, and the errors for bad input. A text is read from memory by loadText or through a mounted
 * game folder by loadFile; both return an empty string on success and the error's message
 * otherwise. The records land in one global table that grows entry by entry, so tests that load
 * repeatedly clear it between loads. An error ends the load but leaves the entries read before it.
 */
#include "AircraftTableFixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

using namespace aircrafttest;

namespace {

// One degree in radians. The file gives tower angles in degrees and the table stores radians.
constexpr float kDegree = 0.017453292f;

TEST_F(AircraftTableFixture, FixtureValuesAreConvertedOnlyWhereTheTableSays)
{
    ASSERT_EQ(loadText(fixtureText("aircrafts_minimal.txt")), "");
    ASSERT_EQ(aircraftParameterCount(), 2u);

    const JAircraftParameters& full = *findAircraftParameters("full");
    EXPECT_EQ(full.scoreOType, 1);
    EXPECT_EQ(full.enginePower, 900.0f);
    EXPECT_EQ(full.practAltitude, 8000.0f);
    // 360 km/h is 50 units a second, up to the float product.
    EXPECT_NEAR(full.cruisVel, 50.0f, 1e-5f);
    // Compared exactly, unlike the cruise speed, because the expected value is written as the same
    // float product: 540 km/h is about 75 units a second.
    EXPECT_EQ(full.maxVel, 540.0f * 0.1388889f);
    EXPECT_EQ(full.mass, 2500.0f);
    // 0x21: a bomb and two rockets; 0x100 a torpedo; "010" is octal 8.
    EXPECT_EQ(full.hardpoints, (std::vector<int>{0x21, 0x100, 8}));
    EXPECT_EQ(JAircraftParameters::hardpointCount(0x21, OrdnanceKind::Bomb), 1);
    EXPECT_EQ(JAircraftParameters::hardpointCount(0x21, OrdnanceKind::Rocket), 2);
    EXPECT_EQ(JAircraftParameters::hardpointCount(0x21, OrdnanceKind::Torpedo), 0);
    EXPECT_EQ(JAircraftParameters::hardpointCount(0x100, OrdnanceKind::Torpedo), 1);
    EXPECT_EQ(full.engSound, "eng1");
    EXPECT_EQ(full.armo, 0.25f);
    EXPECT_EQ(full.counts[0], 0);
    // The file lists rockets, bombs, torpedoes, but the array is indexed by ordnance kind: 1
    // bombs, 2 rockets, 3 torpedoes. Entry 0 belongs to none of them and stays 0.
    EXPECT_EQ(full.counts[1], 2);
    EXPECT_EQ(full.counts[2], 4);
    EXPECT_EQ(full.counts[3], 1);
    ASSERT_EQ(full.towers.size(), 2u);
    EXPECT_EQ(full.towers[0].a1, -90.0f * kDegree);
    EXPECT_EQ(full.towers[0].b2, 45.0f * kDegree);
    EXPECT_EQ(full.towers[1].a2, 360.0f * kDegree);
    EXPECT_TRUE(full.jet);
    EXPECT_TRUE(full.noHideShassi);
    EXPECT_EQ(full.shadowInd, 3);

    // Without the optional tail; the later setScoreOType applies.
    const JAircraftParameters& bare = *findAircraftParameters("BARE");
    EXPECT_EQ(bare.scoreOType, 2);
    EXPECT_TRUE(bare.hardpoints.empty());
    EXPECT_TRUE(bare.towers.empty());
    // Values from an omitted tail fall back to false or 0, so a record need not spell them out.
    EXPECT_FALSE(bare.jet);
    EXPECT_FALSE(bare.noHideShassi);
    EXPECT_EQ(bare.shadowInd, 0);
    // Power and mass are stored as written; only speeds and angles are scaled.
    EXPECT_EQ(bare.enginePower, 1.0f);
    EXPECT_EQ(bare.mass, 5.0f);
}

TEST_F(AircraftTableFixture, NamesIgnoreCaseAndTheLaterEntryWins)
{
    // The later entry replaces the earlier one as a whole. The count stays 1, and the hardpoint
    // list is the second entry's, not a mixture.
    ASSERT_EQ(loadText("Hawk { " + entryKeys() + "} hawk { " + entryKeys("sightCnt 1 0x10") + "}"), "");
    EXPECT_EQ(aircraftParameterCount(), 1u);
    EXPECT_EQ(findAircraftParameters("HAWK")->hardpoints, std::vector<int>{0x10});
    // Before any setScoreOType the type is 0; an unknown category is 0.
    EXPECT_EQ(findAircraftParameters("hawk")->scoreOType, 0);
    // setScoreOType holds for the entries after it until the next one. An unknown category
    // therefore resets the type to 0 and does not leave "bomber" in force for b.
    ASSERT_EQ(loadText("setScoreOType bomber a { " + entryKeys() + "} setScoreOType nothing b { " + entryKeys() + "}"),
              "");
    EXPECT_EQ(findAircraftParameters("a")->scoreOType, 2);
    EXPECT_EQ(findAircraftParameters("b")->scoreOType, 0);
    // A text without entries is a valid table and not an error.
    EXPECT_EQ(loadText(""), "");
}

TEST_F(AircraftTableFixture, TheCopyIsDeep)
{
    ASSERT_EQ(loadText("t { " + entryKeys("sightCnt 1 1", "towers { { a1 0 a2 1 b1 0 b2 1 } }") + "}"), "");
    // The copy must own its vectors and string, because each aircraft changes its own parameters,
    // for instance when weapon limits are applied.
    JAircraftParameters copy(*findAircraftParameters("t"));
    copy.hardpoints[0] = 7;
    copy.towers[0].a2 = 9.0f;
    copy.engSound = "other";
    EXPECT_EQ(findAircraftParameters("t")->hardpoints[0], 1);
    // The file says 1 degree, so the untouched table entry still holds kDegree.
    EXPECT_EQ(findAircraftParameters("t")->towers[0].a2, kDegree);
    EXPECT_EQ(findAircraftParameters("t")->engSound, "e");
}

TEST_F(AircraftTableFixture, FormatErrorsNameTheKeyAndStopTheLoad)
{
    const std::string keys = entryKeys();
    // Keys are read in a fixed order, so a swapped or missing key is reported at the place where
    // another was expected. Too few hardpoints show up the same way: with "sightCnt 2 1" the
    // reader meets engSound where the second integer should stand. The altitude 1e39 lies beyond
    // the float range of about 3.4e38.
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"key order", "a { enginePower 1 practAltitude 2 cruisVel 3 mass 5 }", "Expected \"maxVel\", got \"mass\""},
        {"counts order",
         "a { enginePower 1 practAltitude 2 cruisVel 3 maxVel 4 mass 5 sightCnt 0 engSound e armo 0 "
         "{ bombCnt 1 rocketCnt 2 torpedoCnt 3 } }",
         "Expected \"rocketCnt\", got \"bombCnt\""},
        {"flags reversed", "a { " + entryKeys("sightCnt 0", "flags { noHideShassi jet }") + "}",
         "Attempt to leave section before all data is read"},
        {"unknown tail key", "a { " + entryKeys("sightCnt 0", "shadowInd 1 extra 2") + "}",
         "Attempt to leave section before all data is read"},
        {"section as name", "{ " + keys + "}", "Opening section while data is expected"},
        {"no section", "a enginePower 1", "Section is expected"},
        {"no counts section",
         "a { enginePower 1 practAltitude 2 cruisVel 3 maxVel 4 mass 5 sightCnt 0 engSound e armo 0 rocketCnt 1 }",
         "Section is expected"},
        {"too few hardpoints", "a { " + entryKeys("sightCnt 2 1") + "}", "Integer expected"},
        {"negative hardpoint count", "a { " + entryKeys("sightCnt -1") + "}", "Hardpoint count out of range"},
        {"zero mass", "a { enginePower 1 practAltitude 2 cruisVel 3 maxVel 4 mass 0 }", "Value must be above 0"},
        {"negative top speed", "a { enginePower 1 practAltitude 2 cruisVel 3 maxVel -4 }", "Value must be above 0"},
        {"zero cruise", "a { enginePower 1 practAltitude 2 cruisVel 0 }", "Value must be above 0"},
        {"infinite altitude", "a { enginePower 1 practAltitude 1e39 }", "Value of \"practAltitude\" out of range"},
        {"negative rockets",
         "a { enginePower 1 practAltitude 2 cruisVel 3 maxVel 4 mass 5 sightCnt 0 engSound e armo 0 "
         "{ rocketCnt -1 bombCnt 2 torpedoCnt 3 } }",
         "Value of \"rocketCnt\" out of range"},
        {"negative torpedoes",
         "a { enginePower 1 practAltitude 2 cruisVel 3 maxVel 4 mass 5 sightCnt 0 engSound e armo 0 "
         "{ rocketCnt 1 bombCnt 2 torpedoCnt -1 } }",
         "Value of \"torpedoCnt\" out of range"},
    };
    for (const Case& c : cases) {
        // Without this the "ok" entry of the previous case would still be there, and the check
        // that it survives the error would prove nothing.
        clearAircraftParameters();
        const std::string error = loadText("ok { " + keys + "}\n" + c.text);
        // The message also carries the position, so it is searched for and not compared whole.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("line 2, column"), std::string::npos) << c.what << ": " << error;
        // Entries before the fault stay; the faulty one is not stored.
        EXPECT_NE(findAircraftParameters("ok"), nullptr) << c.what;
        // The record is stored after its section has been read in full; a fault in the middle
        // leaves no half-filled entry.
        EXPECT_EQ(findAircraftParameters("a"), nullptr) << c.what;
    }
}

// Each number has a ceiling far above any real aircraft that keeps the
// flight model's products finite (a mass or power of 3.4e38 makes its
// forces infinite): the ceiling loads, a little more is refused at the
// value; numbers that may be negative are bounded both ways.
TEST_F(AircraftTableFixture, EachNumberHasACeilingThatKeepsTheFlightFinite)
{
    // Contains each key the cases below replace, including a tower for the angle limits.
    const std::string entry = "a { " + entryKeys("sightCnt 0", "towers { { a1 0 a2 1 b1 0 b2 1 } }") + "}";
    // Speeds are limited in the file's unit before conversion: 100000 km/h is accepted and stored
    // as about 13889, and 100010 is refused.
    constexpr float speed = JAircraftParameters::kVelocityScale;
    using Record = const JAircraftParameters&;
    const struct {
        // Must occur in entry, spelt exactly so: find would otherwise return npos, and replace
        // would throw.
        const char* was; // in entry
        const char* key;
        const char* ceiling;
        // The value after conversion, in the unit of the record and not of the file.
        float stored;
        const char* over;
        // Picks the field the case is about, so that one loop can serve plain members and values
        // inside a tower.
        std::function<float(Record)> field;
    } cases[] = {
        {"enginePower 1", "enginePower", "1000000", 1e6f, "1000100", [](Record r) { return r.enginePower; }},
        // Its thrust is a power of it: no power below 0.
        {"enginePower 1", "enginePower", "0", 0.0f, "-1e-30", [](Record r) { return r.enginePower; }},
        {"enginePower 1", "enginePower", "1000000", 1e6f, "3.4e38", [](Record r) { return r.enginePower; }},
        {"practAltitude 2", "practAltitude", "1000000", 1e6f, "1000100", [](Record r) { return r.practAltitude; }},
        {"practAltitude 2", "practAltitude", "-1000000", -1e6f, "-1000100",
         [](Record r) { return r.practAltitude; }},
        {"cruisVel 360", "cruisVel", "100000", 1e5f * speed, "100010", [](Record r) { return r.cruisVel; }},
        {"maxVel 400", "maxVel", "100000", 1e5f * speed, "100010", [](Record r) { return r.maxVel; }},
        {"mass 5", "mass", "1000000", 1e6f, "1000100", [](Record r) { return r.mass; }},
        {"mass 5", "mass", "1000000", 1e6f, "3.4e38", [](Record r) { return r.mass; }},
        {"armo 0", "armo", "1000000", 1e6f, "1000100", [](Record r) { return r.armo; }},
        {"armo 0", "armo", "-1000000", -1e6f, "-1000100", [](Record r) { return r.armo; }},
        {"a1 0", "a1", "-10000", -10000 * kDegree, "-10001", [](Record r) { return r.towers.at(0).a1; }},
        {"b2 1", "b2", "10000", 10000 * kDegree, "10001", [](Record r) { return r.towers.at(0).b2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.over);
        std::string text = entry;
        // First the limit itself has to load, which shows that the bound is inclusive.
        ASSERT_EQ(loadText(text.replace(text.find(c.was), std::strlen(c.was), std::string(c.key) + " " + c.ceiling)),
                  "");
        EXPECT_EQ(c.field(*findAircraftParameters("a")), c.stored);
        // Removes the entry just loaded; otherwise the final check that "a" is absent would find
        // it.
        clearAircraftParameters();
        const std::string over = std::string(c.key) + " " + c.over;
        text = entry;
        text.replace(text.find(c.was), std::strlen(c.was), over);
        // Compares the whole message, so the position counts too: it must lie just past the
        // refused value, not at the end of the entry.
        EXPECT_EQ(testsupport::placeAndMessage(loadText(text)),
                  testsupport::placePast(text, over) + " - Value of \"" + c.key + "\" out of range");
        EXPECT_EQ(findAircraftParameters("a"), nullptr);
    }
}

TEST_F(AircraftTableFixture, HostileFilesGiveTheReadersErrorNamingTheFile)
{
    const std::string entry = "a { " + entryKeys() + "}";
    std::string binary;
    // 151 is odd, so the low byte runs through all 256 values before it repeats. The 4096 bytes
    // are sixteen such rounds, zero bytes and control characters included, and the same on each
    // run.
    for (int i = 0; i < 4096; ++i)
        binary.push_back(char((i * 151 + 7) & 0xFF));
    // 2147483648 does not fit a signed int. 2147483647 does, but just two integers follow it, so
    // the load must end in an ordinary error even though the count itself can be read.
    const struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", entry.substr(0, entry.size() / 2)},
        {"2^31 hardpoints", "a { " + entryKeys("sightCnt 2147483648 1 2") + "}"},
        {"2^31-1 hardpoints", "a { " + entryKeys("sightCnt 2147483647 1 2") + "}"},
        {"1 MB type name", std::string(1 << 20, 'x') + " { enginePower"},
        {"binary", binary},
    };
    for (const Case& c : cases) {
        // Goes through the mounted folder, because the error must name the file. loadFile drops
        // the cached copy before each load, so the new bytes are read and not those of the case
        // before.
        const std::string error = loadFile(c.bytes);
        EXPECT_NE(error.find("Scenario/aircrafts.txt\", line "), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(", column "), std::string::npos) << c.what;
    }
    // A good file loads straight after the failures, so a failed load leaves nothing behind that
    // blocks the next.
    EXPECT_EQ(loadFile(entry), "");
    EXPECT_NE(findAircraftParameters("a"), nullptr);
}

} // namespace
