/*
 * Reads the data files needed at start-up and by the menu, and turns them into tables, texts and
 * pictures. readProgramFiles comes first, as it loads the string table that getLocalizedString
 * draws on in readMenuFiles. readMenuFiles fills the mission tree before anything that walks it,
 * down to the pictures of each mission group. Errors are mostly left to travel up as exceptions;
 * two are caught to add what the player or data author needs to find the cause.
 */
#include "game/frontend/menu/MissionFiles.h"

#include "engine/core/files/DiskNames.h"
#include "engine/core/files/MappedMemory.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "game/frontend/menu/CraftLists.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/mission/scores/ScoresDescription.h"
#include "game/mission/scores/WeaponLimits.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "game/objects/ground/VehicleItems.h"
#include "game/objects/weapons/EquipmentTable.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

// The tree is loaded first because the texts and the craft lists are both gone through by its
// missions, and the list check is also given those texts.
void readMissionFiles(CMissionTree& tree, CLocaleStrings& aircraftNames, CLocaleStrings& missionTexts)
{
    loadMissionTree(tree);
    loadLocaleFile(aircraftNames, "Locale/Assets.txt");
    // Every mission of the tree can be picked: its texts and its aircraft list.
    loadMissionTexts(tree, missionTexts);
    checkMissionCraftLists(tree, missionTexts);
    // The aircraft page reads a list when it opens: every list is read now.
    checkAvailableCrafts(&aircraftNames);
}

// The settings are handled before the strings, so the charset has been handed on by the time any
// localized text is read. An empty useCharset is allowed; the charset is then read and dropped.
CProgramFiles readProgramFiles(const std::string& gameFolder,
                               const std::function<void(const std::string&)>& useCharset)
{
    CProgramFiles program;
    {
        Brak::CRefPtr<JMappedMemory> file;
        try {
            Brak::openResourceFile(file, "locale/settings.txt", nullptr);
        } catch (const std::runtime_error& e) {
            // Usually a missing first package, not a missing file: name it.
            if (Brak::diskNames::resolve(gameFolder, "data0000.bpk", Brak::diskNames::Kind::file))
                throw;
            // The error-code form of absolute does not throw, so a path that cannot be resolved
            // falls back to the folder as given and does not hide the real error.
            std::error_code error;
            std::string folder = std::filesystem::absolute(gameFolder, error).lexically_normal().string();
            if (error)
                folder = gameFolder;
            // The size test keeps a lone "/" whole, while "/games/x/" becomes "/games/x".
            if (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            throw std::runtime_error(
                formatString("%s: the game folder \"%s\" has no package \"data0000.bpk\"", e.what(), folder.c_str()));
        }
        CStructuredDataText reader(file.get());
        std::string charset;
        reader.readOptionalString("charset", charset);
        if (useCharset)
            useCharset(charset);
    }
    loadLocaleFile(getLocaleStrings(), "locale/strings.txt");
    // Both texts come from the table loaded just above and would not be found before it.
    program.loadingText = getLocalizedString("loadingText");
    program.appTitle = getLocalizedString("AppTitle");
    Brak::readLoadingScreen("ui/intro", "splash.txt");
    return program;
}

// The built-in name stands when "Locale/video.txt" does not exist; with the file there, its
// "filename" entry can replace it.
std::string readIntroVideoName()
{
    std::string name = "video/intro.wmv";
    if (Brak::resourceFileExists("Locale/video.txt", nullptr)) {
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, "Locale/video.txt", nullptr);
        CStructuredDataText reader(file.get());
        reader.readOptionalString("filename", name);
    }
    return name;
}

// The functions are listed by position, in the order of the fields of CStartTables, so a change
// there has to be made here too.
CStartTables gameStartTables()
{
    return {&Scores::loadScoresDescription, &loadEquipment, &loadAircraftParameters, &loadVehicleItems,
            &loadObjectDescriptions, &Scores::loadWeaponLimits};
}

