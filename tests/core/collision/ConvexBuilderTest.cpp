#include "CollisionFixtures.h"

#include "engine/core/collision/CollisionSolver.h"
#include "engine/core/collision/ConvexBuilder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace collision_test;
using Brak::ConvexBuilder;

namespace {

struct Mesh {
    std::vector<Vec> vertices;
    std::vector<std::int32_t> faces;
    std::vector<std::uint32_t> attributes;

    // An axis-aligned cube with outward quads.
    void addCube(const Vec& min, const Vec& max, std::uint32_t attribute)
    {
        const auto base = std::int32_t(vertices.size());
        for (const Vec& c : boxCorners(min, max))
            vertices.push_back(c);
        // Corner i: bit 0 = x, bit 1 = y, bit 2 = z.
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads) {
            faces.push_back(4);
            for (int i : q)
                faces.push_back(base + i);
            attributes.push_back(attribute);
        }
    }
};

TEST(ConvexBuilder, CubeGivesOnePieceThatParsesBack)
{
    Mesh mesh;
    mesh.addCube({-1, -1, -1}, {1, 1, 1}, 9);
    CRefPtr<JCollisionObject::JData> data = Brak::buildCollisionData(mesh.vertices, mesh.faces, mesh.attributes);
    data->ensureValid();
    ASSERT_EQ(data->getPieces().size(), 1u);
    EXPECT_EQ(data->getPieces()[0].vertices.size(), 8u);
    EXPECT_EQ(data->getPieces()[0].mask, 9u);
    EXPECT_EQ(data->getPieces()[0].centre, Vec(0, 0, 0));
    EXPECT_TRUE(data->getInnerNodes().empty());
    EXPECT_EQ(data->getRoot(), &data->getLeaves()[0]);
    EXPECT_EQ(data->getRoot()->min[0], -1.0f);
    EXPECT_EQ(data->getRoot()->max[2], 1.0f);
    // Version 1 leads the block.
    EXPECT_EQ(data->getSource()->getData()[0], 1);
}

TEST(ConvexBuilder, DisjointCubesGiveTwoPiecesUnderOneInnerNode)
{
    Mesh mesh;
    mesh.addCube({0, 0, 0}, {1, 1, 1}, 1);
    mesh.addCube({3, 0, 0}, {4, 1, 1}, 2);
    CRefPtr<JCollisionObject::JData> data = Brak::buildCollisionData(mesh.vertices, mesh.faces, mesh.attributes);
    data->ensureValid();
    ASSERT_EQ(data->getPieces().size(), 2u);
    ASSERT_EQ(data->getInnerNodes().size(), 1u);
    EXPECT_EQ(data->getRoot(), &data->getInnerNodes()[0]);
    std::uint32_t masks = 0;
    for (const auto& piece : data->getPieces()) {
        EXPECT_EQ(piece.vertices.size(), 8u);
        masks |= piece.mask;
        // Each piece lies in one cube.
        const float x = piece.vertices[0].x;
        for (const Vec& v : piece.vertices)
            EXPECT_EQ(v.x >= 2, x >= 2);
    }
    EXPECT_EQ(masks, 3u);
    EXPECT_EQ(data->getRoot()->max[0], 4.0f);
}

TEST(ConvexBuilder, LShapeSplitsIntoConvexPieces)
{
    // Two cubes sharing a face region make an L-shaped solid: a concave mesh.
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0},
                     {0, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 1, 1}, {1, 2, 1}, {0, 2, 1}};
    // Bottom (z = 0) as two quads, top likewise, and six side quads.
    const std::vector<std::vector<std::int32_t>> faces = {
        {0, 3, 2, 1}, {0, 5, 4, 3}, {6, 7, 8, 9}, {6, 9, 10, 11}, {0, 1, 7, 6}, {1, 2, 8, 7},
        {2, 3, 9, 8}, {3, 4, 10, 9}, {4, 5, 11, 10}, {5, 0, 6, 11}};
    for (const auto& f : faces) {
        mesh.faces.push_back(std::int32_t(f.size()));
        mesh.faces.insert(mesh.faces.end(), f.begin(), f.end());
        mesh.attributes.push_back(1);
    }
    ConvexBuilder builder;
    const auto& pieces = builder.build(mesh.vertices, mesh.faces, mesh.attributes);
    EXPECT_EQ(pieces.size(), 2u);
    std::size_t faceTotal = 0;
    for (const auto& piece : pieces)
        faceTotal += piece->faces.size();
    EXPECT_EQ(faceTotal, faces.size()) << "no face is cut or lost";
}

