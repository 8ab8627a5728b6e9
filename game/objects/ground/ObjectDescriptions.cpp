/*
 * Turns the object description text into a table of settlement groups that is looked up by name.
 * loadObjectDescriptions opens the resource and hands a reader to loadObjectDescriptionsFrom,
 * which builds one group at a time and has readRecord fill its records. Loading, lookup, count and
 * clearing share one static table, so a second load adds to its contents unless
 * clearObjectDescriptions runs first.
 */
#include "game/objects/ground/ObjectDescriptions.h"

#include "engine/core/files/ResourceName.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/base/TableLimits.h"

#include <map>

namespace {

using GroupTable = std::map<std::string, Brak::CRefPtr<JNamedSettlementGroup>, Brak::CNoCaseLess>;

GroupTable& table()
{
    static GroupTable groups;
    return groups;
}

Brak::CRefPtr<JSettlement> readRecord(CStructuredDataText& reader, int scoreType)
{
    Brak::CRefPtr<JSettlement> s(new JSettlement());
    s->scoreType = scoreType;
    reader.enterSection();
    reader.readStringInto(s->name);
    // Strengths and blasts within what a game can use.
    reader.readFloatInRange("life", 0.0f, tablelimits::strength, s->firstNumber);
    reader.readFloatInRange("min damage", 0.0f, tablelimits::strength, s->secondNumber);
    if (reader.atDataElement() && reader.isToken("detonation")) {
        reader.nextToken();
        float unused = 0.0f;
        reader.readFloatInRange("detonation", 0.0f, tablelimits::strength, s->detonationDamage);
        reader.readFloat(unused);
        reader.readFloatInRange("detonation radius", 0.0f, tablelimits::blastRadius, s->detonationRadius);
        const float r = s->detonationRadius;
        // A radius of 0 makes no blast; its fall-off is kept finite.
        s->detonationFalloff = r == 0.0f ? 0.0f : -4.0f / (r * r);
    }
    reader.readOptionalBool("exhaustable", s->exhaustable);
    reader.readOptionalBool("falling", s->falling);
    reader.readOptionalBool("isTarget", s->isTarget);
    reader.leaveSection();
    return s;
}

} // namespace

void loadObjectDescriptions()
{
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "scenario/objdesc.txt", nullptr);
    CStructuredDataText reader(file.get());
    loadObjectDescriptionsFrom(reader);
}

void loadObjectDescriptionsFrom(CStructuredDataText& reader)
{
    // Without any group every building would have no parts and no life.
    if (reader.atSectionEnd())
        reader.fail("No object descriptions");
    while (!reader.atSectionEnd()) {
        Brak::CRefPtr<JNamedSettlementGroup> group(new JNamedSettlementGroup());
        group->scoreType = readScoreOType(reader, 0);
        const std::string name = reader.readString();
        reader.enterSection();
        int scoreType = 0;
        while (!reader.atSectionEnd()) {
            scoreType = readScoreOType(reader, scoreType);
            group->records.push_back(readRecord(reader, scoreType));
        }
        reader.leaveSection();
        // A group is stored once its section has been read to the end, so one that fails midway
        // does not enter the table, while the groups before it stay.
        table().insert_or_assign(name, group);
    }
}

// The table keeps its reference to the group. A caller that holds on to the plain pointer must not
// outlast a clearing or a replacement of that entry.
JNamedSettlementGroup* findSettlementGroup(const std::string& name)
{
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second.get();
}

std::size_t settlementGroupCount() { return table().size(); }

void clearObjectDescriptions() { table().clear(); }
