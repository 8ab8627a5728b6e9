/*
 * Reads the aircraft, gallery and campaign tables into lists of model paths, and the numbers and
 * text shown for each aircraft. The read functions work on a reader the caller supplies, while
 * most of the load functions open a table and hand it to them. Blocks are walked in one way
 * throughout: read the name, enter the section, take what is needed, skip to the end, leave. Lists
 * are appended to, so a caller wanting a fresh one clears it first. The check functions run the
 * same reading ahead of use, so that a fault in the data raises early.
 */
#include "game/frontend/menu/CraftLists.h"

#include "engine/core/files/ResourceName.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/ErrorLogLine.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/CampaignPages.h"
#include "game/frontend/menu/MissionTree.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

// Names match when neither sorts before the other, which keeps this test in step with lessNoCase.
bool sameNoCase(const std::string& a, const std::string& b)
{
    return !Brak::lessNoCase(a, b) && !Brak::lessNoCase(b, a);
}

// The whole part, saturated; NaN gives 0.
int truncateToInt(double v)
{
    // NaN is the one value unequal to itself. It and the two limits must be dealt with before the
    // cast, since converting a double that does not fit an int is undefined.
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    // The cast drops the fraction toward zero: 1.9 gives 1 and -1.9 gives -1.
    return int(v);
}

// Nearest integer, ties away from zero; out-of-range values saturate and
// NaN gives 0.
int roundToInt(double v) { return truncateToInt(std::round(v)); }

// The optional score type and the name of a table entry.
std::string readEntryName(CStructuredDataText& reader)
{
    // Read only to step past it; the value is dropped.
    std::string scoreType;
    reader.readOptionalString("setScoreOType", scoreType);
    return reader.readString();
}

// Expects the reader just inside the aircraft's block and takes the keys in this fixed order. It
// stops after the weapon counts, so the caller skips whatever follows them in the block.
void readCharacteristics(CStructuredDataText& reader, CCraftCharacteristics& craft)
{
    // The flight reads these as floats: so here, shown without their fraction.
    craft.enginePower = truncateToInt(reader.readKeyedFloat("enginePower"));
    craft.practAltitude = truncateToInt(reader.readKeyedFloat("practAltitude"));
    craft.cruiseSpeed = truncateToInt(reader.readKeyedFloat("cruisVel"));
    craft.maxSpeed = truncateToInt(reader.readKeyedFloat("maxVel"));
    // Kept as a float because the quotient is taken from the unrounded mass: 150.4 shows as 150,
    // and 200000 / 150.4 rounds to 1330, where 150 would have given 1333.
    const float mass = reader.readKeyedFloat("mass");
    craft.mass = roundToInt(mass);
    // Zero, negative and NaN masses all fail the comparison and give 0, so there is no division by
    // zero; a tiny mass saturates in roundToInt.
    craft.massQuotient = mass > 0.0f ? roundToInt(200000.0 / double(mass)) : 0;
    // Gun sights: a count, then that many values, none kept. The count
    // sizes nothing: the reader fails at the block's end.
    const int sights = reader.readKeyedInt("sightCnt");
    // A count of zero or less reads nothing.
    for (int i = 0; i < sights; ++i)
        reader.readString();
    reader.readKeyedString("engSound");
    // The table holds a fraction and the page a percentage. Rounding matters: 0.35 as a float
    // times 100 is just under 35 and would truncate to 34.
    craft.armour = roundToInt(double(reader.readKeyedFloat("armo")) * 100.0);
    // The three weapon counts stand in a nested block of their own, which has to be left again so
    // that the caller's skip applies to the aircraft's block.
    reader.enterSection();
    craft.rockets = reader.readKeyedInt("rocketCnt");
    craft.bombs = reader.readKeyedInt("bombCnt");
    craft.torpedoes = reader.readKeyedInt("torpedoCnt");
    reader.leaveSection();
}

// "Key "<path>" is not found (the names of "<file>")".
std::string missingNameMessage(const std::string& path, const CLocaleStrings& names)
{
    return "Key \"" + path + "\" is not found" +
           (names.getFileName().empty() ? std::string() : " (the names of \"" + names.getFileName() + "\")");
}

