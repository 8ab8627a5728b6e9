// The vehicle type table: every kind of truck, column and train, the units
// (cars, wagons, trucks) its model is made of and how strong each is. Read
// once at start-up from "Scenario/vehicles.txt"; JVehicle looks its type up
// by name, and each unit sub-scene of the type's model by its node name.
// Type and unit names compare exactly; keys ignore letter case.
//
// The file: type entries up to its end, each
//   [setScoreOType <category>] <type name> {
//       [tight <bool>]
//       [setScoreOType <category>] unit <unit name> {
//           <life> <min damage> [detonation <damage> <unused> <radius>]
//           [targetable <bool>] }
//       ...
//   }
// A file-level "setScoreOType" holds for every later type up to the next
// one. Inside a type, a unit takes the last "setScoreOType" given in that
// type, else 0. A later type or unit of the same name replaces the earlier
// one. Errors are the reader's, with file, line and column.
#pragma once

#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"

#include <cstddef>
#include <map>
#include <string>

class CStructuredDataText;

class JVehicleUnitItem : public JClass {
public:
    // Reads the unit entry's content (the reader inside its braces).
    explicit JVehicleUnitItem(CStructuredDataText& reader);
    ~JVehicleUnitItem() override = default;
    void finalRelease() override {}

    int scoreType = 0;
    std::string name;
    float life = 0.0f;
    // The unit's minimum damage.
    float minDamage = 0.0f;
    float detonationDamage = 0.0f;
    // Blast damage at distance d: detonationDamage * exp(detonationFalloff * d^2);
    // 0 for a radius of 0.
    float detonationFalloff = 1.0f;
    float detonationRadius = 0.0f;
    bool targetable = false;
};

class JVehicleItem : public JClass {
public:
    // Reads the type entry's content (the reader inside its braces).
    explicit JVehicleItem(CStructuredDataText& reader);
    ~JVehicleItem() override = default;
    void finalRelease() override {}

    int scoreType = 0;
    // A train: its units stay coupled and it stops when one is lost.
    bool tight = false;
    std::map<std::string, Brak::CRefPtr<JVehicleUnitItem>> units;
    // Where the entry was read, for errors: the file ("" for memory) and
    // the line of its opening.
    std::string fileName;
    unsigned line = 0;
};

// Reads "Scenario/vehicles.txt" into the table; the file system's and the
// reader's errors pass through.
void loadVehicleItems();
// Reads the type entries of reader into the table.
void loadVehicleItemsFrom(CStructuredDataText& reader);
// The type of name, or null.
JVehicleItem* findVehicleItem(const std::string& name);
// The file the table was last read from ("" for memory or none).
const std::string& vehicleTableFileName();
std::size_t vehicleItemCount();
// Empties the table.
void clearVehicleTable();