TEST(ConvexBuilder, RepeatedDirectedEdgeDuplicatesTheVertex)
{
    std::vector<Vec> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Both faces walk 0 -> 1.
    std::vector<std::int32_t> faces = {3, 0, 1, 2, 3, 0, 1, 3};
    ConvexBuilder::weld(vertices, faces);
    ASSERT_EQ(vertices.size(), 5u);
    EXPECT_EQ(vertices[4], Vec(1, 0, 0));
    EXPECT_EQ(faces, (std::vector<std::int32_t>{3, 0, 1, 2, 3, 0, 4, 3}));

    // A closed mesh needs no copy.
    Mesh cube;
    cube.addCube({0, 0, 0}, {1, 1, 1}, 1);
    ConvexBuilder::weld(cube.vertices, cube.faces);
    EXPECT_EQ(cube.vertices.size(), 8u);
}

TEST(ConvexBuilder, CanonicalPlaneSign)
{
    struct Case {
        const char* name;
        std::vector<Vec> triangle; // wound so that the normal is as named
        Vec normal;
        bool flipped;
    };
    const Case cases[] = {
        {"through origin, normal -z", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, 1}, true},
        {"through origin, normal +z", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}, false},
        {"through origin, normal -y", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 0}, true},
        {"through origin, normal -x", {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {1, 0, 0}, true},
        {"off origin, normal +z at z = 2", {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}, {0, 0, -1}, true},
        {"off origin, normal -z at z = 2", {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}}, {0, 0, -1}, false},
    };
    for (const Case& c : cases) {
        ConvexBuilder builder;
        const auto& meshes = builder.build(c.triangle, {3, 0, 1, 2}, {5});
        ASSERT_EQ(meshes.size(), 1u) << c.name;
        const auto& face = meshes[0]->faces[0];
        EXPECT_EQ(face.flipped, c.flipped) << c.name;
        const Vec n = builder.getPlanes()[face.plane].normal;
        EXPECT_NEAR((n - c.normal).getLength(), 0, 1e-6f) << c.name;
        EXPECT_GE(builder.getPlanes()[face.plane].d, 0.0f) << c.name;
    }
}

