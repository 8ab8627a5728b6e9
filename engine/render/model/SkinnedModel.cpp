#include "engine/render/model/SkinnedModel.h"

namespace Brak {

JSkinnedMesh::JSkinnedMesh(JMappedMemory* block) : source(block) {}

JSkinnedMesh::JSkinnedMesh(const JSkinnedMesh& other, CloneMap* cloneMap)
    : JNodeComponent(other, cloneMap), source(other.source)
{
}

JSkinnedMesh::~JSkinnedMesh() = default;

void JSkinnedMesh::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

JSkinnedModel::JSkinnedModel() = default;

JSkinnedModel::JSkinnedModel(const JSkinnedModel& source, CloneMap* cloneMap) : JNode(source, cloneMap)
{
    materials.resize(source.materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i)
        cloneOrShare<JMaterial2>(source.materials[i].get(), materials[i], cloneMap);
    for (const auto& bone : source.bones) {
        JNode* target = bone.get();
        if (bone && cloneMap)
            if (const auto it = cloneMap->find(bone.get()); it != cloneMap->end())
                if (auto* copy = dynamic_cast<JNode*>(it->second.get()))
                    target = copy;
        bones.emplace_back(target);
    }
    cloneOrShare<JSkinnedMesh>(source.mesh.get(), mesh, cloneMap);
}

JSkinnedModel::~JSkinnedModel() = default;

void JSkinnedModel::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

std::vector<CRefPtr<JMaterial2>>& JSkinnedModel::changeMaterials()
{
    markChanged();
    return materials;
}

std::vector<CRefPtr<JNode>>& JSkinnedModel::changeBones()
{
    markChanged();
    return bones;
}

void JSkinnedModel::setMesh(JSkinnedMesh* newMesh)
{
    markChanged();
    mesh = newMesh;
}

} // namespace Brak
