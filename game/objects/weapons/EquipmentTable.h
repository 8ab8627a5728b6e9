// The equipment table: every record of "Scenario/equipment.txt" by its
// exact name (letter case counts). Read once at start-up; weapons look their
// records up by name for the whole run.
//
// The file: any number of entries, each a type word ("GunItem",
// "FlakItem", "BombItem", "RocketItem", "TorpedoItem", "TankItem",
// compared exactly), the record's name and a section with the record's keys
// (EquipmentItems.h). The four ordnance kinds get their model, the scene
// "Models/Equipment/" + name + ".scn". A later entry of a name replaces an
// earlier one, whatever its type. An empty file loads nothing.
//
// Errors stop the load and pass to the caller: the reader's exception (file,
// line and column), an unknown type word among them ("unknown equipment
// type: at line N (\"<word>\")" at the word, N the line after the name and
// "{"), or the scene cache's error naming a missing model.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/core/text/FormatString.h"
#include "game/objects/weapons/EquipmentItems.h"

#include <stdexcept>
#include <string>

class CStructuredDataText;

// Reads "Scenario/equipment.txt" into the table.
void loadEquipment();
// Reads the entries of reader into the table.
void loadEquipmentFrom(CStructuredDataText& reader);
// The record of name, or null.
JEquipmentItem* findEquipmentItem(const std::string& name);
// The record of name as the class T, or null when it is missing or of
// another class.
template <class T>
T* findEquipmentItemAs(const std::string& name)
{
    return dynamic_cast<T*>(findEquipmentItem(name));
}
// "File \"<name>\" - " for a table read from a file, else "": errors about
// records the table lacks name it.
std::string equipmentErrorPrefix();
// The number of records.
std::size_t equipmentItemCount();
// Empties the table.
void clearEquipmentTable();

// Loads an ordnance model by its file name. The default is the scene cache;
// tests and the fuzz target serve models of their own (null: the default).
using EquipmentModelLoader = Brak::CRefPtr<Brak::JNode> (*)(const std::string& name);
void setEquipmentModelLoader(EquipmentModelLoader loader);

// The record of name as the class T; std::runtime_error
// "Equipment item \"<name>\" is missing or of the wrong kind" otherwise.
template <class T>
T& requireEquipmentItem(const std::string& name)
{
    if (T* item = findEquipmentItemAs<T>(name))
        return *item;
    throw std::runtime_error(equipmentErrorPrefix() + "Equipment item \"" + quotedToken(name) +
                             "\" is missing or of the wrong kind");
}
