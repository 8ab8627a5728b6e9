#include "game/frontend/menu/MissionTree.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"

std::map<std::string, std::vector<CMissionTreeEntry>> missionGroups;
std::unordered_map<std::string, int> missionGroupIndex;
std::vector<std::string> missionGroupNames;
std::string firstMissionGroup;

void readMissionTree(CStructuredDataText& reader)
{
    missionGroups.clear();
    missionGroupIndex.clear();
    missionGroupNames.clear();
    while (reader.getState() != 0) {
        std::string name = reader.readString();
        reader.enterSection();
        if (missionGroupNames.empty())
            firstMissionGroup = name;
        if (missionGroupIndex.emplace(name, int(missionGroupNames.size())).second)
            missionGroupNames.push_back(name);
        auto& entries = missionGroups[name];
        while (reader.getState() != 0) {
            CMissionTreeEntry entry;
            reader.readInt(entry.minScore);
            reader.readStringInto(entry.name);
            entries.push_back(std::move(entry));
        }
        reader.leaveSection();
    }
}

void loadMissionTree()
{
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "scenario/missions/missionTree.txt", nullptr);
    CStructuredDataText reader(file.get());
    readMissionTree(reader);
}

void resetMissionTree()
{
    missionGroups.clear();
    missionGroupIndex.clear();
    missionGroupNames.clear();
    firstMissionGroup.clear();
}
