// A condition of the mission: the objects' "born" formula and the pilots'
// conditions. The mission layer's formula tree implements it; objects only
// evaluate and copy it.
#pragma once

#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"

class CStructuredDataText;

class JCondition : public JClass {
public:
    // Evaluates the condition against the running mission.
    virtual bool evaluateCondition() = 0;
    // A deep copy: changing the copy leaves this one as it was.
    virtual Brak::CRefPtr<JCondition> copyCondition() const = 0;
};

// Reads a condition from the reader positioned inside its section. The
// mission layer registers its formula parser at start-up.
using ConditionReader = Brak::CRefPtr<JCondition> (*)(CStructuredDataText& reader);
void setConditionReader(ConditionReader reader);
ConditionReader getConditionReader();
// Reads through the registered reader; throws std::logic_error when none is
// registered.
Brak::CRefPtr<JCondition> readCondition(CStructuredDataText& reader);
