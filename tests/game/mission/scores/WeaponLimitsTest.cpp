// The weapon limits table: records with -1 for missing keys, key order,
// replacement by a later block, errors, and lookups that add nothing.
#include "ScoresFixture.h"

#include "game/mission/scores/WeaponLimits.h"
#include "support/ErrorMessage.h"

#include <optional>
#include <stdexcept>

namespace {

using namespace Scores;
using scorestest::ScoresFiles;

// Runs the loader over text in memory and returns the message of the error it raises. A load
// without error gives an empty string, which is what the check of "" near the end relies on.
std::string loadLimits(const std::string& text)
{
    return testsupport::readError(text, [](CStructuredDataText& reader) { loadWeaponLimits(reader); });
}

class WeaponLimits : public ScoresFiles {
protected:
    void TearDown() override
    {
        // The table outlives a single test, so it is emptied here to keep one test's records out
        // of the next.
        clearWeaponLimits();
        ScoresFiles::TearDown();
    }
};

TEST_F(WeaponLimits, RecordsAndLookups)
{
    loadWeaponLimits("limits.txt");
    EXPECT_EQ(weaponLimitsCount(), 3u);
    const struct {
        const char* name;
        // nullopt means no record under that name, which differs from a record whose keys are all
        // missing and read as -1, as for "empty".
        std::optional<CWeaponLimits> limits;
    } cases[] = {
        {"empty", CWeaponLimits{-1, -1, -1, -1}},
        {"capped", CWeaponLimits{-1, 4, 8, 1}},
        {"later", CWeaponLimits{-1, -1, -1, 2}}, // the later block replaced the earlier
        {"Capped", CWeaponLimits{-1, 4, 8, 1}},  // names without regard to case
        {"LATER", CWeaponLimits{-1, -1, -1, 2}},
        {"absent", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findWeaponLimits(c.name), c.limits) << c.name;
    // Had the lookup of "absent" inserted a record, the count would now be 4.
    EXPECT_EQ(weaponLimitsCount(), 3u);

    // A new load starts from an empty table.
    loadWeaponLimits("scenario/missions/weaponLimits.txt");
    EXPECT_EQ(weaponLimitsCount(), 1u);
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(findWeaponLimits("demo1"), (CWeaponLimits{-1, 4, 8, -1}));
}

TEST_F(WeaponLimits, ErrorsNameFileLineAndColumn)
{
    try {
        loadWeaponLimits("limits_key_order.txt");
        FAIL() << "no error";
    } catch (const CStructuredDataText::exception& e) {
        EXPECT_EQ(std::string(e.what()), "File \"" + scorestest::fixtureDir +
                                             "/limits_key_order.txt\", line 1, column 24 - "
                                             "Attempt to leave section before all data is read");
    }
    EXPECT_THROW(loadWeaponLimits("no_such_limits.txt"), std::runtime_error);

    // The column is the one just after the offending word: in "a bombs 4", "bombs" fills columns 3
    // to 7, so the error names column 8. With torpedoes first, the later bombs key stays unread
    // and closing the section fails.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"a bombs 4", "line 1, column 8 - Section is expected"},
        {"a { bombs { } }", "Opening section while data is expected"},
        {"a { bombs many }", "Integer expected"},
        {"a { torpedoes 1 bombs 2 }", "Attempt to leave section before all data is read"},
        {"a { bombs 1", "Unmatched {"},
        {"a { } }", "Unmatched }"},
    };
    for (const auto& c : cases) {
        const std::string error = loadLimits(c.text);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
    }
    EXPECT_EQ(loadLimits(""), "");
    EXPECT_EQ(weaponLimitsCount(), 0u);
}

} // namespace