// Whether a gallery object's model reads; one that does not is noted in
// the error log.
bool galleryModelReads(const std::string& path)
{
    // Only whether loadScene throws counts here; the scene it gives is not used. Exceptions not
    // derived from std::exception still pass through.
    try {
        Brak::loadScene(path, nullptr);
        return true;
    } catch (const std::exception& e) {
        writeErrorLogNote(readableTypeName(typeid(e)), std::string(e.what()) + "; the gallery leaves this model out");
    }
    return false;
}

// A reader over a table of the virtual file system.
struct CTable {
    // The reader is built on the raw pointer of file, so each function declares its table before
    // its reader, and the reader is destroyed first.
    explicit CTable(const char* name) { Brak::openResourceFile(file, name, nullptr); }
    Brak::CRefPtr<JMappedMemory> file;
};

} // namespace

std::string aircraftModelPath(const std::string& name) { return "models/aircrafts/" + name + ".scn"; }

bool missionCraftListApplies(EPlayMode mode, bool aircraftRestrictions, const std::string& nextMission)
{
    if (mode != EPlayMode::singleMissions)
        return true;
    // JStartMenu2::loadAvailableCrafts works out the same condition for itself, so a change to the
    // rule has to be made in both places.
    return aircraftRestrictions && !nextMission.empty();
}

void readAircraftModelPaths(CStructuredDataText& reader, std::vector<std::string>& out)
{
    while (!reader.atSectionEnd()) {
        const std::string name = readEntryName(reader);
        // Only the name is wanted; the block must still be entered, skipped and left to bring the
        // reader to the next entry.
        reader.enterSection();
        reader.skipToSectionEnd();
        reader.leaveSection();
        out.push_back(aircraftModelPath(name));
    }
}

void readGalleryObjectPaths(CStructuredDataText& reader, std::vector<std::string>& out)
{
    while (!reader.atSectionEnd())
        out.push_back(reader.readString());
}

// Returns with the reader still inside the mission's block, just past its aircraft list. A caller
// that goes on to another block must first skip to the section's end and leave it, as the two
// check functions do.
std::string readAvailableCrafts(CStructuredDataText& reader, const std::string& mission, bool missionListApplies,
    std::vector<std::string>& out, const std::function<void(std::vector<std::string>&)>& allAircraft,
    const CLocaleStrings* names)
{
    std::string name;
    for (;;) {
        // Fails here so that the message can name the mission. With an empty mission there is no
        // name to give, and the end is left to readString.
        if (reader.atSectionEnd() && !mission.empty())
            reader.fail("Attempt to read element past the end of text: the file has no mission \"" + mission + "\"");
        name = reader.readString();
        reader.enterSection();
        // Leaves the loop with the block already entered, which the keyword check below relies on.
        if (mission.empty() || sameNoCase(mission, name))
            break;
        reader.skipToSectionEnd();
        reader.leaveSection();
    }
    reader.expectKeyword("availableCrafts");
    reader.enterSection();
    if (missionListApplies) {
        while (!reader.atSectionEnd()) {
            // In a file: an aircraft without its model is refused where it
            // is named, not when the viewer opens it.
            const std::string path = aircraftModelPath(reader.getToken());
            // getToken looks at the name without consuming it, so both checks fail while the
            // reader still stands on it; readString below then moves on. Text that comes from no
            // file skips the model check.
            if (reader.atDataElement() && !reader.getFileName().empty() && !Brak::resourceFileExists(path, nullptr))
                reader.fail("No aircraft model \"" + path + "\"");
            if (names && reader.atDataElement() && !names->getStrings().count(path))
                reader.fail(missingNameMessage(path, *names));
            reader.readString();
            out.push_back(path);
        }
    } else {
        // The aircraft come from elsewhere, but the mission's own list is still skipped, so both
        // branches leave the section at the same point.
        allAircraft(out);
        reader.skipToSectionEnd();
    }
    reader.leaveSection();
    return name;
}

