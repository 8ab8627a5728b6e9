// Brak::JNodeComponent: a component that nodes use (values, materials,
// collision data). Users register as dependents and are invalidated with it.
#pragma once

#include "engine/core/scene/SceneGraphObject.h"

#include <cstddef>
#include <vector>

namespace Brak {

class JNodeComponent : public JSceneGraphObject {
public:
    JNodeComponent() = default;
    // Plain copy: dependents start empty (they registered with the source,
    // not with the copy); duplicateOnClone is copied.
    JNodeComponent(const JNodeComponent& source);
    // Clone-map copy: empty dependents, duplicateOnClone false.
    JNodeComponent(const JNodeComponent& source, CloneMap* cloneMap);
    // Copies the base and duplicateOnClone; keeps this object's dependents.
    JNodeComponent& operator=(const JNodeComponent& source);

    // Registers a user (raw: no reference taken). No effect when present.
    void addDependent(JSceneGraphObject* dependent);
    // Unregisters a user; safe while a walk over the dependents is running.
    void removeDependent(JSceneGraphObject* dependent);
    const std::vector<JSceneGraphObject*>& getDependents() const { return dependents; }

    bool getDuplicateOnClone() const { return duplicateOnClone; }
    void setDuplicateOnClone(bool value) { duplicateOnClone = value; }

protected:
    // Script member: duplicateOnClone (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;

    // Marks every valid dependent changed; invalid ones are skipped.
    void invalidate() override;

private:
    std::vector<JSceneGraphObject*> dependents;
    std::ptrdiff_t dependentsCursor = 0;
    bool walking = false;
    bool duplicateOnClone = false;
};

} // namespace Brak
