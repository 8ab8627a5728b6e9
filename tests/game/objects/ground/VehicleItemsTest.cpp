// The vehicle type table: keys and defaults, score types at file level and
// within types, replacement, exact names, the error table, hostile texts
// and the file.
#include "support/TempDir.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/ground/VehicleItems.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Loads vehicle type texts into the shared table and reads the types and units back by name. The
// text comes either straight from a string, through load(), or from Scenario/vehicles.txt in a
// mounted temporary directory. Loads add to what the table already holds, so the fixture empties
// it around each test, and tests that need a fresh count clear it themselves. Score categories are
// turned into numbers by the function below, which the fixture installs before any text is read; a
// category it does not know gives 0.
int categories(const std::string& category)
{
    if (category == "rail")
        return 5;
    if (category == "road")
        return 6;
    if (category == "object")
        return 3;
    return 0;
}

class VehicleItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearVehicleTable();
        setScoreTypeLookup(&categories);
    }
    // The lookup and the table outlive a test, so both are reset here. The caches and the resource
    // system are shut down for the tests that mount a temporary directory, so that the next one
    // does not find files of a directory that is gone.
    void TearDown() override
    {
        clearVehicleTable();
        setScoreTypeLookup(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
    // The error of loading text ("" when it loads).
    static std::string load(const std::string& text)
    {
        return testsupport::readError(text, [](CStructuredDataText& reader) { loadVehicleItemsFrom(reader); });
    }
    static JVehicleUnitItem& unit(const std::string& type, const std::string& name)
    {
        JVehicleItem* item = findVehicleItem(type);
        // A missing type or unit throws, which fails the test with both names instead of following
        // a null pointer. The reference returned leads into the table, so use it before the table
        // is cleared or loaded again.
        if (!item || !item->units.count(name))
            throw std::runtime_error("no unit " + type + "/" + name);
        return *item->units.at(name);
    }
};

TEST_F(VehicleItems, KeysAndDefaults)
{
    // Mixed case in the keys is deliberate: TIGHT, UNIT, Detonation and Targetable must read like
    // their lower case forms. Type and unit names, by contrast, compare exactly.
    ASSERT_EQ(load("train { TIGHT true UNIT loco { 40 1.5 Detonation 100 50 10 Targetable true } unit w { 25 0.5 } }\n"
                   "truck { unit t { 10 1 detonation 7 3 0 } }"),
              "");
    EXPECT_TRUE(findVehicleItem("train")->tight);
    EXPECT_FALSE(findVehicleItem("truck")->tight);
    const JVehicleUnitItem& loco = unit("train", "loco");
    EXPECT_EQ(loco.name, "loco");
    EXPECT_EQ(loco.life, 40.0f);
    EXPECT_EQ(loco.minDamage, 1.5f);
    EXPECT_EQ(loco.detonationDamage, 100.0f) << "the 50 is not kept";
    EXPECT_EQ(loco.detonationRadius, 10.0f);
    // A blast weakens as exp(falloff x d x d), the form checked in VehicleDamageTest.cpp. At the
    // full radius of 10 that is exp(-4), so about 2 percent of the damage is left.
    EXPECT_FLOAT_EQ(loco.detonationFalloff, -0.04f);
    EXPECT_TRUE(loco.targetable);
    const JVehicleUnitItem& wagon = unit("train", "w");
    EXPECT_EQ(wagon.detonationDamage, 0.0f);
    // Without a detonation key the falloff stays at 1, while a detonation of radius 0 sets it to
    // 0. The radius of 0 is what the two cases share.
    EXPECT_EQ(wagon.detonationFalloff, 1.0f);
    EXPECT_EQ(wagon.detonationRadius, 0.0f);
    EXPECT_FALSE(wagon.targetable);
    EXPECT_EQ(unit("truck", "t").detonationFalloff, 0.0f) << "a radius of 0 makes no blast";
}

TEST_F(VehicleItems, ScoreTypesAtFileLevelAndWithinTypes)
{
    // Two settings run side by side. The one at file level goes to the types that follow, until
    // the next one; the one inside a type goes to the units after it and ends with the type. So in
    // b, unit u comes too early and keeps 0, while v and w get 6.
    ASSERT_EQ(load("a { unit u { 1 1 } }\n"
                   "setScoreOType rail b { unit u { 1 1 } setScoreOType road unit v { 1 1 } unit w { 1 1 } }\n"
                   "c { unit u { 1 1 } }\n"
                   "setScoreOType object d { unit u { 1 1 } }\n"),
              "");
    const struct {
        const char* type;
        const char* unit;
        int typeScore;
        int unitScore;
    } cases[] = {
        {"a", "u", 0, 0},
        {"b", "u", 5, 0},  // the file-level type is no unit's
        {"b", "v", 5, 6},
        {"b", "w", 5, 6},  // the last one of its type
        {"c", "u", 5, 0},  // the file-level one holds on; the type's does not
        {"d", "u", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.unit);
        EXPECT_EQ(findVehicleItem(c.type)->scoreType, c.typeScore);
        EXPECT_EQ(unit(c.type, c.unit).scoreType, c.unitScore);
    }
}

TEST_F(VehicleItems, LaterEntriesWinAndNamesCompareExactly)
{
    // A repeated type is replaced whole, not merged: the second t has no tight key, so the flag
    // falls back to false. T is a type of its own, which makes the count 2.
    ASSERT_EQ(load("t { tight true unit u { 1 1 } unit u { 2 2 } }\n"
                   "T { unit u { 9 9 } }\n"
                   "t { unit u { 3 3 } unit U { 4 4 } }\n"),
              "");
    EXPECT_EQ(vehicleItemCount(), 2u);
    EXPECT_FALSE(findVehicleItem("t")->tight) << "the later type replaces the earlier one";
    EXPECT_EQ(unit("t", "u").life, 3.0f);
    EXPECT_EQ(unit("t", "U").life, 4.0f);
    EXPECT_EQ(unit("T", "u").life, 9.0f);
    EXPECT_EQ(findVehicleItem("TT"), nullptr);

    // This load adds x to the table of the first one. Within a single type a repeated unit is
    // replaced as well, so one unit is left.
    ASSERT_EQ(load("x { unit u { 1 1 } unit u { 2 2 } }"), "");
    EXPECT_EQ(findVehicleItem("x")->units.size(), 1u);
    EXPECT_EQ(unit("x", "u").life, 2.0f) << "the later unit wins";
}

TEST_F(VehicleItems, ErrorsNameLineAndColumn)
{
    // Columns count from 1. In "t { unit u 1 }" the stray 1 stands in column 12, so the error
    // names column 13, just past it. The range errors are matched by the name of the value only.
    // There -2147483649 is one below the smallest 32-bit integer, and 1e39 is more than a float
    // can hold.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"{ }", "line 1, column 2 - Opening section while data is expected"},
        {"t { unit { 1 1 } }", "line 1, column 11 - Opening section while data is expected"},
        {"t unit", "line 1, column 7 - Section is expected"},
        {"t { unit u 1 }", "line 1, column 13 - Section is expected"},
        {"t { unit u { 1 1 extra } }", "line 1, column 23 - Attempt to leave section before all data is read"},
        {"t { tight true extra }", "line 1, column 21 - Expected \"unit\", got \"extra\""},
        {"t {\n  wagon u { 1 1 } }", "line 2, column 8 - Expected \"unit\", got \"wagon\""},
        {"t { unit u { 1 x } }", "line 1, column 17 - Float expected"},
        {"t { unit u { 1 targetable true } }", "line 1, column 26 - Float expected"},
        {"t { unit u { 1 1 detonation 1 x 3 } }", "line 1, column 34 - Float expected"},
        // A number missing at the closing brace: the reader's own message.
        {"t { unit u { 1 } }", "line 1, column 17 - Attempt to read element past the end of text"},
        {"t { tight maybe }", "line 1, column 18 - Boolean expected"},
        {"t { unit u { 1 1 targetable 7 } }", "line 1, column 32 - Boolean expected"},
        // Strengths and blasts out of range are refused at the value.
        {"t { unit u { -2147483649 1 } }", "Value of \"life\" out of range"},
        {"t { unit u { 5 -1 } }", "Value of \"min damage\" out of range"},
        {"t { unit u { nan 1 } }", "Value of \"life\" out of range"},
        {"t { unit u { 5 1 detonation 1e39 0 3 } }", "Value of \"detonation\" out of range"},
        {"t { unit u { 5 1 detonation 10 0 -3 } }", "Value of \"detonation radius\" out of range"},
    };
    // Positions are the reader's: just past the token after the fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A failed load need not leave the table empty, so each text starts from a clear one.
        clearVehicleTable();
        const std::string error = load(c.text);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix. The name is empty because the text comes from memory.
        EXPECT_EQ(error.rfind("File \"\"", 0), 0u) << error;
    }
    EXPECT_EQ(load(""), "");
    EXPECT_EQ(load("// nothing\n"), "");
    // The table was last cleared before the final bad text, so 0 also shows that a type whose
    // reading failed is not entered.
    EXPECT_EQ(vehicleItemCount(), 0u);
}

