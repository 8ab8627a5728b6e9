#include "engine/render/model/ModelGroup.h"

namespace Brak {

JModelGroup::JModelGroup(JModelGroupData* groupData) : data(groupData) {}

JModelGroup::JModelGroup(const JModelGroup& source, CloneMap* cloneMap) : JGroup(source, cloneMap)
{
    cloneOrShare<JModelGroupData>(source.data.get(), data, cloneMap);
    materials.resize(source.materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i)
        cloneOrShare<JMaterial2>(source.materials[i].get(), materials[i], cloneMap);
    if (source.collision)
        collision = new JCollisionObject(source.collision->getData(), this);
}

JModelGroup::~JModelGroup()
{
    if (collision)
        collision->setOwner(nullptr);
}

void JModelGroup::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JModelGroup::setData(JModelGroupData* newData)
{
    markChanged();
    data = newData;
}

void JModelGroup::setCollisionData(JCollisionObject::JData* collisionData)
{
    markChanged();
    if (!collisionData)
        collision = nullptr;
    else if (!collision)
        collision = new JCollisionObject(collisionData, this);
    else
        collision->setData(collisionData);
}

JCollisionObject::JData* JModelGroup::getCollisionData() const { return collision ? collision->getData() : nullptr; }

std::vector<CRefPtr<JMaterial2>>& JModelGroup::changeMaterials()
{
    markChanged();
    return materials;
}

} // namespace Brak
