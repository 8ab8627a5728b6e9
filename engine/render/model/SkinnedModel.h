// Brak::JSkinnedMesh: the skinned mesh component built from a data block
// when the device exists; Brak::JSkinnedModel: the node that draws it with
// its effect materials and bone nodes. Here they hold the data.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/Node.h"
#include "engine/render/material/Material2.h"

#include <vector>

namespace Brak {

class JSkinnedMesh : public JNodeComponent, public ID3DDeviceNotify {
public:
    explicit JSkinnedMesh(JMappedMemory* source);
    JSkinnedMesh(const JSkinnedMesh& source, CloneMap* cloneMap);
    ~JSkinnedMesh() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    CRefPtr<JMappedMemory> getSource() const { return source; }

private:
    CRefPtr<JMappedMemory> source;
};

class JSkinnedModel : public JNode, public ID3DDeviceNotify {
public:
    // No materials, bones or mesh.
    JSkinnedModel();
    // Clone-map copy: materials and mesh shared unless they ask for
    // duplication; bones become their copies when the map holds them.
    JSkinnedModel(const JSkinnedModel& source, CloneMap* cloneMap);
    ~JSkinnedModel() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Each marks the model changed first.
    std::vector<CRefPtr<JMaterial2>>& changeMaterials();
    std::vector<CRefPtr<JNode>>& changeBones();
    void setMesh(JSkinnedMesh* newMesh);

    const std::vector<CRefPtr<JMaterial2>>& getMaterials() const { return materials; }
    const std::vector<CRefPtr<JNode>>& getBones() const { return bones; }
    JSkinnedMesh* getMesh() const { return mesh.get(); }

private:
    std::vector<CRefPtr<JMaterial2>> materials;
    std::vector<CRefPtr<JNode>> bones;
    CRefPtr<JSkinnedMesh> mesh;
};

} // namespace Brak
