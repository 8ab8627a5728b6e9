// A scratch "Storage" mounted as the only component of the file system,
// named to the storage writer, with the demo's pilot texts in the string
// table and the program's pilots, mission tree and settings fresh in each
// test.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PilotSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace frontendtest {

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string golden(const std::string& name)
{
    const std::string text = readFile(std::string(BRAK_TEST_DATA_DIR) + "/game/frontend/player_files/" + name);
    EXPECT_FALSE(text.empty()) << name;
    return text;
}

class PlayerStorage : public testing::Test {
protected:
    void SetUp() override
    {
        Brak::shutdownResourceSystem();
        Brak::mountResourceComponent(dir.path().string().c_str());
        Brak::setStorageFolder(dir.path().string());
        CLocaleStrings& strings = getLocaleStrings();
        strings.clear();
        CStructuredDataText reader;
        reader.initFromText("ranger \"Ranger\" defaultCampaign \"Campaign\"");
        strings.load(reader);
        roster = {};
        tree = {};
        getMenuSoundHooks() = defaultMenuSoundHooks();
        getMenuSoundHooks().resetSoundDevice = nullptr;
        getGameSettings() = {};
        Brak::setStorageReporter([this](const std::string& message) { reports.push_back(message); });
    }
    void TearDown() override
    {
        Brak::setStorageReporter(nullptr);
        Brak::setStorageWriteFailpoint(nullptr);
        Brak::setStorageFolder("Storage");
        Brak::shutdownResourceSystem();
        getLocaleStrings().clear();
        roster = {};
        getMenuSoundHooks() = defaultMenuSoundHooks();
    }

    std::string stored(const std::string& name) const { return readFile(dir.path() / name); }
    void store(const std::string& name, const std::string& bytes) const { dir.write(name, bytes); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir.path() / name); }

    testsupport::TempDir dir;
    // The program's pilots and mission tree.
    CPilotRoster& roster = getPilotRoster();
    CMissionTree& tree = getMissionTree();
    // What the player was told of damaged or unsaved files.
    std::vector<std::string> reports;
};

} // namespace frontendtest
