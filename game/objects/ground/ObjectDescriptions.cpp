#include "game/objects/ground/ObjectDescriptions.h"

#include "engine/core/files/ResourceName.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"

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
    reader.readFloat(s->firstNumber);
    reader.readFloat(s->secondNumber);
    if (reader.getState() == 1 && reader.isToken("detonation")) {
        reader.nextToken();
        float unused = 0.0f;
        reader.readFloat(s->detonationDamage);
        reader.readFloat(unused);
        reader.readFloat(s->detonationRadius);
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
    while (reader.getState() != 0) {
        Brak::CRefPtr<JNamedSettlementGroup> group(new JNamedSettlementGroup());
        group->scoreType = readScoreOType(reader, 0);
        const std::string name = reader.readString();
        reader.enterSection();
        int scoreType = 0;
        while (reader.getState() != 0) {
            scoreType = readScoreOType(reader, scoreType);
            group->records.push_back(readRecord(reader, scoreType));
        }
        reader.leaveSection();
        table().insert_or_assign(name, group);
    }
}

JNamedSettlementGroup* findSettlementGroup(const std::string& name)
{
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second.get();
}

std::size_t settlementGroupCount() { return table().size(); }

void clearObjectDescriptions() { table().clear(); }
