/*
 * Fills a name-keyed map with equipment records and answers lookups from it. For each entry the
 * type word picks the constructor that reads the section; ordnance then gets its model through the
 * replaceable modelLoader. The map owns the records and lookups return borrowed pointers, to be
 * relied on only until the name is read again or the table is cleared.
 */
#include "game/objects/weapons/EquipmentTable.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ModelPlace.h"

#include <map>
#include <stdexcept>

using Brak::CRefPtr;

namespace {

std::map<std::string, CRefPtr<JEquipmentItem>>& table()
{
    // Emptied at exit with the other statics.
    static std::map<std::string, CRefPtr<JEquipmentItem>> items;
    return items;
}

// The file the table was last read from ("" for memory).
std::string& tableFile()
{
    static std::string name;
    return name;
}

CRefPtr<Brak::JNode> loadFromSceneCache(const std::string& name)
{
    // The new reference is taken before the temporary from loadScene goes at the end of the
    // statement.
    return CRefPtr<Brak::JNode>(Brak::loadScene(name, nullptr).get());
}

EquipmentModelLoader modelLoader = &loadFromSceneCache;

// place: where the table names the item.
template <class T>
CRefPtr<JEquipmentItem> readOrdnance(CStructuredDataText& reader, const std::string& name, const std::string& place)
{
    // Keys come first, so a malformed record raises before its model is requested.
    CRefPtr<T> item(new T(reader));
    item->model = loadNamedModel(place, "Equipment", name, [&name] { return modelLoader("Models/Equipment/" + name + ".scn"); });
    return CRefPtr<JEquipmentItem>(item.get());
}

} // namespace

void loadEquipment()
{
    CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "Scenario/equipment.txt", nullptr);
    CStructuredDataText reader(file.get());
    loadEquipmentFrom(reader);
}

void loadEquipmentFrom(CStructuredDataText& reader)
{
    // Kept for equipmentErrorPrefix. The map is not emptied here, so a second load adds to it and
    // the prefix names the later source.
    tableFile() = reader.getFileName();
    while (!reader.atSectionEnd()) {
        // Remembers the position of the type word for error messages, since reader has moved past
        // the name and the brace by the time the type is checked.
        CStructuredDataText typeAt;
        typeAt.initEmptyAt(reader);
        const std::string type = reader.readString();
        const std::string name = reader.readString();
        reader.enterSection();
        CRefPtr<JEquipmentItem> item;
        if (type == "GunItem")
            item = new JGunItem(reader);
        else if (type == "BombItem")
            item = readOrdnance<JBombItem>(reader, name, typeAt.getPlace());
        else if (type == "RocketItem")
            item = readOrdnance<JRocketItem>(reader, name, typeAt.getPlace());
        else if (type == "TorpedoItem")
            item = readOrdnance<JTorpedoItem>(reader, name, typeAt.getPlace());
        else if (type == "TankItem")
            item = readOrdnance<JTankItem>(reader, name, typeAt.getPlace());
        else if (type == "FlakItem")
            item = new JFlakItem(reader);
        else
            typeAt.fail("unknown equipment type: at line " + std::to_string(reader.getLine()) + " (\"" + type +
                        "\")");
        // Stored before the closing brace is checked: when leaveSection raises, this record and
        // the earlier ones stay in the table.
        table()[name] = item;
        reader.leaveSection();
    }
}

JEquipmentItem* findEquipmentItem(const std::string& name)
{
    const auto it = table().find(name);
    return it == table().end() ? nullptr : it->second.get();
}

std::size_t equipmentItemCount() { return table().size(); }

void clearEquipmentTable()
{
    table().clear();
    tableFile().clear();
}

void setEquipmentModelLoader(EquipmentModelLoader loader) { modelLoader = loader ? loader : &loadFromSceneCache; }

std::string equipmentErrorPrefix()
{
    return tableFile().empty() ? std::string() : "File \"" + tableFile() + "\" - ";
}