TEST(ConvexBuilder, RefusesBadInput)
{
    const std::vector<Vec> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ConvexBuilder builder;
    try {
        builder.build({}, {}, {});
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
    EXPECT_THROW(builder.build(tri, {3, 0, 1, 3}, {0}), std::out_of_range);
    EXPECT_THROW(builder.build(tri, {3, 0, 1, -1}, {0}), std::out_of_range);
    EXPECT_THROW(builder.build(tri, {4, 0, 1, 2}, {0}), std::invalid_argument) << "count past the end";
    EXPECT_THROW(builder.build(tri, {2, 0, 1}, {0}), std::invalid_argument);
    EXPECT_THROW(builder.build(tri, {3, 0, 1, 2}, {}), std::invalid_argument) << "attribute missing";
    EXPECT_THROW(builder.build(tri, {3, 0, 1, 1}, {0}), std::invalid_argument) << "no area";
    EXPECT_THROW(builder.build(tri, {}, {}), std::invalid_argument) << "no faces";
}

// Faces whose first vertices are in line (a T-vertex on an edge) take
// their plane from the whole face; only faces without area are refused.
TEST(ConvexBuilder, FacesWithVerticesInLine)
{
    struct Case {
        const char* name;
        std::vector<Vec> face;
        Vec normal; // as stored: canonical sign
        bool flipped;
    };
    const Case cases[] = {
        {"pentagon, T-vertex second", {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, 1}, false},
        {"pentagon, T-vertex first", {{0.5f, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}, {0, 0, 2}}, {0, 0, -1}, true},
        {"hexagon, two T-vertices, wound the other way",
         {{0, 0, 1}, {0, 0.25f, 1}, {0, 0.5f, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}},
         {0, 0, -1},
         false},
        {"quad, first three in line, tilted",
         {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {0, 0, 3}},
         {-0.70710678f, 0.70710678f, 0},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> faces{std::int32_t(c.face.size())};
        for (std::size_t i = 0; i < c.face.size(); ++i)
            faces.push_back(std::int32_t(i));
        ConvexBuilder builder;
        const auto& meshes = builder.build(c.face, faces, {7});
        ASSERT_EQ(meshes.size(), 1u);
        const auto& face = meshes[0]->faces[0];
        EXPECT_EQ(face.flipped, c.flipped);
        const Vec n = builder.getPlanes()[face.plane].normal;
        EXPECT_NEAR((n - c.normal).getLength(), 0, 1e-6f);
        // Every vertex lies on the plane.
        for (const Vec& v : c.face)
            EXPECT_NEAR(n.x * v.x + n.y * v.y + n.z * v.z + builder.getPlanes()[face.plane].d, 0, 1e-6f);
    }

    // Faces without area are still refused.
    const std::vector<Vec> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    ConvexBuilder builder;
    EXPECT_THROW(builder.build(line, {4, 0, 1, 2, 3}, {0}), std::invalid_argument) << "all in line";
    EXPECT_THROW(builder.build(line, {4, 0, 1, 0, 1}, {0}), std::invalid_argument) << "back and forth";

    // A cube whose bottom carries a T-vertex builds one piece that collides.
    LinkScope scope;
    Mesh mesh;
    mesh.addCube({0, 0, 0}, {1, 1, 1}, 1);
    mesh.vertices.push_back({0.5f, 0, 0});
    // Bottom quad {0, 2, 3, 1} becomes {0, 2, 3, 1, T} with T between 1 and 0.
    mesh.faces.erase(mesh.faces.begin(), mesh.faces.begin() + 5);
    mesh.faces.insert(mesh.faces.begin(), {5, 0, 2, 3, 1, 8});
    CRefPtr<FakeNode> a = new FakeNode;
    a->object = new JCollisionObject(
        Brak::buildCollisionData(mesh.vertices, mesh.faces, mesh.attributes).get(), a.get());
    a->object->getData()->ensureValid();
    ASSERT_EQ(a->object->getData()->getPieces().size(), 1u);
    CRefPtr<FakeNode> b = new FakeNode;
    b->attach(boxBlock({0.5f, 0.5f, -1}, {2, 2, 0.5f}, 1));
    CRefPtr<Brak::JCollisionSolver> solver = new Brak::JCollisionSolver;
    solver->getEncounter(a.get(), b.get());
    EXPECT_TRUE(solver->solve());
}

TEST(ConvexBuilder, BuiltDataCollides)
{
    LinkScope scope;
    Mesh mesh;
    mesh.addCube({0, 0, 0}, {1, 1, 1}, 1);
    mesh.addCube({3, 0, 0}, {4, 1, 1}, 2);
    CRefPtr<FakeNode> a = new FakeNode;
    a->object = new JCollisionObject(
        Brak::buildCollisionData(mesh.vertices, mesh.faces, mesh.attributes).get(), a.get());
    CRefPtr<FakeNode> b = new FakeNode;
    b->attach(boxBlock({3.5f, 0.5f, 0.5f}, {5, 2, 2}, 3));
    CRefPtr<Brak::JCollisionSolver> solver = new Brak::JCollisionSolver;
    solver->getEncounter(a.get(), b.get());
    EXPECT_TRUE(solver->solve());
    EXPECT_EQ(scope.link.lastResult, 2u);
    EXPECT_EQ(solver->getContacts().size(), 1u);
}

} // namespace
