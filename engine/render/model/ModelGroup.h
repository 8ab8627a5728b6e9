// Brak::JModelGroup: a group that draws a model: its geometry data, its
// effect materials and, optionally, a collision object over shared
// collision data.
//
// Opaque faces go per subset to the frame's state sorter through the
// subset's material; the ordered faces are one distance-sorted batch drawn
// back to front through their plane tree. Point and segment queries are
// answered by the data's collision tree. The merged constructor joins every
// model group of a subtree into one mesh.
#pragma once

#include "engine/core/collision/CollisionObject.h"
#include "engine/core/scene/Group.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroupData.h"

#include <vector>

namespace Brak {

class alignas(16) JModelGroup : public JGroup, public ID3DDeviceNotify, public IRenderContext::COrderedBatch {
public:
    // One subset of the data as a state-sorter batch of the owning group.
    class CSubset final : public CStateSorter::IBatch {
    public:
        CSubset(JModelGroup& group, std::size_t index) : group(&group), index(index) {}
        void draw() override;
        JModelGroup* group;
        std::size_t index; // into the data's subset records
    };

    explicit JModelGroup(JModelGroupData* data = nullptr);
    // Merged construction: one mesh from every model group under root (with
    // data, a source block and materials), placed relative to root; the
    // materials merged by identity. Without any, the group has no data.
    explicit JModelGroup(JNode* root);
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
    const std::vector<CSubset>& getSubsetBatches() const { return subsetBatches; }

    void setInvalid(bool value) override;
    void render(bool effectPass, IRenderContext& context) override;
    bool containsPoint(const CVector3<float>& worldPoint) override;
    void intersectSegment(const CSegment& segment, bool flag) override;
    void getBoundingBox(CBoundingBox<float>& box) override;

    // The ordered batch: sorts the ordered faces for the camera and draws
    // them in runs of one subset.
    void draw() override;

protected:
    void validate() override;
    void invalidate() override;

private:
    JMaterial2* materialAt(std::uint32_t index) const;
    void collectMerged(JNode& node, JNode& root, std::vector<JModelGroupData::CMesh>& records);

    std::vector<CSubset> subsetBatches;
    CRefPtr<JCollisionObject> collision;
    std::vector<CRefPtr<JMaterial2>> materials;
    CRefPtr<JModelGroupData> data;
};

} // namespace Brak
