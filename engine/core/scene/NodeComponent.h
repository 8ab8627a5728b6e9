// Brak::JNodeComponent: a component that nodes use (values, materials,
// collision data). Users register as dependents and are invalidated with it.
#pragma once

#include "engine/core/scene/SceneGraphObject.h"
#include "engine/core/scene/SmallVector.h"

#include <cstdint>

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
    const CSmallVector<JSceneGraphObject*, 1>& getDependents() const { return dependents; }

    bool getDuplicateOnClone() const { return duplicateOnClone; }
    void setDuplicateOnClone(bool value) { duplicateOnClone = value; }

protected:
    // Script member: duplicateOnClone (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;

    // Marks every valid dependent changed; invalid ones are skipped.
    void invalidate() override;

private:
    // Users in registration order; most components have none or one.
    // Small members first: they fill the padding after the base's flag.
    bool walking = false;
    bool duplicateOnClone = false;
    std::int32_t dependentsCursor = 0;
    CSmallVector<JSceneGraphObject*, 1> dependents;
};

} // namespace Brak
