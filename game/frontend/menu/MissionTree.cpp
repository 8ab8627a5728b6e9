/*
 * Reads the mission tree and the missions' texts through a token reader and checks the one against
 * the other. loadMissionTree opens the file and passes a reader to readMissionTree, which fills
 * the groups, their index and the line each name stands on. loadMissionTexts has to run on a tree
 * already read, because checkMissionTexts walks the recorded lines to learn which missions need a
 * section.
 */
#include "game/frontend/menu/MissionTree.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/CampaignPages.h"

#include <stdexcept>

CMissionTree& getMissionTree()
{
    static CMissionTree tree;
    return tree;
}

void readMissionTree(CMissionTree& tree, CStructuredDataText& reader)
{
    tree.missionGroups.clear();
    tree.missionGroupIndex.clear();
    tree.missionGroupNames.clear();
    tree.lines.clear();
    tree.fileName = reader.getFileName();
    while (!reader.atSectionEnd()) {
        // Taken before readString moves on, so the line is the name's own. emplace keeps the first
        // line of a name met again.
        tree.lines.emplace(reader.getToken(), reader.getLine());
        std::string name = reader.readString();
        reader.enterSection();
        if (tree.missionGroupNames.empty())
            tree.firstMissionGroup = name;
        // For groups A, B, A the second A fails to insert: the indices stay 0 and 1, and the names
        // stay two.
        if (tree.missionGroupIndex.emplace(name, int(tree.missionGroupNames.size())).second)
            tree.missionGroupNames.push_back(name);
        // Creates the list even for a group without entries, and returns the existing one for a
        // repeated group, so later entries are appended.
        auto& entries = tree.missionGroups[name];
        while (!reader.atSectionEnd()) {
            CMissionTreeEntry entry;
            reader.readInt(entry.minScore);
            tree.lines.emplace(reader.getToken(), reader.getLine());
            reader.readStringInto(entry.name);
            entries.push_back(std::move(entry));
        }
        reader.leaveSection();
    }
}

void loadMissionTree(CMissionTree& tree)
{
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "scenario/missions/missionTree.txt", nullptr);
    CStructuredDataText reader(file.get());
    readMissionTree(tree, reader);
    if (tree.missionGroupNames.empty())
        reader.fail("The mission tree holds no mission");
}

void checkMissionTexts(const CMissionTree& tree, const CLocaleStrings& texts)
{
    const auto& sections = texts.getChildren();
    // The map is sorted by name, so with several faults the first by name is reported, not the
    // first in the file.
    for (const auto& [name, line] : tree.lines) {
        if (!sections.count(name))
            throw std::runtime_error(formatString("File \"%s\", line %u - Mission \"%s\" has no texts in \"%s\"",
                                                  tree.fileName.c_str(), line, quotedToken(name).c_str(),
                                                  texts.getFileName().c_str()));
        // Each read as the page that shows it reads it, with its error.
        for (const EMissionText text : allMissionTexts)
            missionText(texts, name, text);
    }
    for (const EMissionText text : noMissionFlownTexts)
        missionText(texts, noMissionFlownSection, text);
}

void loadMissionTexts(const CMissionTree& tree, CLocaleStrings& texts)
{
    texts.clear();
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "Locale/Missions2.txt", nullptr);
    CStructuredDataText reader(file.get());
    texts.load(reader);
    checkMissionTexts(tree, texts);
}
