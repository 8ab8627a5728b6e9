// A mounted scratch game folder for the maneuver table: the file is written
// into it, and the table and the maneuver parameters start empty and are
// put back afterwards.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "game/objects/base/RunMemory.h"
#include "game/objects/pilots/AutoPilot.h"
#include "game/objects/pilots/Maneuvers.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

class ManeuverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        unloadManeuvers();
        runMemory() = {};
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        unloadManeuvers();
        runMemory() = {};
        Brak::shutdownResourceSystem();
    }

    // Writes the file and loads it.
    void load(const std::string& text)
    {
        dir.write("Scenario/maneuvers.txt", text);
        Brak::clearOpenResourceFiles();
        loadManeuvers();
    }

    // The message of the load's error, or "" when it loads.
    std::string loadError(const std::string& text)
    {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    testsupport::TempDir dir;
};
