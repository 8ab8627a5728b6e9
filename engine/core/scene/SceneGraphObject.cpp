#include "engine/core/scene/SceneGraphObject.h"

#include "engine/core/scene/NodeComponent.h"

namespace Brak {

JSceneGraphObject::JSceneGraphObject(const JSceneGraphObject& source)
    : JDispatchClass(source), owner(source.owner), name(source.name), invalid(source.invalid)
{
}

JSceneGraphObject::JSceneGraphObject(const JSceneGraphObject& source, CloneMap* cloneMap)
    : JDispatchClass(source), owner(source.owner), invalid(true)
{
    if (cloneMap)
        (*cloneMap)[&source] = this;
    name = source.name;
}

JSceneGraphObject& JSceneGraphObject::operator=(const JSceneGraphObject& source)
{
    owner = source.owner;
    invalid = source.invalid;
    name = source.name;
    return *this;
}

void JSceneGraphObject::setInvalid(bool value)
{
    if (value)
        markChanged();
    else
        ensureValid();
}

void JSceneGraphObject::finalRelease() { markChanged(); }

bool isDuplicatedOnClone(const JSceneGraphObject* object)
{
    const auto* component = dynamic_cast<const JNodeComponent*>(object);
    return component && component->getDuplicateOnClone();
}

} // namespace Brak
