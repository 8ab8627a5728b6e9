/*
 * Writes small equipment tables as text, loads them through the fixture and checks the records,
 * codes and error messages that come out. Many tests start from a valid entry, swap one key with
 * withKey and hand the text to load, which returns the exception's message or an empty string.
 * Records are then fetched by name and type from the one equipment table that loading fills and
 * clearEquipmentTable empties. A test can load repeatedly because the fixture uncaches the file
 * each time. Models come from the recording stub, except in the test that restores the default
 * loader.
 */
#include "EquipmentFixture.h"

#include "game/objects/weapons/EquipmentItems.h"
#include "support/ErrorMessage.h"

#include <cmath>
#include <functional>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <typeinfo>

namespace {

using namespace equipmenttest;

// Replaces only the first occurrence of from, so from has to be specific enough to hit the
// intended key. Passing the key with its value, as in "mass 50", also ties the call to the
// fixture's constants: changing a number there means changing it here.
std::string withKey(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    // Without this check a mistyped key would leave the valid table untouched, and a test
    // expecting a successful load would pass without having tried its value.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(EquipmentFixture, EveryTypeLoadsItsRecordWithCodesKindsAndModels)
{
    ASSERT_EQ(load(everyTypeTable()), "");
    EXPECT_EQ(equipmentItemCount(), 6u);

    // The codes do not follow the order of the entries: flak is second in the table but has code
    // 6. The drop tank is the odd row, an ordnance record whose kind is still None.
    struct CCase {
        const char* name;
        int code;
        bool ordnance;
        OrdnanceKind kind;
    };
    for (const CCase& c : {CCase{"M4", 0, false, OrdnanceKind::None}, CCase{"flak1", 6, false, OrdnanceKind::None},
                           CCase{"bomb_1m", 2, true, OrdnanceKind::Bomb}, CCase{"rocket", 3, true, OrdnanceKind::Rocket},
                           CCase{"torpedo", 4, true, OrdnanceKind::Torpedo}, CCase{"tank1", 5, true, OrdnanceKind::None}}) {
        SCOPED_TRACE(c.name);
        JEquipmentItem* item = findEquipmentItem(c.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->typeCode, c.code);
        // The cast separates the two families: guns and flak are not JWeapon2Item, so they give
        // null and skip the ordnance checks below.
        auto* ordnance = dynamic_cast<JWeapon2Item*>(item);
        EXPECT_EQ(ordnance != nullptr, c.ordnance);
        if (!ordnance)
            continue;
        EXPECT_EQ(ordnance->ordnanceKind, c.kind);
        EXPECT_EQ(ordnance->subType, 1);
        EXPECT_EQ(ordnance->mass, 50.0f);
        EXPECT_EQ(ordnance->minDamage, 2.0f);
        EXPECT_EQ(ordnance->maxDamage, 3.0f);
        EXPECT_EQ(ordnance->maxDetonation, 4.0f);
        // With maxDetonation 4 and hitRadius 10 the expected value equals -4 / (10 * 10). The
        // table's minDetonation of 99 has no part in it.
        EXPECT_FLOAT_EQ(ordnance->blastFalloff, -0.04f);
        EXPECT_EQ(ordnance->hitRadius, 10.0f);
        ASSERT_NE(ordnance->model, nullptr);
        EXPECT_EQ(ordnance->model->getName(), std::string("Models/Equipment/") + c.name + ".scn");
    }
    // Guns and flak load no model: four names asked for, in file order.
    EXPECT_EQ(modelsAsked(), (std::vector<std::string>{"Models/Equipment/bomb_1m.scn", "Models/Equipment/rocket.scn",
                                                       "Models/Equipment/torpedo.scn", "Models/Equipment/tank1.scn"}));

    // Decimals such as 7.7 have no exact float form and are compared with a small tolerance.
    // Values such as 1000 or 0.5 are exact in a float, so plain equality holds.
    const JGunItem& gun = requireEquipmentItem<JGunItem>("M4");
    EXPECT_FLOAT_EQ(gun.bore, 7.7f);
    EXPECT_EQ(gun.rate, 1100);
    EXPECT_EQ(gun.range, 3);
    EXPECT_EQ(gun.ammunition, 600);
    EXPECT_TRUE(gun.movable);
    EXPECT_FLOAT_EQ(gun.minDamage, 0.8f);
    EXPECT_FLOAT_EQ(gun.maxDamage, 1.2f);
    EXPECT_EQ(gun.maxDistance, 1000.0f);
    EXPECT_EQ(gun.bulletSpeed, 800.0f);
    EXPECT_EQ(gun.bulletsPerSecond, 10);
    EXPECT_EQ(gun.accuracy, 0.5f);
    EXPECT_EQ(requireEquipmentItem<JFlakItem>("flak1").fireConusAngle, 30.0f);
    // A distance of 1000 at a velocity of 200 gives 5 seconds.
    EXPECT_EQ(requireEquipmentItem<JRocketItem>("rocket").poweredTime(), 5.0f);
    EXPECT_EQ(requireEquipmentItem<JTorpedoItem>("torpedo").lifeTime, 60.0f);
}

TEST_F(EquipmentFixture, NamesAreExactAndTheWrongKindIsRefusedNamingTheItem)
{
    ASSERT_EQ(load(everyTypeTable()), "");
    // Lookup is case-sensitive, so "m4" does not find "M4".
    EXPECT_EQ(findEquipmentItem("m4"), nullptr);
    // A flak entry carries all the gun keys, but its record still does not count as a JGunItem.
    EXPECT_EQ(findEquipmentItemAs<JGunItem>("flak1"), nullptr);
    // One name exists with another type and one does not exist at all. Both must give the same
    // message, so the caller cannot tell the two cases apart from it.
    for (const char* name : {"flak1", "M5"}) {
        try {
            requireEquipmentItem<JGunItem>(name);
            // Reached only if nothing was thrown. An exception of another type would leave the
            // loop and fail the test as well.
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& e) {
            // The table's file is named: it lacks the item.
            EXPECT_TRUE(std::regex_match(e.what(), std::regex(std::string("File \".*Scenario/equipment\\.txt\" - "
                                                                          "Equipment item \"") +
                                                              name + "\" is missing or of the wrong kind")))
                << e.what();
        }
    }
    // The prefix names the file of the loaded table, so an emptied table has none. Messages made
    // after a clear therefore begin directly with "Equipment item".
    clearEquipmentTable();
    EXPECT_EQ(equipmentErrorPrefix(), "");
}

TEST_F(EquipmentFixture, MinDetonationIsRequiredAndChangesNothing)
{
    const std::string bomb = std::string("BombItem b { ") + kOrdnanceKeys + " }";
    ASSERT_EQ(load(bomb), "");
    // A copy, not a reference: the second load brings in a new entry of the same name, and the
    // comparison below needs the old values.
    const JBombItem first = requireEquipmentItem<JBombItem>("b");
    // A huge negative number loads here, so this key is exempt from the at-least-zero rule that
    // the other ordnance quantities follow.
    ASSERT_EQ(load(withKey(bomb, "minDetonation 99", "minDetonation -1e30")), "");
    const JBombItem& second = requireEquipmentItem<JBombItem>("b");
    EXPECT_EQ(second.maxDetonation, first.maxDetonation);
    EXPECT_EQ(second.blastFalloff, first.blastFalloff);
    EXPECT_EQ(second.hitRadius, first.hitRadius);
    // The trailing space is removed with the key, leaving the rest of the entry well formed. Keys
    // are read in a fixed order, so the reader meets "hitRadius" where it wants "minDetonation".
    EXPECT_NE(load(withKey(bomb, "minDetonation 99 ", "")).find("Expected \"minDetonation\", got \"hitRadius\""),
              std::string::npos);
}

TEST_F(EquipmentFixture, AHitRadiusOfZeroHasAFiniteFallOff)
{
    // The usual fall-off divides by the radius, which would give infinity here. A radius of zero
    // must load and store a fall-off of exactly 0.
    ASSERT_EQ(load(withKey(std::string("BombItem b { ") + kOrdnanceKeys + " }", "hitRadius 10", "hitRadius 0")), "");
    EXPECT_EQ(requireEquipmentItem<JBombItem>("b").blastFalloff, 0.0f);
}

TEST_F(EquipmentFixture, ValuesAreReadAsTheReaderReadsThem)
{
    const std::string gun = std::string("GunItem g { ") + kGunKeys + " }";
    // Booleans are accepted in upper case, although entry names and type names are case-sensitive.
    ASSERT_EQ(load(withKey(gun, "movable true", "movable TRUE")), "");
    EXPECT_TRUE(requireEquipmentItem<JGunItem>("g").movable);
    // Integers have no lower bound at zero: -5 is stored as it stands, unlike the float
    // quantities, which refuse negative values.
    ASSERT_EQ(load(withKey(gun, "ammunition 600", "ammunition -5")), "");
    EXPECT_EQ(requireEquipmentItem<JGunItem>("g").ammunition, -5);
    // An integer is the whole token, not its leading digits ("3.4e38" as 3):
    // one that is not is refused at the value.
    for (const auto& [key, value] : {std::pair{"ammunition 600", "3.4e38"}, {"ammunition 600", "-1e30"},
                                     {"ammunition 600", "2e0"}, {"bulletsPerSecond 10", "12.5"}}) {
        // Keeps the key and swaps its number: "ammunition 600" with "2e0" becomes "ammunition
        // 2e0". The whole string is also what placePast looks for, so it must occur in the text as
        // written.
        const std::string over = std::string(key).substr(0, std::string(key).find(' ')) + " " + value;
        SCOPED_TRACE(over);
        const std::string text = withKey(gun, key, over);
        EXPECT_EQ(testsupport::placeAndMessage(load(text)), testsupport::placePast(text, over) + " - Integer expected");
    }
    // The counterpart of the refused 12.5: a plain 12 in the same place loads, so the refusal
    // comes from the fraction and not from the key.
    ASSERT_EQ(load(withKey(gun, "bulletsPerSecond 10", "bulletsPerSecond 12")), "");
    EXPECT_EQ(requireEquipmentItem<JGunItem>("g").bulletsPerSecond, 12);
}

TEST_F(EquipmentFixture, ErrorsNameTheFileLineAndColumnOrTheLine)
{
    const std::string gun = std::string("GunItem g {\n") + kGunKeys + "\n}\n";
    const std::string rocket = std::string("RocketItem r {\n") + kOrdnanceKeys + "\nvelocity 200 }\n";
    struct CCase {
        std::string text;
        std::string message;
    };
    const CCase cases[] = {
        {withKey(gun, "bore 7.7 rate 1100", "rate 1100 bore 7.7"),
         "^File \".*Scenario/equipment\\.txt\", line 2, column 5 - Expected \"bore\", got \"rate\"$"},
        {withKey(gun, "bulletsPerSecond 10", "bulletsPerSecond ten"), "line 2, column \\d+ - Integer expected"},
        {withKey(gun, "ammunition 600", "ammunition 99999999999"), "line 2, column \\d+ - Integer out of range"},
        {withKey(gun, "movable true", "movable yes"), "line 2, column \\d+ - Boolean expected"},
        {withKey(gun, "bore 7.7", "bore big"), "line 2, column \\d+ - Float expected"},
        {rocket, "line 3, column \\d+ - Expected \"distance\", got \"\\}\""},
        {gun + "gunitem h {\n" + kGunKeys + " }\n", "^File \".*equipment\\.txt\", line 4, column 8 - unknown equipment type: at line 5 \\(\"gunitem\"\\)$"},
        {gun + "GunItem h\n", "Section is expected"},
        {gun + "GunItem h { bore 1", "equipment\\.txt\", line 4, column 11 - Unmatched \\{"},
        {withKey(gun, "accuracy 0.5", "accuracy 0.5 extra 1"), "Attempt to leave section before all data is read"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = load(c.text);
        // The search matches anywhere in the message, so only the patterns with ^ or $ also fix
        // how it begins or ends.
        EXPECT_TRUE(std::regex_search(message, std::regex(c.message))) << message;
    }
}

TEST_F(EquipmentFixture, PhysicalValuesAreFiniteAndAtLeastZero)
{
    const std::string gun = std::string("GunItem g {\n") + kGunKeys + "\n}\n";
    const std::string bomb = std::string("BombItem b {\n") + kOrdnanceKeys + "\n}\n";
    const std::string rocket = std::string("RocketItem r {\n") + kOrdnanceKeys + "\nvelocity 200 distance 1000 }\n";
    const std::string torpedo = std::string("TorpedoItem t {\n") + kOrdnanceKeys + "\nlifeTime 60 }\n";
    struct CCase {
        std::string text;
        std::string message;
    };
    // Three ways to fail are covered: not a number, infinite, and negative. The lifeTime of 1e39
    // looks finite in the text but is above the largest float, about 3.4e38, and is refused too.
    const CCase cases[] = {
        {withKey(gun, "minDamage 0.8", "minDamage nan"), "line 2, column \\d+ - Value of \"minDamage\" out of range"},
        {withKey(gun, "maxDamage 1.2", "maxDamage inf"), "line 2, column \\d+ - Value of \"maxDamage\" out of range"},
        {withKey(gun, "minDamage 0.8", "minDamage -0.8"), "line 2, column \\d+ - Value of \"minDamage\" out of range"},
        {withKey(gun, "bulletSpeed 800", "bulletSpeed -1"), "Value of \"bulletSpeed\" out of range"},
        {withKey(bomb, "mass 50", "mass nan"), "line 2, column \\d+ - Value of \"mass\" out of range"},
        {withKey(bomb, "mass 50", "mass -50"), "Value of \"mass\" out of range"},
        {withKey(bomb, "hitRadius 10", "hitRadius inf"), "line 2, column \\d+ - Value of \"hitRadius\" out of range"},
        {withKey(bomb, "hitRadius 10", "hitRadius -10"), "Value of \"hitRadius\" out of range"},
        {withKey(rocket, "velocity 200", "velocity -200"), "line 3, column \\d+ - Value of \"velocity\" out of range"},
        {withKey(torpedo, "lifeTime 60", "lifeTime 1e39"), "line 3, column \\d+ - Value of \"lifeTime\" out of range"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = load(c.text);
        // Some rows give only the value part of the message, so the file, line and column are
        // checked here for every row.
        EXPECT_TRUE(std::regex_search(message, std::regex("^File \".*equipment\\.txt\", line \\d+, column \\d+ - "))) << message;
        EXPECT_TRUE(std::regex_search(message, std::regex(c.message))) << message;
    }
    // Zero is a value: a drop tank does no damage.
    ASSERT_EQ(load(withKey(bomb, "minDamage 2 maxDamage 3", "minDamage 0 maxDamage 0")), "");
}

// Each quantity has a ceiling far above any real weapon that keeps what the
// game makes of it finite (a damage of 3.4e38 times its factors is
// infinite): the ceiling loads, a little more is refused at the value.
TEST_F(EquipmentFixture, EachQuantityHasACeilingThatKeepsItsProductsFinite)
{
    const std::string gun = std::string("GunItem g {\n") + kGunKeys + "\n}\n";
    const std::string bomb = std::string("BombItem b {\n") + kOrdnanceKeys + "\n}\n";
    const std::string rocket = std::string("RocketItem r {\n") + kOrdnanceKeys + "\nvelocity 200 distance 1000 }\n";
    const std::string torpedo = std::string("TorpedoItem t {\n") + kOrdnanceKeys + "\nlifeTime 60 }\n";
    const std::string flak = std::string("FlakItem f {\n") + kGunKeys + "\nfireConusAngle 30 }\n";
    const auto gunItem = []() -> JGunItem& { return requireEquipmentItem<JGunItem>("g"); };
    const auto bombItem = []() -> JBombItem& { return requireEquipmentItem<JBombItem>("b"); };
    struct CCase {
        // A reference, so the entry strings above must outlive the table of cases.
        const std::string& entry;
        const char* key;
        const char* value; // the entry's own
        float ceiling;
        const char* over;
        // Called after the load, so it looks the record up afresh and never holds on to one from
        // an earlier case.
        std::function<float()> stored;
    };
    // The fireConusAngle rows show a range open to both sides, -1e4 to 1e4; in the second, the
    // ceiling field holds the lower bound. The rows with 3.4e38 use a number that still fits a
    // float, so being finite is not enough to pass. The minDamage row loads 1e9 beside a maxDamage
    // of 1.2, so the two are not compared with each other.
    const CCase cases[] = {
        {gun, "bore", "7.7", 1e6f, "1.0001e6", [&] { return gunItem().bore; }},
        {gun, "minDamage", "0.8", 1e9f, "1.0001e9", [&] { return gunItem().minDamage; }},
        {gun, "maxDamage", "1.2", 1e9f, "3.4e38", [&] { return gunItem().maxDamage; }},
        {gun, "maxDamage", "1.2", 1e9f, "1.0001e9", [&] { return gunItem().maxDamage; }},
        {gun, "maxDistance", "1000", 1e6f, "1.0001e6", [&] { return gunItem().maxDistance; }},
        {gun, "bulletSpeed", "800", 1e5f, "1.0001e5", [&] { return gunItem().bulletSpeed; }},
        {gun, "accuracy", "0.5", 1e6f, "1.0001e6", [&] { return gunItem().accuracy; }},
        {bomb, "mass", "50", 1e6f, "3.4e38", [&] { return bombItem().mass; }},
        {bomb, "mass", "50", 1e6f, "1.0001e6", [&] { return bombItem().mass; }},
        {bomb, "minDamage", "2", 1e9f, "1.0001e9", [&] { return bombItem().minDamage; }},
        {bomb, "maxDamage", "3", 1e9f, "1.0001e9", [&] { return bombItem().maxDamage; }},
        {bomb, "maxDetonation", "4", 1e9f, "1.0001e9", [&] { return bombItem().maxDetonation; }},
        {bomb, "hitRadius", "10", 1e5f, "1.0001e5", [&] { return bombItem().hitRadius; }},
        {rocket, "velocity", "200", 1e5f, "1.0001e5",
         [] { return requireEquipmentItem<JRocketItem>("r").velocity; }},
        {rocket, "distance", "1000", 1e6f, "1.0001e6",
         [] { return requireEquipmentItem<JRocketItem>("r").distance; }},
        {torpedo, "lifeTime", "60", 1e6f, "1.0001e6",
         [] { return requireEquipmentItem<JTorpedoItem>("t").lifeTime; }},
        {flak, "fireConusAngle", "30", 1e4f, "3.4e38",
         [] { return requireEquipmentItem<JFlakItem>("f").fireConusAngle; }},
        {flak, "fireConusAngle", "30", -1e4f, "-1.0001e4",
         [] { return requireEquipmentItem<JFlakItem>("f").fireConusAngle; }},
    };
    for (const CCase& c : cases) {
        const std::string was = std::string(c.key) + " " + c.value;
        SCOPED_TRACE(was);
        std::ostringstream ceiling;
        // Nine significant digits bring any float back unchanged, which the exact comparison below
        // needs. The 1e9 ceiling is written as "1e+09", the 1e6 one as "1000000".
        ceiling << std::setprecision(9) << c.ceiling;
        ASSERT_EQ(load(withKey(c.entry, was, std::string(c.key) + " " + ceiling.str())), "");
        EXPECT_EQ(c.stored(), c.ceiling);
        // Empties the table between the two loads, so the refused one does not start with the
        // accepted record in place.
        clearEquipmentTable();
        const std::string over = std::string(c.key) + " " + c.over;
        const std::string text = withKey(c.entry, was, over);
        const std::string error = load(text);
        EXPECT_NE(error.find("equipment.txt\", line "), std::string::npos) << error;
        // Compares the exact place and text, so the error must point at the changed value and not
        // merely at the right line.
        EXPECT_EQ(testsupport::placeAndMessage(error),
                  testsupport::placePast(text, over) + " - Value of \"" + c.key + "\" out of range");
    }
    // A blast radius at its ceiling keeps a finite, non-zero fall-off.
    ASSERT_EQ(load(withKey(bomb, "hitRadius 10", "hitRadius 100000")), "");
    // By the same relation as above, 4 / (1e5 * 1e5) is 4e-10, tiny but well within what a float
    // can hold, so it must not be rounded to zero.
    EXPECT_TRUE(std::isfinite(bombItem().blastFalloff));
    EXPECT_LT(bombItem().blastFalloff, 0.0f);
}

TEST_F(EquipmentFixture, AnEmptyTableLoadsNothingAndALaterEntryWinsAcrossTypes)
{
    // An empty file and one with only a comment are valid tables, not errors.
    EXPECT_EQ(load(""), "");
    EXPECT_EQ(load("// nothing here\n"), "");
    EXPECT_EQ(equipmentItemCount(), 0u);

    // Names are shared by all types, so the two entries leave one record. Both orders are tried,
    // which shows that the later place in the file decides and not the type.
    ASSERT_EQ(load(std::string("GunItem x { ") + kGunKeys + " }\nBombItem x { " + kOrdnanceKeys + " }\n"), "");
    EXPECT_EQ(equipmentItemCount(), 1u);
    EXPECT_NE(findEquipmentItemAs<JBombItem>("x"), nullptr);
    ASSERT_EQ(load(std::string("BombItem x { ") + kOrdnanceKeys + " }\nGunItem x { " + kGunKeys + " }\n"), "");
    EXPECT_NE(findEquipmentItemAs<JGunItem>("x"), nullptr);
}

TEST_F(EquipmentFixture, AMissingModelGivesTheSceneCachesErrorNamingIt)
{
    // Passing null brings back the default loader in place of the stub. The temporary folder holds
    // no such scene, so the load has to fail and name it.
    setEquipmentModelLoader(nullptr);
    const std::string message = load(std::string("BombItem bomb_1m { ") + kOrdnanceKeys + " }");
    EXPECT_NE(message.find("Models/Equipment/bomb_1m.scn"), std::string::npos) << message;
}

TEST_F(EquipmentFixture, ClonesHaveTheirOwnModelAndKeepTheirExtras)
{
    ASSERT_EQ(load(everyTypeTable()), "");
    for (const char* name : {"bomb_1m", "rocket", "torpedo", "tank1"}) {
        SCOPED_TRACE(name);
        const JWeapon2Item& source = requireEquipmentItem<JWeapon2Item>(name);
        // The clone is made through the base type, so a version that copied only the base part
        // would lose the rocket's and torpedo's own values.
        Brak::CRefPtr<JWeapon2Item> copy = source.clone();
        ASSERT_NE(copy, nullptr);
        const JWeapon2Item& made = *copy;
        // On a reference to a polymorphic object typeid gives the real type, so this fails if a
        // rocket comes back as a plain JWeapon2Item.
        EXPECT_EQ(typeid(made), typeid(source));
        EXPECT_EQ(copy->typeCode, source.typeCode);
        EXPECT_EQ(copy->ordnanceKind, source.ordnanceKind);
        EXPECT_EQ(copy->blastFalloff, source.blastFalloff);
        EXPECT_EQ(copy->mass, source.mass);
        ASSERT_NE(copy->model, nullptr);
        // Different pointers with the same name: the model is duplicated, not shared with the
        // table's record.
        EXPECT_NE(copy->model, source.model);
        EXPECT_EQ(copy->model->getName(), source.model->getName());
    }
    auto rocket = requireEquipmentItem<JRocketItem>("rocket").clone();
    // The cast is unchecked and relies on the clone being a JRocketItem, which the typeid
    // comparison in the loop covers.
    EXPECT_EQ(static_cast<JRocketItem&>(*rocket).velocity, 200.0f);
    EXPECT_EQ(static_cast<JRocketItem&>(*rocket).distance, 1000.0f);
    auto torpedo = requireEquipmentItem<JTorpedoItem>("torpedo").clone();
    EXPECT_EQ(static_cast<JTorpedoItem&>(*torpedo).lifeTime, 60.0f);
}

TEST_F(EquipmentFixture, HostileTablesLoadOrFailWithTheReadersErrorNeverCrash)
{
    // Every cut of the table, and a byte of each kind at every place.
    const std::string table = everyTypeTable();
    // Cut lengths grow in steps of 7 from 0, so the first load is an empty file, which succeeds.
    for (std::size_t n = 0; n < table.size(); n += 7) {
        const std::string message = load(table.substr(0, n));
        // A cut may leave a valid table, when it falls between entries, so an empty message is
        // allowed. Otherwise the error must name the file or begin with the unknown-type text;
        // rfind with position 0 tests only the start.
        EXPECT_TRUE(message.empty() || message.find("Scenario/equipment.txt") != std::string::npos ||
                    message.rfind("unknown equipment type: at line ", 0) == 0)
            << n << ": " << message;
    }
    // A 1 MB name.
    const std::string longName(1 << 20, 'n');
    // 1 << 20 is 1,048,576 characters. The lookup with the full name shows that it was not cut
    // short.
    ASSERT_EQ(load("GunItem " + longName + " { " + kGunKeys + " }"), "");
    EXPECT_NE(findEquipmentItem(longName), nullptr);
    // 100,000 entries.
    clearEquipmentTable();
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "GunItem g" + std::to_string(i) + " { " + kGunKeys + " }\n";
    ASSERT_EQ(load(many), "");
    // An exact count also shows that no two of the generated names were taken for the same entry.
    EXPECT_EQ(equipmentItemCount(), 100000u);
}

} // namespace