std::vector<CCraftCharacteristics> readCraftCharacteristics(CStructuredDataText& reader,
    const std::vector<std::string>& entries)
{
    // One per entry from the start: an aircraft the table lacks stays zero
    // wherever it stands in the list.
    std::vector<CCraftCharacteristics> out(entries.size());
    while (!reader.atSectionEnd()) {
        const std::string path = aircraftModelPath(readEntryName(reader));
        // The match is exact, letter case included, and finds the first equal entry: if a path
        // stands twice in entries, the second stays zero. An aircraft described twice in the table
        // keeps its later block.
        const auto found = std::find(entries.begin(), entries.end(), path);
        reader.enterSection();
        // Blocks of aircraft not asked for are skipped unread, so a wrong key in one of them goes
        // unnoticed here.
        if (found != entries.end())
            readCharacteristics(reader, out[std::size_t(found - entries.begin())]);
        reader.skipToSectionEnd();
        reader.leaveSection();
    }
    return out;
}

std::string formatCraftCharacteristics(const CCraftCharacteristics& craft,
    const std::optional<Scores::CWeaponLimits>& limits)
{
    // Without limits, or with a negative one, the count stands. Four bombs with a limit of 2 show
    // 2, with 0 show 0 and with -1 show 4. The slots used below are 1 for bombs, 2 for rockets and
    // 3 for torpedoes.
    const auto capped = [&](int count, std::size_t slot) {
        const int limit = limits ? (*limits)[slot] : -1;
        return limit >= 0 ? std::min(limit, count) : count;
    };
    // Large enough for any values: eight ints of at most 11 characters, ten line breaks of two and
    // the terminator come to 109.
    char text[256];
    std::snprintf(text, sizeof text, "%d\r\n%d\r\n%d\r\n%d\r\n\r\n%d\r\n\r\n%d\r\n%d\r\n%d\r\n", craft.enginePower,
        craft.practAltitude, craft.cruiseSpeed, craft.maxSpeed, craft.armour, capped(craft.bombs, 1),
        capped(craft.rockets, 2), capped(craft.torpedoes, 3));
    return text;
}

void loadAircraftModelPaths(std::vector<std::string>& out)
{
    CTable table("scenario/aircrafts.txt");
    CStructuredDataText reader(table.file.get());
    readAircraftModelPaths(reader, out);
}

void loadGalleryObjectPaths(std::vector<std::string>& out)
{
    CTable table("scenario/gallery_objs.txt");
    CStructuredDataText reader(table.file.get());
    readGalleryObjectPaths(reader, out);
}

std::string loadAvailableCrafts(const std::string& mission, bool missionListApplies, std::vector<std::string>& out,
    const CLocaleStrings* names)
{
    CTable table("scenario/campaign.txt");
    CStructuredDataText reader(table.file.get());
    return readAvailableCrafts(reader, mission, missionListApplies, out, &loadAircraftModelPaths, names);
}

void checkAvailableCrafts(const CLocaleStrings* names)
{
    CTable table("scenario/campaign.txt");
    CStructuredDataText reader(table.file.get());
    std::vector<std::string> crafts;
    while (reader.atDataElement()) {
        // An empty mission takes whichever block is next, and true makes it read the list, so the
        // loader passed for all aircraft is never called.
        readAvailableCrafts(reader, "", true, crafts, &loadAircraftModelPaths, names);
        reader.skipToSectionEnd();
        reader.leaveSection();
    }
    // Models are read after the whole table, so a fault in the lists shows before any model's. An
    // aircraft named by several missions is in crafts several times.
    for (const std::string& path : crafts)
        Brak::loadScene(path, nullptr);
}

