// The flight's readers over text: "fly_settings.txt", the mission header
// with its circle, and "terra/mapsizes.txt" with the bounds it gives.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/world/WorldLoader.h"
#include "support/ErrorMessage.h"
#include "support/StandardErrorCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace {

// Reading must report its faults by throwing: the tests take the returned text as the message of
// the exception and an empty string as a clean read.
std::string errorOf(const std::function<void()>& body) { return testsupport::errorOf<std::exception>(body); }

// Each case reads one text into settings that already hold known values, so a key missing from the
// text must leave its field as it was. Keys may be left out but not reordered, and a value that is
// read must reach both the settings object and the global game settings.
TEST(FlySettings, KeysAreTakenInTheirOrderOnly)
{
    struct Case {
        const char* text;
        const char* name;
        int difficulty;
        const char* aircraft;
        // Unsigned and 32 bits wide, so the text "-1" is expected as 2^32 - 1 = 4294967295.
        std::uint32_t weapon;
        bool airfield;
        // A fragment the message must contain, or "" when reading must succeed; in an error case
        // the other expected fields are not compared. Columns point just past the offending token:
        // in "UserWeapon x" the x stands at column 12 and column 13 is reported.
        const char* error;
    };
    // Before each case: "old", difficulty 0, "plane", weapon 7, in the air.
    const Case cases[] = {
        {"Name m2", "m2", 0, "plane", 7, false, ""},
        // The menu's form: CR LF, no final line end, keys in any case.
        {"difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1", "demo1", 1, "demo_fighter", 1,
         false, ""},
        {"Difficulty 2 Name m3 StartFromAirdrom true UserAircraft a2 UserWeapon 3", "m3", 2, "a2", 3, true, ""},
        {"UserWeapon -1", "old", 0, "plane", 4294967295u, false, ""},
        {"UserWeapon x", "old", 0, "plane", 7, false, "line 1, column 13 - Unsigned long expected"},
        // A damaged file is named where it goes wrong: a key out of order
        // or mangled, nothing at all, a difficulty the game does not have.
        {"Name m2 Difficulty 2", "", 0, "", 0, false, "line 1, column 19 - Unexpected \"Difficulty\""},
        {"difficulty 1\r\nnmae demo1\r\nuserAircraft a", "", 0, "", 0, false,
         "line 2, column 5 - Unexpected \"nmae\": the keys are Difficulty, Name"},
        {"", "", 0, "", 0, false, "line 1, column 1 - No settings"},
        {" \r\n// nothing\r\n", "", 0, "", 0, false, "No settings"},
        {"difficulty -100000\r\nname demo1", "", 0, "", 0, false,
         "line 1, column 19 - Value of \"Difficulty\" out of range"},
        {"difficulty 3", "", 0, "", 0, false, "Value of \"Difficulty\" out of range"},
        {"difficulty 2147483648", "", 0, "", 0, false, "Value of \"Difficulty\" out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FlightSettings s;
        s.missionName = "old";
        s.difficulty = 0;
        s.aircraftName = "plane";
        s.userWeapon = 7;
        // The global settings outlive a case. Without this reset the difficulty 2 of one case
        // would still be there for "UserWeapon -1", which names no difficulty and expects 0.
        getGameSettings() = CGameSettings();
        getGameSettings().Difficulty = 0;
        CStructuredDataText reader;
        reader.initFromText(c.text);
        const std::string error = errorOf([&] { readFlySettings(reader, s); });
        // The first character decides: "" starts with the terminating zero and means that no error
        // is expected.
        if (*c.error) {
            // Searching for a fragment lets a case give only the part it cares about, with or
            // without the line and column.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(s.missionName, c.name);
        EXPECT_EQ(s.difficulty, c.difficulty);
        // The difficulty is stored in two places, and both must agree after a read.
        EXPECT_EQ(getGameSettings().Difficulty, c.difficulty);
        EXPECT_EQ(s.aircraftName, c.aircraft);
        EXPECT_EQ(s.userWeapon, c.weapon);
        EXPECT_EQ(s.startFromAirdrom, c.airfield);
    }
    // Puts the defaults back so that the difficulty of the last case does not reach later tests in
    // the same process.
    getGameSettings() = CGameSettings();
}

// Header and circle are read one after the other from the same reader, as they follow each other
// in the text. The header's three keys are required in a fixed order; the circle is optional and
// must leave the reader in front of the next key when it is absent.
TEST(MissionHeader, KeysInOrderAndTheCircle)
{
    struct Case {
        const char* text;
        const char* weather;
        float sun;
        const char* area;
        // Centre and radius as read. A text without "missionCircle" must give the default 0, 0
        // with radius 1000000.
        float circle[3];
        // The token that must come next after both reads, which shows that looking for the
        // optional circle does not swallow the key behind it.
        const char* next;
        const char* error;
    };
    const Case cases[] = {
        {"weather clear sunangle 40 area map1 objectives { }", "clear", 40, "map1", {0, 0, 1000000}, "objectives", ""},
        {"Weather \"light_overcast\" SunAngle 12.5 Area map2 missionCircle 512.25 512.5 9000 rest",
         "light_overcast", 12.5f, "map2", {512.25f, 512.5f, 9000}, "rest", ""},
        {"weather clear area map1", "", 0, "", {}, "", "Expected \"sunangle\", got \"area\""},
        {"sunangle 40 weather clear area map1", "", 0, "", {}, "", "Expected \"weather\", got \"sunangle\""},
        {"weather clear sunangle 40 area { }", "", 0, "", {}, "", "Opening section while data is expected"},
        {"weather clear sunangle 40 area map1 missionCircle 1 2", "", 0, "", {}, "", "past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CStructuredDataText reader;
        reader.initFromText(c.text);
        CMissionHeader header;
        // Values no case expects, so the default circle has to be written by the reader and cannot
        // be mistaken for an untouched array.
        float circle[3] = {-1, -1, -1};
        // Both reads share one error capture: the text with only two circle numbers gets through
        // the header and fails in the circle.
        const std::string error = errorOf([&] {
            header = readMissionHeader(reader);
            readMissionCircle(reader, circle);
        });
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        // Stops the test here, since the fields of a header that failed to read are not worth
        // comparing.
        ASSERT_EQ(error, "");
        EXPECT_EQ(header.weather, c.weather);
        EXPECT_FLOAT_EQ(header.sunAngle, c.sun);
        EXPECT_EQ(header.area, c.area);
        // Arrays would be compared by address; copying them into vectors compares the three
        // numbers.
        EXPECT_EQ(std::vector<float>(circle, circle + 3), std::vector<float>(c.circle, c.circle + 3));
        EXPECT_EQ(reader.getToken(), c.next);
    }
}

// A flight reads the maps named after its area: an area without them is
// refused at its name in the mission file, not when a map fails to open.
TEST(MissionHeader, AnAreaWithoutItsMapsIsRefusedAtItsName)
{
    testsupport::TempDir dir;
    // map1 gets all four files, map2 only its roads and objects. The files are empty because the
    // check asks whether they exist, not what they hold. For map2 the first one found missing is
    // therefore the elevation map, while an area with no files at all is reported by its roads
    // file.
    for (const char* file : {"terra/Roads/roads_map1.txt", "terra/Objects/obj_map1.txt", "Terra/elevmap/map1.raw",
                             "Terra/ecomap/e_map1.raw", "terra/Roads/roads_map2.txt", "terra/Objects/obj_map2.txt"})
        dir.write(file, "");
    // Drops whatever an earlier test may have mounted, so that names are looked up in this folder
    // alone.
    Brak::shutdownResourceSystem();
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"weather clear sunangle 40 area map1", ""},
        {"weather clear sunangle 40\narea map2147483648",
         "line 2, column 19 - Area \"map2147483648\" has no file \"terra/Roads/roads_map2147483648.txt\""},
        {"weather clear sunangle 40 area map2", "Area \"map2\" has no file \"Terra/elevmap/map2.raw\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CStructuredDataText reader;
        reader.initFromText(c.text);
        // The second argument asks for the area's files to be looked up. The test above leaves it
        // out and so can name areas for which it sets up no files.
        const std::string error = errorOf([&] { readMissionHeader(reader, true); });
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
    }
    // Unmounts while the folder still exists; dir is destroyed only at the end of the scope.
    Brak::shutdownResourceSystem();
}

// The flight set-up names the settings file's line when the mission it
// names cannot be opened: the reader keeps where the name stood.
TEST(FlySettings, TheMissionNamesPlaceIsKept)
{
    testsupport::TempDir dir;
    Brak::shutdownResourceSystem();
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    // The name stands on the second line, between two other keys, so the line kept must be that of
    // the name and not the one where reading ended.
    dir.write("fly_settings.txt", "difficulty 1\r\nname demonan\r\nuserWeapon 1");
    // Declared before the reader, so this reference to the mapped file is released only after the
    // reader is gone.
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "fly_settings.txt", nullptr);
    CStructuredDataText reader(file.get());
    FlightSettings settings;
    readFlySettings(reader, settings);
    EXPECT_EQ(settings.missionName, "demonan");
    // The full path on disk is kept, although the file was opened by its resource name.
    EXPECT_EQ(settings.missionNameFile, (dir.path() / "fly_settings.txt").string());
    EXPECT_EQ(settings.missionNameLine, 2u);
    Brak::shutdownResourceSystem();
}

// Ties the map bounds to the circle: with 1024 x 1024 samples the bounds run from -512 to 512, and
// the centre 512.25, 512.5 used in a circle case above must land on world 0, 0.
TEST(MissionHeader, TheCircleCentreOnTheDemoBoundsIsTheOrigin)
{
    int bounds[4];
    centredBounds({1024, 1024}, bounds);
    // Start away from the expected 0, so outputs that were never written fail the test.
    float x = -1, z = -1;
    Brak::JTerra::tileToWorld(x, z, bounds, 0, 0, 512.25f, 512.5f);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(z, 0.0f);
}

// Entries are name, width and height, and their names must count up as map1, map2, map3 without a
// gap. Reading walks them in that order until the wanted area is met, so a fault before the area
// is an error and one behind it goes unnoticed.
TEST(MapSizes, EntriesInSequenceUpToTheArea)
{
    struct Case {
        const char* text;
        const char* area;
        int width, height;
        const char* error;
        // Whether the line about a missing entry is expected on standard error. The read itself
        // still succeeds then, with the size of the last entry.
        bool debugLine;
    };
    const Case cases[] = {
        {"map1 1024 512", "map1", 1024, 512, "", false},
        {"map1 1024 512 map2 64 32 map3 8 8", "map2", 64, 32, "", false},
        // Reading stops at the area: what follows is never read.
        {"map1 1 1 map2 2 2 map3 30 40 map4 x", "map3", 30, 40, "", false},
        {"map1 1024 512 map2 64 32 bogus", "map2", 64, 32, "", false},
        // No entry of that name (byte for byte): the last one read, with a
        // debug line naming the area.
        {"map1 1024 512 map2 64 32", "map9", 64, 32, "", true},
        {"map1 1024 512 map2 64 32", "Map1", 64, 32, "", true},
        {"map2 64 32", "map2", 0, 0, "line 1, column 5 - Expected \"map1\", got \"map2\"", false},
        {"map1 1 1 map3 2 2", "map3", 0, 0, "line 1, column 14 - Expected \"map2\", got \"map3\"", false},
        {"map1 1", "map1", 0, 0, "Attempt to read element past the end of text", false},
        {"", "map1", 0, 0, "No map sizes", false},
        {"map1 0 16", "map1", 0, 0, "Map size 0 x 16 of \"map1\" out of range", false},
        {"map1 16 16 map2 16 -2147483648", "map2", 0, 0, "out of range (1 to 65536)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ::setenv("BRAK_DEBUG_OUTPUT", "1", 1);
        // Begins before the read, so the captured text belongs to this case alone.
        testsupport::StandardErrorCapture debug("mapsizes");
        CStructuredDataText reader;
        reader.initFromText(c.text);
        CMapSize size;
        const std::string error = errorOf([&] { size = readMapSize(reader, c.area); });
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        const std::string line = debug.text();
        ::unsetenv("BRAK_DEBUG_OUTPUT");
        // Compares presence with the expectation, so a debug line that appears for an area that
        // was found fails as well.
        EXPECT_EQ(line.find("no entry \"" + std::string(c.area) + "\"") != std::string::npos, c.debugLine) << line;
    }
}

// The area's entry must fit its one-file maps (2 bytes a sample of the
// elevation map, 1 of the surface map): swapped or mangled sizes would read
// the samples in the wrong rows.
TEST(MapSizes, TheAreasEntryMustFitItsMapFiles)
{
    testsupport::TempDir dir;
    // Exactly 64 x 32 samples, 4096 bytes here and 2048 in the surface map. The entry 64 x 33
    // needs 4224 bytes and is refused; 4096 x 1 needs 8192, although its sample count equals the
    // file's byte count.
    dir.write("Terra/elevmap/map2.raw", std::string(64 * 32 * 2, '\0'));
    dir.write("Terra/ecomap/e_map2.raw", std::string(64 * 32, '\0'));
    // map3's surface map is a row short.
    dir.write("Terra/elevmap/map3.raw", std::string(16 * 8 * 2, '\0'));
    // 16 x 7 = 112 bytes where 16 x 8 needs 128. The elevation map of map3 does fit with 256
    // bytes, so the error must come from the surface map.
    dir.write("Terra/ecomap/e_map3.raw", std::string(16 * 7, '\0'));
    Brak::shutdownResourceSystem();
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    const struct {
        const char* text;
        const char* area;
        // Turns the comparison with the files on. With false the entry 64 x 33 is accepted as
        // written; with true an area that has no map files, such as map1 here, is accepted too.
        bool check;
        const char* error;
    } cases[] = {
        {"map1 1 1\nmap2 64 32", "map2", true, ""},
        // Only the area's entry is held against its files.
        {"map1 64 32\nmap2 64 32 map3 1 1", "map2", true, ""},
        {"map1 1 1\nmap2 64 32", "map1", true, ""},
        {"map1 1 1\nmap2 64 33", "map2", false, ""},
        {"map1 1 1\nmap2 64 33", "map2", true,
         "line 2, column 11 - Map size 64 x 33 of \"map2\" does not fit \"Terra/elevmap/map2.raw\" (4096 bytes, 4224 "
         "expected)"},
        {"map1 1 1\nmap2 4096 1\n", "map2", true,
         "line 2, column 12 - Map size 4096 x 1 of \"map2\" does not fit \"Terra/elevmap/map2.raw\""},
        {"map1 1 1 map2 1 1 map3 16 8", "map3", true,
         "Map size 16 x 8 of \"map3\" does not fit \"Terra/ecomap/e_map3.raw\" (112 bytes, 128 expected)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CStructuredDataText reader;
        reader.initFromText(c.text);
        const std::string error = errorOf([&] { readMapSize(reader, c.area, c.check); });
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
    }
    Brak::shutdownResourceSystem();
}

// The bounds must span exactly the map's width and height, with the zero point on a multiple of 16
// samples from one edge on each axis.
TEST(MapSizes, BoundsAreCentredOnMultiplesOf16)
{
    struct Case {
        int width, height;
        // Low x, low z, high x, high z. Half of each size is rounded down to a multiple of 16;
        // that gives the low bound in x but the high bound in z. For 1000 x 600: 500 becomes 496,
        // so x runs from -496 to 504, and 300 becomes 288, so z runs from -312 to 288. What is
        // left over thus goes to the high side in x and to the low side in z.
        int bounds[4];
    };
    const Case cases[] = {
        {1024, 1024, {-512, -512, 512, 512}},
        {1000, 600, {-496, -312, 504, 288}},
        // The odd samples go to the positive side.
        {33, 33, {-16, -17, 17, 16}},
        {1025, 513, {-512, -257, 513, 256}},
        {100, 40, {-48, -24, 52, 16}},
        {31, 15, {0, -15, 31, 0}},
    };
    for (const Case& c : cases) {
        int bounds[4];
        centredBounds({c.width, c.height}, bounds);
        EXPECT_EQ(std::vector<int>(bounds, bounds + 4), std::vector<int>(c.bounds, c.bounds + 4))
            << c.width << " x " << c.height;
    }
}

} // namespace
