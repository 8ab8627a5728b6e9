// Brak::JModelGroupData: the geometry of a model group: a source block and
// a list of mesh records, each with its own data block, transform and
// remapping table. The meshes are built from the blocks when the device
// exists; here the data is held as read.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/scene/NodeComponent.h"

#include <cstdint>
#include <vector>

namespace Brak {

class JModelGroupData : public JNodeComponent {
public:
    struct CMesh {
        std::vector<std::uint32_t> list;
        CBoundingBox<float> box{{-1, -1, -1}, {1, 1, 1}};
        std::uint32_t word = 0;
        CRefPtr<JMappedMemory> block;
        CMatrix transform = CMatrix::identity();
        // Looked up by a value modulo its length.
        std::vector<std::uint32_t> remapping;
    };

    // Format word 12, no meshes, the given source (may be null).
    explicit JModelGroupData(JMappedMemory* source = nullptr);
    JModelGroupData(const JModelGroupData& source, CloneMap* cloneMap);
    ~JModelGroupData() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Each marks the data changed first.
    void setFormat(std::uint32_t format);
    void setSource(JMappedMemory* block);
    std::vector<CMesh>& changeMeshes();

    std::uint32_t getFormat() const { return format; }
    CRefPtr<JMappedMemory> getSource() const { return source; }
    const std::vector<CMesh>& getMeshes() const { return meshes; }

private:
    CRefPtr<JMappedMemory> source;
    std::uint32_t format = 12;
    std::vector<CMesh> meshes;
};

} // namespace Brak
