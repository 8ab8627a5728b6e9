// Brak::ConvexBuilder: the offline side of the collision data. It splits a
// polygon mesh into convex pieces along the planes of its own faces (no face
// is cut), builds the box tree over the pieces and writes the collision data
// block.
//
// Faces are given as a flat array: each face is its vertex count followed by
// that many vertex indices; one 32-bit attribute per face.
#pragma once

#include "engine/core/collision/CollisionObject.h"
#include "engine/core/math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Brak {

class ConvexBuilder {
public:
    struct CPlane {
        CVector3<float> normal;
        float d = 0; // normal . p + d = 0 on the plane
    };

    // A part of the mesh: the faces it holds and the vertices they use. Lists
    // run newest record first.
    class JConvMesh : public JClass {
    public:
        struct CFace {
            std::uint32_t plane = 0;
            bool flipped = false;
            std::uint32_t attribute = 0;
            std::uint32_t mark = 0;
            std::vector<std::uint32_t> vertices; // indices into the builder's vertex array
        };
        struct CEdge {
            std::uint32_t vertex[2];
            std::int32_t face[2]; // positions in the face list; -1 = none
        };

        std::vector<std::uint32_t> vertices; // indices into the builder's vertex array
        std::vector<CFace> faces;
        std::vector<CEdge> edges;
    };

    // Gives every directed edge at most one face: a face that would reuse a
    // directed edge gets a copy of the edge's end vertex, appended to vertices.
    // Bad input throws as build does.
    static void weld(std::vector<CVector3<float>>& vertices, std::vector<std::int32_t>& faceIndices);

    // Splits the mesh into convex meshes. An empty vertex array or a vertex
    // index out of range throws std::out_of_range; a face array that does not
    // match the attributes, a face of fewer than three vertices or a face
    // without area throws std::invalid_argument.
    const std::vector<CRefPtr<JConvMesh>>& build(const std::vector<CVector3<float>>& vertices,
                                                const std::vector<std::int32_t>& faceIndices,
                                                const std::vector<std::uint32_t>& attributes);

    const std::vector<CVector3<float>>& getVertices() const { return vertices; }
    const std::vector<CPlane>& getPlanes() const { return planes; }
    const std::vector<CRefPtr<JConvMesh>>& getMeshes() const { return meshes; }
    // 1e-5 times the largest vertex distance from the origin of this build.
    float getTolerance() const { return tolerance; }

private:
    std::int32_t choosePlane(const JConvMesh& mesh);
    // 1 front, 2 behind, other values: on or straddling.
    std::uint32_t classify(const JConvMesh::CFace& face, const CPlane& plane) const;
    void decompose(CRefPtr<JConvMesh> mesh);

    std::vector<CVector3<float>> vertices;
    std::vector<CPlane> planes;
    std::vector<std::uint32_t> planeStamps;
    std::uint32_t planeStamp = 0;
    float tolerance = 0;
    std::vector<CRefPtr<JConvMesh>> meshes;
};

// Welds and splits the mesh, builds the box tree and writes the collision
// data block (version 1); the data returned has the block as its source.
CRefPtr<JCollisionObject::JData> buildCollisionData(std::vector<CVector3<float>> vertices,
                                                    std::vector<std::int32_t> faceIndices,
                                                    const std::vector<std::uint32_t>& attributes);

} // namespace Brak
