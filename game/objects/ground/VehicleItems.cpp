#include "game/objects/ground/VehicleItems.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"

namespace {

using TypeTable = std::map<std::string, Brak::CRefPtr<JVehicleItem>>;

TypeTable& table()
{
    static TypeTable types;
    return types;
}

} // namespace

JVehicleUnitItem::JVehicleUnitItem(CStructuredDataText& reader)
{
    reader.readFloat(life);
    reader.readFloat(minDamage);
    if (reader.getState() == 1 && reader.isToken("detonation")) {
        reader.nextToken();
        float unused = 0.0f;
        reader.readFloat(detonationDamage);
        reader.readFloat(unused);
        reader.readFloat(detonationRadius);
        const float r = detonationRadius;
        // A radius of 0 makes no blast; its fall-off is kept finite.
        detonationFalloff = r == 0.0f ? 0.0f : -4.0f / (r * r);
    }
    reader.readOptionalBool("targetable", targetable);
}

JVehicleItem::JVehicleItem(CStructuredDataText& reader)
{
    reader.readOptionalBool("tight", tight);
    int scoreTypeOfUnits = 0;
    while (reader.getState() != 0) {
        scoreTypeOfUnits = readScoreOType(reader, scoreTypeOfUnits);
        std::string unitName = reader.readKeyedString("unit");
        reader.enterSection();
        Brak::CRefPtr<JVehicleUnitItem> unit(new JVehicleUnitItem(reader));
        reader.leaveSection();
        if (scoreTypeOfUnits != 0)
            unit->scoreType = scoreTypeOfUnits;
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
    int scoreType = 0;
    while (reader.getState() != 0) {
        scoreType = readScoreOType(reader, scoreType);
        std::string name = reader.readString();
        reader.enterSection();
        Brak::CRefPtr<JVehicleItem> item(new JVehicleItem(reader));
        reader.leaveSection();
        item->scoreType = scoreType;
        table().insert_or_assign(std::move(name), item);
    }
}

JVehicleItem* findVehicleItem(const std::string& name)
{
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second.get();
}

std::size_t vehicleItemCount() { return table().size(); }

void clearVehicleTable() { table().clear(); }
