// Brak::JModelGroup: a group that draws a model: its geometry data, its
// effect materials and, optionally, a collision object over shared
// collision data. Here it holds the data.
#pragma once

#include "engine/core/collision/CollisionObject.h"
#include "engine/core/scene/Group.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroupData.h"

#include <vector>

namespace Brak {

class JModelGroup : public JGroup, public ID3DDeviceNotify {
public:
    explicit JModelGroup(JModelGroupData* data = nullptr);
    // Clone-map copy: the group copy; data and materials shared unless they
    // ask for duplication; a collision object of its own over the same data.
    JModelGroup(const JModelGroup& source, CloneMap* cloneMap);
    ~JModelGroup() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Marks the group changed, then replaces the data.
    void setData(JModelGroupData* newData);
    JModelGroupData* getData() const { return data.get(); }

    // With data: a collision object over it (created when the group has
    // none); null drops the collision object. Marks the group changed.
    void setCollisionData(JCollisionObject::JData* collisionData);
    JCollisionObject::JData* getCollisionData() const;
    JCollisionObject* getCollisionObject() override { return collision.get(); }

    // Marks the group changed; the materials for the caller to resize and fill.
    std::vector<CRefPtr<JMaterial2>>& changeMaterials();
    const std::vector<CRefPtr<JMaterial2>>& getMaterials() const { return materials; }

private:
    CRefPtr<JModelGroupData> data;
    CRefPtr<JCollisionObject> collision;
    std::vector<CRefPtr<JMaterial2>> materials;
};

} // namespace Brak