void checkMissionCraftLists(const CMissionTree& tree, const CLocaleStrings& texts, CStructuredDataText& reader)
{
    // The tree's missions still without a block, with their lines. Each block read strikes out the
    // names it answers, and the reading stops once none is left.
    std::vector<std::pair<std::string, unsigned>> missing(tree.lines.begin(), tree.lines.end());
    std::vector<std::string> none;
    while (!missing.empty() && !reader.atSectionEnd()) {
        // Each block as a pick reads it on its way; the list is not read.
        const unsigned line = reader.getLine();
        // False skips the aircraft list and the empty callback adds nothing, so none stays empty;
        // only the block's name is of use.
        const std::string name = readAvailableCrafts(reader, "", false, none, [](std::vector<std::string>&) {});
        reader.skipToSectionEnd();
        reader.leaveSection();
        const auto picks = [&](const auto& mission) { return sameNoCase(mission.first, name); };
        bool picked = false;
        bool renamed = false;
        // Goes over every name, as the tree may hold several that differ only in case. For a
        // tree's "Alpha" and a block "alpha", both flags are set and the texts need a section
        // "alpha".
        for (const auto& mission : missing)
            if (picks(mission)) {
                picked = true;
                renamed = renamed || mission.first != name;
            }
        // Passes over blocks the tree does not name, and also a second block of a name already
        // struck out, since picking a mission takes the first.
        if (!picked)
            continue;
        // A pick goes on by the name written here: the briefing reads its texts.
        if (renamed) {
            // Tested before missionText so that the error points to the lists' file and line,
            // where the spelling stands.
            if (!texts.getChildren().count(name))
                throw std::runtime_error(formatString("File \"%s\", line %u - Mission \"%s\" has no texts in \"%s\"",
                                                      reader.getFileName().c_str(), line, quotedToken(name).c_str(),
                                                      texts.getFileName().c_str()));
            // Called for the exception alone: a missing text raises here, and the strings are not
            // used.
            missionText(texts, name, EMissionText::briefing);
            missionText(texts, name, EMissionText::shortTitle);
        }
        std::erase_if(missing, picks);
    }
    // Only the first of the names left over is reported.
    if (!missing.empty())
        throw std::runtime_error(formatString("File \"%s\", line %u - Mission \"%s\" has no aircraft list in \"%s\"",
                                              tree.fileName.c_str(), missing.front().second,
                                              quotedToken(missing.front().first).c_str(),
                                              reader.getFileName().c_str()));
}

void checkMissionCraftLists(const CMissionTree& tree, const CLocaleStrings& texts)
{
    CTable table("scenario/campaign.txt");
    CStructuredDataText reader(table.file.get());
    checkMissionCraftLists(tree, texts, reader);
}

std::vector<CCraftCharacteristics> loadCraftCharacteristics(const std::vector<std::string>& entries)
{
    CTable table("scenario/aircrafts.txt");
    CStructuredDataText reader(table.file.get());
    return readCraftCharacteristics(reader, entries);
}

std::vector<std::string> loadGalleryModels(const CLocaleStrings& names)
{
    std::vector<std::string> models;
    {
        CTable table("scenario/aircrafts.txt");
        CStructuredDataText reader(table.file.get());
        while (!reader.atSectionEnd()) {
            std::string scoreType;
            // Read here and not through readEntryName, which would consume the name before the
            // checks below could fail on it.
            reader.readOptionalString("setScoreOType", scoreType);
            // Each aircraft flies too: refused at its name.
            const std::string path = aircraftModelPath(reader.getToken());
            if (reader.atDataElement() && !Brak::resourceFileExists(path, nullptr))
                reader.fail("No aircraft model \"" + path + "\"");
            if (reader.atDataElement() && !names.getStrings().count(path))
                reader.fail(missingNameMessage(path, names));
            reader.readString();
            reader.enterSection();
            reader.skipToSectionEnd();
            reader.leaveSection();
            models.push_back(path);
        }
    }
    // Unlike the gallery objects further down, an aircraft model that does not read is not caught:
    // its exception ends the whole load.
    for (const std::string& path : models)
        Brak::loadScene(path, nullptr);
    CTable table("scenario/gallery_objs.txt");
    CStructuredDataText reader(table.file.get());
    // Lines are kept with the paths because the name check comes after the table is read, when the
    // reader no longer stands at the entry.
    std::vector<std::pair<std::string, unsigned>> objects;
    while (!reader.atSectionEnd()) {
        const unsigned line = reader.getLine();
        objects.emplace_back(reader.readString(), line);
    }
    for (const auto& [path, line] : objects) {
        // Comes before the name check, so an object left out for its model needs no display name.
        if (!galleryModelReads(path))
            continue;
        if (!names.getStrings().count(path))
            throw std::runtime_error(formatString("File \"%s\", line %u - %s", reader.getFileName().c_str(), line,
                                                  missingNameMessage(path, names).c_str()));
        models.push_back(path);
    }
    return models;
}
