/*
 * Holds the single registered reader, null until one is set; a later registration replaces it, so
 * register before the first readCondition().
 */
#include "game/objects/base/Condition.h"

#include <stdexcept>

namespace {
ConditionReader conditionReader = nullptr;
}

void setConditionReader(ConditionReader reader) { conditionReader = reader; }

ConditionReader getConditionReader() { return conditionReader; }

Brak::CRefPtr<JCondition> readCondition(CStructuredDataText& reader)
{
    if (!conditionReader)
        throw std::logic_error("No condition reader is registered");
    return conditionReader(reader);
}
