// Shared by the scoring tests: the fixture texts and the demo tables
// mounted as the file system, and loading a description from a string.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/scores/ScoresDescription.h"
#include "game/objects/base/ScoreTypes.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace scorestest {

inline const std::string fixtureDir = std::string(BRAK_TEST_DATA_DIR) + "/game/mission/scores";

// Reads a description from text; the error's text, or "".
inline std::string loadDescription(const std::string& text)
{
    return testsupport::readError(text, [](CStructuredDataText& reader) { Scores::loadScoresDescription(reader); });
}

// The fixture texts, then the demo game's tables, as the file system.
class ScoresFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        Brak::shutdownResourceSystem();
        ASSERT_TRUE(Brak::mountResourceComponent(fixtureDir.c_str()));
        ASSERT_TRUE(Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR));
    }
    void TearDown() override
    {
        Scores::clearMissionScoreTable();
        Scores::selectScoreSettings("");
        setScoreTypeLookup(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
};

} // namespace scorestest
