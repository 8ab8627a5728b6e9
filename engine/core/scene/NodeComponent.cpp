/*
 * Keeps the list of objects that use a component and passes a change of the component on to them;
 * the walk and the removal share a cursor, so a user may unregister while it is being notified.
 */
#include "engine/core/scene/NodeComponent.h"

#include <algorithm>

namespace Brak {

// The flags and cursor sit in the padding after the base's last member.
static_assert(sizeof(void*) != 8 || sizeof(JNodeComponent) <= sizeof(JSceneGraphObject) + 16,
    "JNodeComponent does not fill the base's padding");

JNodeComponent::JNodeComponent(const JNodeComponent& source)
    : JSceneGraphObject(source), duplicateOnClone(source.duplicateOnClone)
{
}

JNodeComponent::JNodeComponent(const JNodeComponent& source, CloneMap* cloneMap)
    : JSceneGraphObject(source, cloneMap)
{
}

JNodeComponent& JNodeComponent::operator=(const JNodeComponent& source)
{
    JSceneGraphObject::operator=(source);
    duplicateOnClone = source.duplicateOnClone;
    return *this;
}

void JNodeComponent::addDependent(JSceneGraphObject* dependent)
{
    // Registrations are not counted: after two adds of the same user, a single remove drops it.
    if (std::find(dependents.begin(), dependents.end(), dependent) == dependents.end())
        dependents.push_back(dependent);
}

void JNodeComponent::removeDependent(JSceneGraphObject* dependent)
{
    auto* it = std::find(dependents.begin(), dependents.end(), dependent);
    if (it == dependents.end())
        return;
    // With A, B, C and the cursor at 1, B removing itself sets the cursor back to 0; the loop's
    // increment then lands on C, now at 1.
    const auto index = static_cast<std::int32_t>(it - dependents.begin());
    dependents.erase(static_cast<std::size_t>(index));
    // A running walk stays on the element it would visit next.
    if (walking && index <= dependentsCursor)
        --dependentsCursor;
}

void JNodeComponent::invalidate()
{
    // A nested call restarts the shared cursor and leaves it at the end, so the outer loop stops
    // too; only the outermost call clears the mark.
    const bool outer = !walking;
    walking = true;
    // The size is read again each round, so users added during the walk are reached as well.
    for (dependentsCursor = 0; dependentsCursor < static_cast<std::int32_t>(dependents.size()); ++dependentsCursor)
        dependents[static_cast<std::size_t>(dependentsCursor)]->markChanged();
    if (outer)
        walking = false;
}

} // namespace Brak
