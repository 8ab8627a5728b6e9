/*
 * Turns category names into type numbers through function pointers that the scoring tables
 * register. The direct lookup and the reader share one pointer, while the optional check only
 * serves the reader and runs before its lookup.
 */
#include "game/objects/base/ScoreTypes.h"

#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"

namespace {

ScoreTypeLookup scoreTypeLookup = nullptr;
ScoreTypeKnown scoreTypeKnown = nullptr;
ScoreTypeFile scoreTypeFile = nullptr;

} // namespace

void setScoreTypeLookup(ScoreTypeLookup lookup) { scoreTypeLookup = lookup; }

void setScoreTypeCheck(ScoreTypeKnown known, ScoreTypeFile file)
{
    scoreTypeKnown = known;
    scoreTypeFile = file;
}

int getScoreOType(const std::string& category) { return scoreTypeLookup ? scoreTypeLookup(category) : 0; }

int readScoreOType(CStructuredDataText& reader, int fallback)
{
    if (!reader.atDataElement() || !reader.isToken("setScoreOType"))
        return fallback;
    reader.nextToken();
    // The position is kept before the name is read, so that a failure points at the name and not
    // past it.
    CStructuredDataText at;
    at.initEmptyAt(reader);
    const std::string category = reader.readString();
    // With no check registered, an unknown name goes straight on to the lookup.
    if (scoreTypeKnown && !scoreTypeKnown(category)) {
        const std::string file = scoreTypeFile ? scoreTypeFile() : std::string();
        at.fail("No score type \"" + quotedToken(category) + "\"" +
                (file.empty() ? std::string() : " (the types of \"" + file + "\")"));
    }
    return scoreTypeLookup ? scoreTypeLookup(category) : 0;
}
