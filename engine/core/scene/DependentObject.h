// CDependentObject: the lazy-evaluation part embedded in values, cameras and
// node matrix caches. A valid mark plus the set of parts that depend on it.
#pragma once

#include "engine/core/scene/ProgramExit.h"

#include <unordered_set>

class CDependentObject {
public:
    CDependentObject() = default;
    // A copy starts with no dependents and not valid: nothing registered
    // with it yet, and its cache must be rebuilt.
    CDependentObject(const CDependentObject&) {}
    CDependentObject& operator=(const CDependentObject&) { return *this; }

    // Clears the valid mark and passes the change to every dependent; does
    // nothing when already clear (stops recursion, keeps diamonds cheap).
    void invalidate()
    {
        if (!valid)
            return;
        valid = false;
        for (CDependentObject* dependent : dependents)
            dependent->invalidate();
    }

    // Registers this part as a dependent of source (no reference taken).
    void addTo(CDependentObject& source) { source.dependents.insert(this); }
    // Unregisters it; does nothing once the program is exiting (source may
    // already be destroyed).
    void removeFrom(CDependentObject& source)
    {
        if (!Brak::programExiting())
            source.dependents.erase(this);
    }

    bool isValid() const { return valid; }
    void setValid(bool value) { valid = value; }
    const std::unordered_set<CDependentObject*>& getDependents() const { return dependents; }

private:
    std::unordered_set<CDependentObject*> dependents;
    bool valid = false;
};