TEST_F(VehicleItems, HostileTablesLoadOrFailCleanly)
{
    // A name of 1048576 characters, used for the type and for the unit.
    std::string huge(1 << 20, 'n');
    EXPECT_EQ(load(huge + " { unit " + huge + " { 1 1 } }"), "");
    EXPECT_NE(findVehicleItem(huge), nullptr);

    std::string many = "t {";
    for (int i = 0; i < 100000; ++i)
        many += " unit u" + std::to_string(i) + " { 1 1 }";
    EXPECT_EQ(load(many + " }"), "");
    EXPECT_EQ(findVehicleItem("t")->units.size(), 100000u);

    // The ends of the ranges load; beyond them the values are refused.
    EXPECT_NE(load("r { unit a { 1e38 1e38 } }").find("out of range"), std::string::npos);
    // 1e38 above still fits a float and is refused by the range check, while 1e9 is accepted. The
    // radius of 1e-30 is the delicate one: its square is too small for a float and becomes 0, and
    // the falloff must still not turn into NaN.
    EXPECT_EQ(load("r { unit a { 1e9 1e9 detonation 1e9 0 1e5 } unit b { 1 1 detonation 1 0 1e-30 } }"), "");
    EXPECT_FALSE(std::isnan(unit("r", "a").detonationFalloff));
    EXPECT_FALSE(std::isnan(unit("r", "b").detonationFalloff));

    for (const char* truncated : {"t", "t {", "t { unit", "t { unit u {", "t { unit u { 1 1", "t { tight",
                                  "setScoreOType", "t { unit u { 1 1 detonation 1"}) {
        SCOPED_TRACE(truncated);
        const std::string error = load(truncated);
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

TEST_F(VehicleItems, TheFileLoadsAndErrorsNameIt)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    // The directory is mounted but still empty, so the missing file itself must raise an error.
    EXPECT_THROW(loadVehicleItems(), std::exception);
    dir.write("Scenario/vehicles.txt", "t { unit u { 1 1 } }\nbroken { unit u { 1 x } }\n");
    // The file has changed on disk since the last attempt, so the caches are emptied to have it
    // read anew. The same holds before the second load below.
    Brak::clearResourceCaches();
    try {
        loadVehicleItems();
        FAIL() << "no error";
    } catch (const CStructuredDataText::exception& e) {
        const std::string what = e.what();
        // In the second line the x stands in column 21, so the error names column 22. The first
        // line is sound, which shows that lines are counted through the file. The search starts at
        // the file name and leaves the path before it open.
        EXPECT_NE(what.find("vehicles.txt\", line 2, column 22 - Float expected"), std::string::npos) << what;
    }
    dir.write("Scenario/vehicles.txt", "t { unit u { 1 1 } }\n");
    Brak::clearResourceCaches();
    // The failed load may have left the sound type t behind. Clearing makes the count of 1 the
    // work of the next load alone.
    clearVehicleTable();
    loadVehicleItems();
    EXPECT_EQ(vehicleItemCount(), 1u);
}

TEST_F(VehicleItems, TheDemoTableLoads)
{
    testsupport::TempDir dir;
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/vehicles.txt", std::ios::binary);
    ASSERT_TRUE(in);
    // The bytes are copied unchanged into a temporary directory, under the path the loader asks
    // for.
    dir.write("Scenario/vehicles.txt", std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    loadVehicleItems();
    // These two stop the test when a type is missing, since the lines below use the pointers
    // unchecked.
    ASSERT_NE(findVehicleItem("train"), nullptr);
    ASSERT_NE(findVehicleItem("column"), nullptr);
    EXPECT_TRUE(findVehicleItem("train")->tight);
    EXPECT_FALSE(findVehicleItem("column")->tight);
    // Every unit scores as an object when destroyed: the category stands
    // inside each type, where the units take it.
    for (const char* type : {"train", "column"})
        for (const auto& [name, item] : findVehicleItem(type)->units)
            EXPECT_EQ(item->scoreType, 3) << type << "/" << name;
    EXPECT_EQ(unit("train", "loco").detonationDamage, 20.0f);
    EXPECT_EQ(unit("train", "loco").detonationRadius, 30.0f);
    EXPECT_TRUE(unit("train", "loco").targetable);
    EXPECT_EQ(findVehicleItem("train")->units.size(), 3u);
    EXPECT_TRUE(unit("column", "flaktruck").targetable);
    EXPECT_FALSE(unit("column", "truck1").targetable);
}

} // namespace
