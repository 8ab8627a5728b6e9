#include "engine/render/model/ModelGroupData.h"

namespace Brak {

JModelGroupData::JModelGroupData(JMappedMemory* block) : source(block) {}

JModelGroupData::JModelGroupData(const JModelGroupData& other, CloneMap* cloneMap)
    : JNodeComponent(other, cloneMap), source(other.source), format(other.format), meshes(other.meshes)
{
}

JModelGroupData::~JModelGroupData() = default;

void JModelGroupData::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JModelGroupData::setFormat(std::uint32_t value)
{
    markChanged();
    format = value;
}

void JModelGroupData::setSource(JMappedMemory* block)
{
    markChanged();
    source = block;
}

std::vector<JModelGroupData::CMesh>& JModelGroupData::changeMeshes()
{
    markChanged();
    return meshes;
}

} // namespace Brak
