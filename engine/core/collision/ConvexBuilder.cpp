#include "engine/core/collision/ConvexBuilder.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/math/BoundingBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace Brak {

namespace {

using CVector = CVector3<float>;
using CMesh = ConvexBuilder::JConvMesh;

constexpr float epsilon = 1e-5f;

float dot(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

[[noreturn]] void throwBadIndex() { throw std::out_of_range("invalid vector<T> subscript"); }

// Checks the face array against the vertex count and the attributes (when
// given); returns the face count.
std::size_t checkFaces(std::size_t vertexCount, const std::vector<std::int32_t>& faceIndices,
                       const std::vector<std::uint32_t>* attributes)
{
    if (vertexCount == 0)
        throwBadIndex();
    std::size_t faces = 0;
    for (std::size_t pos = 0; pos < faceIndices.size(); ++faces) {
        const std::int32_t count = faceIndices[pos];
        if (count < 3 || std::size_t(count) > faceIndices.size() - pos - 1)
            throw std::invalid_argument("ConvexBuilder: face " + std::to_string(faces) + " has a bad vertex count");
        for (std::int32_t i = 1; i <= count; ++i) {
            const std::int32_t index = faceIndices[pos + std::size_t(i)];
            if (index < 0 || std::size_t(index) >= vertexCount)
                throwBadIndex();
        }
        pos += std::size_t(count) + 1;
    }
    if (attributes && attributes->size() != faces)
        throw std::invalid_argument("ConvexBuilder: " + std::to_string(faces) + " faces but " +
                                    std::to_string(attributes->size()) + " attributes");
    return faces;
}

// The normal of a face (not unit): across its first three vertices, or,
// when they are (nearly) in line, Newell's sum over all its edges, which
// has the face's area as its length. Zero when the face has no area.
CVector faceNormal(const std::vector<CVector>& vertices, const std::vector<std::uint32_t>& face)
{
    const CVector& p1 = vertices[face[0]];
    const CVector e1 = vertices[face[1]] - p1;
    const CVector e2 = vertices[face[2]] - vertices[face[1]];
    const CVector cross = e1.cross(e2);
    if (cross.getLength() > epsilon * e1.getLength() * e2.getLength())
        return cross;
    CVector sum;
    for (std::size_t i = 1; i + 1 < face.size(); ++i)
        sum += (vertices[face[i]] - p1).cross(vertices[face[i + 1]] - p1);
    return sum;
}

// Planes compare with a tolerance: normals by component (1e-5), then offsets.
struct CPlaneLess {
    float tolerance;
    bool operator()(const ConvexBuilder::CPlane& a, const ConvexBuilder::CPlane& b) const
    {
        const float ca[3] = {a.normal.x, a.normal.y, a.normal.z};
        const float cb[3] = {b.normal.x, b.normal.y, b.normal.z};
        for (int i = 0; i < 3; ++i) {
            if (ca[i] < cb[i] - epsilon)
                return true;
            if (ca[i] > cb[i] + epsilon)
                return false;
        }
        return a.d < b.d - tolerance;
    }
};

// A mesh of the given faces of source (in their list order) and the
// vertices and edges they use.
CRefPtr<CMesh> copyFaces(const CMesh& source, std::uint32_t mark)
{
    CRefPtr<CMesh> mesh = new CMesh;
    std::vector<std::int32_t> newPosition(source.faces.size(), -1);
    std::vector<std::uint32_t> used;
    for (std::size_t i = 0; i < source.faces.size(); ++i) {
        if (source.faces[i].mark != mark)
            continue;
        newPosition[i] = std::int32_t(mesh->faces.size());
        mesh->faces.push_back(source.faces[i]);
        used.insert(used.end(), source.faces[i].vertices.begin(), source.faces[i].vertices.end());
    }
    std::sort(used.begin(), used.end());
    for (std::uint32_t v : source.vertices) {
        if (std::binary_search(used.begin(), used.end(), v))
            mesh->vertices.push_back(v);
    }
    for (const CMesh::CEdge& edge : source.edges) {
        CMesh::CEdge copy = edge;
        for (std::int32_t& face : copy.face)
            face = face >= 0 ? newPosition[std::size_t(face)] : -1;
        if (copy.face[0] < 0)
            std::swap(copy.face[0], copy.face[1]);
        if (copy.face[0] >= 0)
            mesh->edges.push_back(copy);
    }
    return mesh;
}

void writeU32(std::ostream& out, std::uint32_t v)
{
    const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    out.write(bytes, 4);
}

void writeFloat(std::ostream& out, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    writeU32(out, v);
}

void writeBox(std::ostream& out, const CBoundingBox<float>& box)
{
    for (float f : {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z})
        writeFloat(out, f);
}

struct CInnerRecord {
    CBoundingBox<float> box;
    std::uint32_t child0 = 0;
    std::uint32_t child1 = 0;
};

// Top-down tree over the leaves order[first, first + count); yields the node number.
std::uint32_t buildTree(const std::vector<CBoundingBox<float>>& leafBoxes, std::vector<std::uint32_t>& order,
                        std::size_t first, std::size_t count, std::vector<CInnerRecord>& inner)
{
    if (count == 1)
        return order[first];
    const std::size_t slot = inner.size();
    inner.emplace_back();
    CBoundingBox<float> box;
    for (std::size_t i = first; i < first + count; ++i)
        box.extend(leafBoxes[order[i]]);

    // The axis of the greatest maximum corner.
    int axis = box.max.y >= box.max.x ? 1 : 0;
    const float chosen = axis == 1 ? box.max.y : box.max.x;
    if (chosen < box.max.z)
        axis = 2;
    const auto along = [axis](const CVector& v) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
    const float split = (along(box.min) + along(box.max)) * 0.5f;

    std::size_t i = first, end = first + count;
    while (i < end) {
        const CBoundingBox<float>& leaf = leafBoxes[order[i]];
        if ((along(leaf.min) + along(leaf.max)) * 0.5f < split)
            ++i;
        else
            std::swap(order[i], order[--end]);
    }
    std::size_t front = i - first;
    if (front == 0 || front == count)
        front = count / 2;
    const std::uint32_t child0 = buildTree(leafBoxes, order, first, front, inner);
    const std::uint32_t child1 = buildTree(leafBoxes, order, first + front, count - front, inner);
    inner[slot] = {box, child0, child1};
    return std::uint32_t(leafBoxes.size() + slot);
}

} // namespace

void ConvexBuilder::weld(std::vector<CVector3<float>>& vertices, std::vector<std::int32_t>& faceIndices)
{
    checkFaces(vertices.size(), faceIndices, nullptr);
    struct CSides {
        std::int32_t face[2] = {-1, -1}; // forward (u < v), backward
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, CSides> edges;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> copies;
    const auto sideOf = [&](std::uint32_t u, std::uint32_t v) -> std::int32_t& {
        return edges[{std::min(u, v), std::max(u, v)}].face[u < v ? 0 : 1];
    };
    const auto isFree = [&](std::uint32_t u, std::uint32_t v) {
        auto it = edges.find({std::min(u, v), std::max(u, v)});
        return it == edges.end() || it->second.face[u < v ? 0 : 1] < 0;
    };

    std::int32_t face = 0;
    for (std::size_t pos = 0; pos < faceIndices.size(); ++face) {
        const std::size_t count = std::size_t(faceIndices[pos]);
        for (std::size_t i = 0; i < count; ++i) {
            const auto u = std::uint32_t(faceIndices[pos + 1 + i]);
            std::int32_t& vSlot = faceIndices[pos + 1 + (i + 1) % count];
            const auto v = std::uint32_t(vSlot);
            if (isFree(u, v)) {
                sideOf(u, v) = face;
                continue;
            }
            // The directed edge is taken: use a copy of v whose edge with u is free.
            std::vector<std::uint32_t>& chain = copies[v];
            auto it = std::find_if(chain.begin(), chain.end(), [&](std::uint32_t c) { return isFree(u, c); });
            std::uint32_t copy;
            if (it != chain.end()) {
                copy = *it;
            } else {
                copy = std::uint32_t(vertices.size());
                const CVector3<float> position = vertices[v];
                vertices.push_back(position);
                copies[v].push_back(copy);
            }
            sideOf(u, copy) = face;
            vSlot = std::int32_t(copy);
        }
        pos += count + 1;
    }
}

std::uint32_t ConvexBuilder::classify(const JConvMesh::CFace& face, const CPlane& plane) const
{
    std::uint32_t side = 0;
    for (std::uint32_t v : face.vertices) {
        const float s = dot(plane.normal, vertices[v]) + plane.d;
        if (s < -tolerance)
            side |= 2;
        else if (s > tolerance)
            side |= 1;
    }
    return side;
}

std::int32_t ConvexBuilder::choosePlane(const JConvMesh& mesh)
{
    ++planeStamp;
    std::int32_t best = -1;
    std::size_t bestDifference = 0;
    for (const JConvMesh::CFace& face : mesh.faces) {
        if (planeStamps[face.plane] == planeStamp)
            continue;
        planeStamps[face.plane] = planeStamp;
        const CPlane& plane = planes[face.plane];
        std::size_t front = 0, behind = 0;
        for (const JConvMesh::CFace& other : mesh.faces) {
            bool inFront;
            if (other.plane == face.plane)
                inFront = other.flipped;
            else
                inFront = classify(other, plane) != 2;
            ++(inFront ? front : behind);
        }
        if (front == 0 || behind == 0)
            continue;
        const std::size_t difference = front > behind ? front - behind : behind - front;
        if (best < 0 || difference < bestDifference) {
            best = std::int32_t(face.plane);
            bestDifference = difference;
        }
    }
    return best;
}

void ConvexBuilder::decompose(CRefPtr<JConvMesh> whole)
{
    // Front parts come out before back parts; an explicit stack keeps deep
    // splits off the call stack.
    std::vector<CRefPtr<JConvMesh>> stack{std::move(whole)};
    while (!stack.empty()) {
        CRefPtr<JConvMesh> mesh = std::move(stack.back());
        stack.pop_back();
        const std::int32_t chosen = choosePlane(*mesh);
        if (chosen < 0) {
            meshes.push_back(mesh);
            continue;
        }
        const CPlane& plane = planes[std::size_t(chosen)];
        for (JConvMesh::CFace& face : mesh->faces) {
            if (face.plane == std::uint32_t(chosen))
                face.mark = face.flipped ? 1 : 0;
            else
                face.mark = classify(face, plane) == 2 ? 0 : 1;
        }
        CRefPtr<JConvMesh> front = copyFaces(*mesh, 1);
        CRefPtr<JConvMesh> back = copyFaces(*mesh, 0);
        stack.push_back(std::move(back));
        stack.push_back(std::move(front));
    }
}

const std::vector<CRefPtr<ConvexBuilder::JConvMesh>>& ConvexBuilder::build(
    const std::vector<CVector3<float>>& inputVertices, const std::vector<std::int32_t>& faceIndices,
    const std::vector<std::uint32_t>& attributes)
{
    const std::size_t faceCount = checkFaces(inputVertices.size(), faceIndices, &attributes);
    if (faceCount == 0)
        throw std::invalid_argument("ConvexBuilder: the mesh has no faces");
    vertices = inputVertices;
    planes.clear();
    meshes.clear();
    float largest = 0;
    for (const CVector& v : vertices)
        largest = std::max(largest, v.getLength());
    tolerance = 1e-5f * largest;

    // Lists run newest first: the last input vertex and face lead.
    CRefPtr<JConvMesh> mesh = new JConvMesh;
    for (std::size_t i = vertices.size(); i-- > 0;)
        mesh->vertices.push_back(std::uint32_t(i));
    std::vector<JConvMesh::CFace> inputOrder(faceCount);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> edgeMap;
    std::vector<JConvMesh::CEdge> edges;
    std::map<CPlane, std::uint32_t, CPlaneLess> planeTable(CPlaneLess{tolerance});
    std::size_t pos = 0;
    for (std::size_t f = 0; f < faceCount; ++f) {
        JConvMesh::CFace& face = inputOrder[f];
        const std::size_t count = std::size_t(faceIndices[pos]);
        for (std::size_t i = 0; i < count; ++i)
            face.vertices.push_back(std::uint32_t(faceIndices[pos + 1 + i]));
        pos += count + 1;
        face.attribute = attributes[f];
        // Face positions in the list are counted from the end of the input.
        const auto listPosition = std::int32_t(faceCount - 1 - f);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t u = face.vertices[i], v = face.vertices[(i + 1) % count];
            auto [it, created] = edgeMap.try_emplace({std::min(u, v), std::max(u, v)}, edges.size());
            if (created)
                edges.push_back({{u, v}, {listPosition, -1}});
            else if (edges[it->second].face[1] < 0)
                edges[it->second].face[1] = listPosition;
        }

        const CVector& p1 = vertices[face.vertices[0]];
        const CVector cross = faceNormal(vertices, face.vertices);
        const float length = cross.getLength();
        if (!(length > 0) || !std::isfinite(length))
            throw std::invalid_argument("ConvexBuilder: face " + std::to_string(f) + " has no area");
        CPlane plane{cross * (1.0f / length), 0};
        plane.d = -dot(plane.normal, p1);
        bool negate = plane.d < -tolerance;
        if (!negate && std::fabs(plane.d) < tolerance) {
            for (float c : {plane.normal.z, plane.normal.y, plane.normal.x}) {
                if (std::fabs(c) > epsilon) {
                    negate = c < 0;
                    break;
                }
            }
        }
        if (negate) {
            plane.normal = -plane.normal;
            plane.d = -plane.d;
            face.flipped = true;
        }
        auto [entry, added] = planeTable.try_emplace(plane, std::uint32_t(planes.size()));
        if (added)
            planes.push_back(plane);
        face.plane = entry->second;
    }
    mesh->faces.assign(inputOrder.rbegin(), inputOrder.rend());
    mesh->edges.assign(edges.rbegin(), edges.rend());
    planeStamps.assign(planes.size(), planeStamp);

    decompose(mesh);
    return meshes;
}

CRefPtr<JCollisionObject::JData> buildCollisionData(std::vector<CVector3<float>> vertices,
                                                    std::vector<std::int32_t> faceIndices,
                                                    const std::vector<std::uint32_t>& attributes)
{
    ConvexBuilder::weld(vertices, faceIndices);
    ConvexBuilder builder;
    const auto& meshes = builder.build(vertices, faceIndices, attributes);
    const auto& positions = builder.getVertices();

    CRefPtr<JMemoryStreamBlock> block = new JMemoryStreamBlock;
    std::ostream& out = *block;
    writeU32(out, 1);
    writeU32(out, std::uint32_t(meshes.size()));
    std::vector<CBoundingBox<float>> leafBoxes;
    for (const auto& mesh : meshes) {
        CBoundingBox<float> box;
        CVector sum;
        for (std::uint32_t v : mesh->vertices) {
            box.extend(positions[v]);
            sum += positions[v];
        }
        leafBoxes.push_back(box);
        const CVector centre = sum * (1.0f / float(mesh->vertices.size()));
        writeU32(out, mesh->faces.front().attribute);
        writeU32(out, std::uint32_t(mesh->vertices.size()));
        for (std::uint32_t v : mesh->vertices) {
            writeFloat(out, positions[v].x);
            writeFloat(out, positions[v].y);
            writeFloat(out, positions[v].z);
        }
        writeFloat(out, centre.x);
        writeFloat(out, centre.y);
        writeFloat(out, centre.z);
    }

    // The tree uses pieceCount - 1 inner nodes.
    std::vector<std::uint32_t> order(meshes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint32_t(i);
    std::vector<CInnerRecord> inner;
    inner.reserve(order.size());
    const std::uint32_t root = buildTree(leafBoxes, order, 0, order.size(), inner);

    writeU32(out, std::uint32_t(leafBoxes.size()));
    for (std::size_t i = 0; i < leafBoxes.size(); ++i) {
        writeBox(out, leafBoxes[i]);
        writeU32(out, std::uint32_t(i));
    }
    writeU32(out, std::uint32_t(inner.size()));
    for (const CInnerRecord& record : inner) {
        writeBox(out, record.box);
        writeU32(out, record.child0);
        writeU32(out, record.child1);
    }
    writeU32(out, root);
    if (!out)
        throw std::runtime_error("ConvexBuilder: writing the collision data failed");
    return new JCollisionObject::JData(block.get());
}

} // namespace Brak
