// A mounted scratch game folder for sound table tests: the table text and
// wave files are written into it, and the table and tuning values start
// empty and are put back afterwards.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/sound/Tuning.h"

#include "support/TempDir.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <string>

class SoundTableFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSoundTable();
        tuningTables().tuningStrings.clear();
        tuningTables().tuningFloats.clear();
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        resetSoundTable();
        tuningTables().tuningStrings.clear();
        tuningTables().tuningFloats.clear();
        Brak::shutdownResourceSystem();
    }

    // Writes the table and reads it over an emptied table.
    void load(const std::string& text)
    {
        dir.write("sounds/sounds.txt", text);
        Brak::clearOpenResourceFiles();
        resetSoundTable();
        loadSoundTable();
    }

    // A 22050 Hz mono 16-bit tone of 0.1 s (rate changes it).
    void writeWave(const std::string& relative, unsigned rate = 22050, unsigned channels = 1)
    {
        dir.write(relative, testsupport::toneWave(channels, 16, rate, 441, rate / 10));
    }

    testsupport::TempDir dir;
};
