// The aircraft tests' tables: texts read from memory or from a mounted
// game folder as "Scenario/aircrafts.txt", and the fixture files. The
// score-type lookup knows "fighter" (1) and "bomber" (2). The table is
// emptied after each test.
#pragma once

#include "support/TempDir.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/base/ScoreTypes.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace aircrafttest {

inline int scoreTypes(const std::string& category)
{
    if (category == "fighter")
        return 1;
    if (category == "bomber")
        return 2;
    return 0;
}

inline std::string fixtureText(const char* name)
{
    std::ifstream in(std::string(BRAK_TEST_DATA_DIR) + "/game/objects/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One entry's keys, in order, for tables built in tests.
inline std::string entryKeys(const std::string& hardpoints = "sightCnt 0", const std::string& tail = "")
{
    return "enginePower 1 practAltitude 2 cruisVel 360 maxVel 400 mass 5 " + hardpoints +
           " engSound e armo 0 { rocketCnt 1 bombCnt 2 torpedoCnt 3 } " + tail;
}

// Loads text from memory; the error's message, or "".
inline std::string loadText(const std::string& text)
{
    return testsupport::readError<std::exception>(
        text, [](CStructuredDataText& reader) { loadAircraftParametersFrom(reader); });
}

class AircraftTableFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearAircraftParameters();
        setScoreTypeLookup(&scoreTypes);
    }
    void TearDown() override
    {
        clearAircraftParameters();
        setScoreTypeLookup(nullptr);
        Brak::shutdownResourceSystem();
    }
    // Loads bytes as the game folder's "Scenario/aircrafts.txt"; the
    // error's message, or "".
    std::string loadFile(const std::string& bytes)
    {
        dir.write("Scenario/aircrafts.txt", bytes);
        if (!mounted)
            mounted = Brak::mountResourceComponent(dir.path().string().c_str());
        Brak::uncacheResourceFile("Scenario/aircrafts.txt");
        try {
            loadAircraftParameters();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    testsupport::TempDir dir;
    bool mounted = false;
};

} // namespace aircrafttest
