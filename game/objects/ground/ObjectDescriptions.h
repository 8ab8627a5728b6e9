// The object descriptions: which nodes of a building model are parts, how
// much life each part has, whether it explodes, falls, raises dust or is
// vital, and how a destroyed building scores. Read once at start-up from
// "scenario/objdesc.txt" into a table of named settlement groups that
// buildings look up by their model's file name and by "AllSubObjects".
//
// The file: group entries up to its end, each
//   [setScoreOType <category>] <group name> {
//       [setScoreOType <category>] { <name> <strength> <min damage>
//           [detonation <damage> <unused> <radius>] [exhaustable <bool>]
//           [falling <bool>] [isTarget <bool>] }
//       ...
//   }
// The optional keys are recognised only in that order; a key out of order
// is left unread and the record fails "Attempt to leave section before all
// data is read". A record without "setScoreOType" takes the type of the
// record before it in its group (0 for the first); a group's own type is 0
// unless given. A group read later under a name (any letter case) replaces
// the earlier one. Errors are the reader's, with file, line and column.
#pragma once

#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"

#include <cstddef>
#include <string>
#include <vector>

class CStructuredDataText;

// One kind of part.
class JSettlement : public JClass {
public:
    int scoreType = 0;
    // Base name of the part nodes (name01 .. name99).
    std::string name;
    // Strength of each part.
    float firstNumber = 0.0f;
    // Minimum damage of each part.
    float secondNumber = 0.0f;
    // 0: the part does not explode.
    float detonationDamage = 0.0f;
    // Blast damage at distance d: detonationDamage * exp(detonationFalloff * d^2).
    float detonationFalloff = 1.0f;
    float detonationRadius = 0.0f;
    bool isTarget = false;
    bool exhaustable = false;
    bool falling = false;
};

class JNamedSettlementGroup : public JClass {
public:
    int scoreType = 0;
    std::vector<Brak::CRefPtr<JSettlement>> records;
};

// Reads "scenario/objdesc.txt" into the table; the file system's and the
// reader's errors pass through.
void loadObjectDescriptions();
// Reads the group entries of reader into the table; a text without any
// group raises "No object descriptions".
void loadObjectDescriptionsFrom(CStructuredDataText& reader);
// The group of name (any letter case), or null.
JNamedSettlementGroup* findSettlementGroup(const std::string& name);
std::size_t settlementGroupCount();
// Empties the table.
void clearObjectDescriptions();
