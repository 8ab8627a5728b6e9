#include "game/objects/base/ScoreTypes.h"

#include "engine/core/text/StructuredDataText.h"

namespace {

ScoreTypeLookup scoreTypeLookup = nullptr;

} // namespace

void setScoreTypeLookup(ScoreTypeLookup lookup) { scoreTypeLookup = lookup; }

int getScoreOType(const std::string& category) { return scoreTypeLookup ? scoreTypeLookup(category) : 0; }

int readScoreOType(CStructuredDataText& reader, int fallback)
{
    if (!reader.atDataElement() || !reader.isToken("setScoreOType"))
        return fallback;
    reader.nextToken();
    const std::string category = reader.readString();
    return scoreTypeLookup ? scoreTypeLookup(category) : 0;
}
