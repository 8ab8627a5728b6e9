#include "game/frontend/menu/MissionTree.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"

#include <stdexcept>

std::map<std::string, std::vector<CMissionTreeEntry>> missionGroups;
std::unordered_map<std::string, int> missionGroupIndex;
std::vector<std::string> missionGroupNames;
std::string firstMissionGroup;
std::string missionTreeFileName;
std::map<std::string, unsigned> missionTreeLines;

void readMissionTree(CStructuredDataText& reader)
{
    missionGroups.clear();
    missionGroupIndex.clear();
    missionGroupNames.clear();
    missionTreeLines.clear();
    missionTreeFileName = reader.getFileName();
    while (reader.getState() != 0) {
        missionTreeLines.emplace(reader.getToken(), reader.getLine());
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
            missionTreeLines.emplace(reader.getToken(), reader.getLine());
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
    if (missionGroupNames.empty())
        reader.fail("The mission tree holds no mission");
}

void checkMissionTexts(const CLocaleStrings& texts)
{
    const auto& sections = texts.getChildren();
    for (const auto& [name, line] : missionTreeLines)
        if (!sections.count(name))
            throw std::runtime_error(formatString("File \"%s\", line %u - Mission \"%s\" has no texts in \"%s\"",
                                                  missionTreeFileName.c_str(), line, name.c_str(),
                                                  texts.getFileName().c_str()));
}

void resetMissionTree()
{
    missionGroups.clear();
    missionGroupIndex.clear();
    missionGroupNames.clear();
    firstMissionGroup.clear();
    missionTreeFileName.clear();
    missionTreeLines.clear();
}