// Taking the loaders as a parameter lets the sequence run with other functions than the game's.
// Two of them are handed an open reader; the other four take nothing and find their own data.
void loadStartTables(const CStartTables& loaders)
{
    const auto withReader = [](const std::string& name, void (*load)(CStructuredDataText&)) {
        // The file and its reader live until load returns, so a loader must not keep the reader.
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, nullptr);
        CStructuredDataText reader(file.get());
        load(reader);
    };
    withReader(Scores::scoresDescriptionFile, loaders.scoresDescription);
    loaders.equipment();
    loaders.aircraft();
    loaders.vehicles();
    loaders.objects();
    withReader(Scores::weaponLimitsFile, loaders.weaponLimits);
}

// The order carries data: readMissionFiles fills the tree used for the pictures and the asset
// strings that loadGalleryModels needs.
void readMenuFiles(CMissionTree& tree, CMenuFiles& files)
{
    readMissionFiles(tree, files.assetStrings, files.missionStrings);
    loadLocaleFile(files.galleryStrings, "Locale/Gallery.txt");
    files.difficultyNames = {getLocalizedString("Easy"), getLocalizedString("Normal"), getLocalizedString("Hard")};
    files.galleryModels = loadGalleryModels(files.assetStrings);
    files.controlNames = readControlNames();
    // Each set is stored at its enum value, so pictures must have room for every value in
    // allMissionPictures.
    for (const EMissionPicture which : allMissionPictures)
        files.pictures[std::size_t(which)] = readMissionPictures(tree, which);
}

// The names are told apart by position alone, so the file's order is the order of the result. An
// empty file gives an empty list.
std::vector<std::string> readControlNames()
{
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "Locale/Controls.txt", nullptr);
    CStructuredDataText reader(file.get());
    std::vector<std::string> names;
    while (!reader.atSectionEnd()) {
        // A nested section is refused both before and after stepping to the next token, so
        // readString is never asked to read one.
        if (reader.atSectionStart())
            reader.fail("Opening section while data is expected");
        reader.nextToken();
        if (reader.atSectionStart())
            reader.fail("Opening section while data is expected");
        names.push_back(reader.readString());
    }
    return names;
}

// For group "m01" the names are "s_shots/m01.psd" for campaign, "s_shots/m01b.psd" for missions
// and "maps/m01.psd" for briefing, all under "ui/startmenu". The briefing case leaves the switch
// for the last return, so any other value ends there too.
std::string missionPictureName(const std::string& group, EMissionPicture which)
{
    switch (which) {
    case EMissionPicture::campaign:
        return "ui/startmenu/s_shots/" + group + ".psd";
    case EMissionPicture::missions:
        return "ui/startmenu/s_shots/" + group + "b.psd";
    case EMissionPicture::briefing:
        break;
    }
    return "ui/startmenu/maps/" + group + ".psd";
}

std::vector<Brak::CRefPtr<Brak::JScene>> readMissionPictures(const CMissionTree& tree, EMissionPicture which)
{
    std::vector<Brak::CRefPtr<Brak::JScene>> pictures;
    for (const std::string& group : tree.missionGroupNames) {
        std::string name = missionPictureName(group, which);
        // Falls back to the first mission's picture of the same kind. Each group that needs it
        // loads its own copy.
        if (!Brak::resourceFileExists(name, nullptr))
            name = missionPictureName(tree.firstMissionGroup, which);
        Brak::CRefPtr<JMappedMemory> file;
        try {
            Brak::openResourceFile(file, name, nullptr);
        } catch (const std::runtime_error& e) {
            // Neither the mission's picture nor the first mission's: name
            // the tree's line that asks for it.
            const auto line = tree.lines.find(group);
            throw std::runtime_error(std::string(e.what()) +
                                     formatString(" (the picture of mission \"%s\" of \"%s\", line %u)", group.c_str(),
                                                  tree.fileName.c_str(),
                                                  line == tree.lines.end() ? 0u : line->second));
        }
        Brak::CRefPtr<Brak::JScene> scene;
        Brak::loadLayeredImage(scene, file);
        pictures.push_back(scene);
    }
    return pictures;
}
