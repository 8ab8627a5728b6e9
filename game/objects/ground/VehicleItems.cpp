/*
 * Reads the vehicle types from a structured text and keeps them in one table for the whole
 * program, keyed by type name. loadVehicleItems opens the game's file and hands it to
 * loadVehicleItemsFrom, which builds a JVehicleItem per entry; that in turn builds a
 * JVehicleUnitItem per unit. The constructors consume the reader in the order of the text, so
 * their reads cannot be swapped. Loading adds to the table and replaces types of the same name;
 * only clearVehicleTable empties it.
 */
#include "game/objects/ground/VehicleItems.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/base/TableLimits.h"

namespace {

using TypeTable = std::map<std::string, Brak::CRefPtr<JVehicleItem>>;

TypeTable& table()
{
    static TypeTable types;
    return types;
}

std::string& tableFile()
{
    static std::string name;
    return name;
}

} // namespace

JVehicleUnitItem::JVehicleUnitItem(CStructuredDataText& reader)
{
    // Strengths and blasts within what a game can use: a negative life
    // would never be destroyed, a huge one never either.
    reader.readFloatInRange("life", 0.0f, tablelimits::strength, life);
    reader.readFloatInRange("min damage", 0.0f, tablelimits::strength, minDamage);
    if (reader.atDataElement() && reader.isToken("detonation")) {
        reader.nextToken();
        float unused = 0.0f;
        reader.readFloatInRange("detonation", 0.0f, tablelimits::strength, detonationDamage);
        // The second number is not kept, but must be read to reach the radius behind it.
        reader.readFloat(unused);
        reader.readFloatInRange("detonation radius", 0.0f, tablelimits::blastRadius, detonationRadius);
        const float r = detonationRadius;
        // A radius of 0 makes no blast; its fall-off is kept finite.
        detonationFalloff = r == 0.0f ? 0.0f : -4.0f / (r * r);
    }
    reader.readOptionalBool("targetable", targetable);
}

JVehicleItem::JVehicleItem(CStructuredDataText& reader) : fileName(reader.getFileName()), line(reader.getLine())
{
    reader.readOptionalBool("tight", tight);
    int scoreTypeOfUnits = 0;
    while (!reader.atSectionEnd()) {
        // The last score type is passed back in and carried from unit to unit. While it is 0, the
        // unit keeps its own default.
        scoreTypeOfUnits = readScoreOType(reader, scoreTypeOfUnits);
        std::string unitName = reader.readKeyedString("unit");
        reader.enterSection();
        Brak::CRefPtr<JVehicleUnitItem> unit(new JVehicleUnitItem(reader));
        reader.leaveSection();
        if (scoreTypeOfUnits != 0)
            unit->scoreType = scoreTypeOfUnits;
        // Copied before the name is moved into the map below.
        unit->name = unitName;
        units.insert_or_assign(std::move(unitName), unit);
    }
}

void loadVehicleItems()
{
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "Scenario/vehicles.txt", nullptr);
    CStructuredDataText reader(file.get());
    loadVehicleItemsFrom(reader);
}

void loadVehicleItemsFrom(CStructuredDataText& reader)
{
    tableFile() = reader.getFileName();
    int scoreType = 0;
    while (!reader.atSectionEnd()) {
        scoreType = readScoreOType(reader, scoreType);
        // Taken before the name is read; it replaces the line the constructor noted inside the
        // section.
        const unsigned nameLine = reader.getLine();
        std::string name = reader.readString();
        reader.enterSection();
        Brak::CRefPtr<JVehicleItem> item(new JVehicleItem(reader));
        item->line = nameLine;
        reader.leaveSection();
        item->scoreType = scoreType;
        table().insert_or_assign(std::move(name), item);
    }
}

// Returns null for an unknown name. The table holds the reference, so a caller that keeps the item
// past a clear or reload needs its own.
JVehicleItem* findVehicleItem(const std::string& name)
{
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second.get();
}

std::size_t vehicleItemCount() { return table().size(); }

void clearVehicleTable()
{
    table().clear();
    tableFile().clear();
}

const std::string& vehicleTableFileName() { return tableFile(); }
