// Model groups and their data on a device: what the device build makes,
// the back-to-front order of the ordered faces, point and segment queries,
// merged construction and the frames they draw.
#include "ModelFixture.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/core/DynamicBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace Brak;
using namespace modelbytes;
using namespace modeltest;

namespace {

CMatrix scaling(float x, float y, float z)
{
    CMatrix m = CMatrix::identity();
    m._11 = x;
    m._22 = y;
    m._33 = z;
    return m;
}

// Part 0: a red quad left (attribute 0) and a green quad right (attribute
// 1) at z = 0; the ordered set is empty; subsets name materials 0 and 1.
CBlock twoSubsets()
{
    CBlock b;
    b.parts.resize(1);
    addQuad(b.parts[0], -1, -0.5f, 0, 0.5f, 0, 0);
    addQuad(b.parts[0], 0, -0.5f, 1, 0.5f, 0, 1);
    b.subsets.resize(2);
    b.subsets[1].material = 1;
    return b;
}

// Four ordered quads, one subset each (face pairs 0-1, 2-3, 4-5, 6-7), and
// a two-node tree: the root splits at z = 1 (front list: quad 2, back
// list: quad 3) with a front child splitting at x = 0 (front: quad 0,
// back: quad 1).
CBlock orderedQuads()
{
    CBlock b;
    for (std::uint32_t q = 0; q < 4; ++q)
        addQuad(b.ordered, -1, -1, 1, 1, float(q), q);
    b.subsets.resize(4);
    for (std::uint32_t s = 0; s < 4; ++s)
        b.subsets[s].material = s;
    CSortNode root;
    root.c = 1;
    root.d = -1;
    root.front = 1;
    root.frontList = {4, 5};
    root.backList = {6, 7};
    CSortNode child;
    child.a = 1;
    child.frontList = {0, 1};
    child.backList = {2, 3};
    b.sortNodes = {root, child};
    return b;
}

// A collision tree over the box -2..2: x > 0 goes to a node with a front
// child only (its leaf is solid); x <= 0 to a node with a back child only
// whose own content is 5 and whose leaf is empty.
CBlock collisionBox()
{
    CBlock b;
    b.parts.resize(1);
    addQuad(b.parts[0], -2, -2, 2, 2, -2, 0);
    addQuad(b.parts[0], -2, -2, 2, 2, 2, 0);
    b.subsets.resize(1);
    CTreeNode root;
    root.a = 1;
    root.front = 1;
    root.back = 2;
    CTreeNode frontOnly;
    frontOnly.c = 1;
    frontOnly.front = 3;
    CTreeNode backOnly;
    backOnly.back = 4;
    backOnly.content = 5;
    CTreeNode solid;
    solid.content = 1;
    CTreeNode empty;
    b.tree = {root, frontOnly, backOnly, solid, empty};
    return b;
}

// A memory block that counts the views released and names itself.
class JCountingBlock : public JMemoryStreamBlock {
public:
    explicit JCountingBlock(const std::string& bytes) { write(bytes.data(), std::streamsize(bytes.size())); }
    void unmap() override { ++unmaps; }
    std::string getName() override { return "counted.blk"; }
    int unmaps = 0;
};

class ModelGroupTest : public ModelFixture {};

TEST_F(ModelGroupTest, TheSourceStaysMappedOnlyWhileOrderedFacesAreReadFromIt)
{
    for (bool ordered : {false, true}) {
        SCOPED_TRACE(ordered ? "with ordered faces" : "without");
        CBlock block = ordered ? orderedQuads() : twoSubsets();
        CRefPtr<JCountingBlock> source(new JCountingBlock(buildBlock(block)));
        CRefPtr<JModelGroupData> data(new JModelGroupData(source.get()));
        data->ensureValid();
        EXPECT_EQ(source->unmaps, ordered ? 0 : 1);
        setDevice(nullptr);
        EXPECT_EQ(source->unmaps, ordered ? 1 : 2) << "device destruction closes the view";
        startDevice();
        EXPECT_EQ(data->getOrderedFaceCount(), ordered ? 8u : 0u) << "the next device builds the same";
        data = nullptr;
    }
}

TEST_F(ModelGroupTest, TheDeviceBuildMakesPartsSubsetsAndBoxesAgainAfterARecreate)
{
    CBlock block = twoSubsets();
    addQuad(block.ordered, -3, 0, -2, 4, 1, 0);
    block.version = 9;
    block.lightmaps = {{2, 1, {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0}}, {0, 0, {}}};
    CRefPtr<JModelGroupData> data(new JModelGroupData(blockFile("two.blk", block).get()));
    EXPECT_EQ(data->getVersion(), 12u) << "before any block is read";
    data->ensureValid();
    auto check = [&] {
        EXPECT_EQ(data->getVersion(), 9u);
        ASSERT_EQ(data->getParts().size(), 1u);
        const JModelGroupData::CLiveMesh& part = data->getParts()[0];
        ASSERT_TRUE(part.mesh);
        EXPECT_EQ(part.fvf, kFvfXyz);
        ASSERT_EQ(part.attributes.size(), 2u);
        EXPECT_EQ(part.attributes.at(0).FaceCount, 2u);
        EXPECT_EQ(part.attributes.at(1).FaceStart, 2u);
        ASSERT_EQ(data->getSubsets().size(), 2u);
        EXPECT_EQ(data->getSubsets()[1].attributeId, 1u);
        EXPECT_EQ(data->getSubsets()[1].material, 1u);
        EXPECT_EQ(data->getOrderedFaceCount(), 2u);
        EXPECT_TRUE(data->getOrderedVertexBuffer());
        EXPECT_EQ(data->getFaceSubsets().size(), 2u);
        ASSERT_EQ(data->getLightmaps().size(), 2u);
        EXPECT_TRUE(data->getLightmaps()[0].texture);
        EXPECT_FALSE(data->getLightmaps()[1].texture) << "an empty lightmap has no texture";
    };
    check();
    EXPECT_EQ(data->getPartsBox(), CBoundingBox<float>({-1, -0.5f, 0}, {1, 0.5f, 0}));
    EXPECT_EQ(data->getOrderedBox(), CBoundingBox<float>({-3, 0, 1}, {-2, 4, 1}));
    EXPECT_EQ(data->getWholeBox(), CBoundingBox<float>({-3, -0.5f, 0}, {1, 4, 1}));

    setDevice(nullptr);
    EXPECT_TRUE(data->getParts().empty());
    EXPECT_TRUE(data->getSubsets().empty());
    startDevice();
    check();
}

TEST_F(ModelGroupTest, APartWithoutFacesKeepsItsSlotAndDrawsNothing)
{
    CBlock block = twoSubsets();
    CGeometry bare;
    bare.vertices = {5, 5, 5};
    block.parts.insert(block.parts.begin(), bare);
    block.subsets[0].part = 0;
    block.subsets[1].part = 1;
    CRefPtr<JModelGroupData> data(new JModelGroupData(blockFile("bare.blk", block).get()));
    data->ensureValid();
    ASSERT_EQ(data->getParts().size(), 2u);
    EXPECT_FALSE(data->getParts()[0].mesh);
    EXPECT_TRUE(data->getParts()[0].attributes.empty());
    EXPECT_TRUE(data->getParts()[1].mesh);
    EXPECT_EQ(data->getPartsBox().max, CVector3<float>(5, 5, 5)) << "its vertices still count for the box";
}

TEST_F(ModelGroupTest, AHostileBlockIsRefusedByValidationNamingTheFile)
{
    CBlock block = twoSubsets();
    block.parts[0].indices[0] = 200;
    CRefPtr<JModelGroup> group(new JModelGroup(new JModelGroupData(blockFile("bad.blk", block).get())));
    try {
        group->ensureValid();
        FAIL() << "not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Bad model data in \""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("bad.blk\": part: face index out of range"), std::string::npos)
            << e.what();
    }
}

TEST_F(ModelGroupTest, OrderedFacesFollowThePlaneTreeFromEitherSideAndOnThePlane)
{
    CRefPtr<JModelGroupData> data(new JModelGroupData(blockFile("ordered.blk", orderedQuads()).get()));
    data->ensureValid();
    const struct {
        const char* where;
        CVector3<float> eye;
        std::vector<std::uint32_t> subsets; // one entry per emitted face
    } cases[] = {
        // Root front: its back child (none), front list, then the front
        // child, where x > 0 emits the child's front list.
        {"in front of both planes", {1, 0, 5}, {2, 2, 0, 0}},
        {"behind the root, x > 0", {1, 0, -5}, {0, 0, 3, 3}},
        {"behind the root, x < 0", {-1, 0, -5}, {1, 1, 3, 3}},
        // s = 0 takes the back branch at both nodes.
        {"on both planes", {0, 0, 1}, {1, 1, 3, 3}},
    };
    // Forwards and back, each eye twice: the second sort keeps the order.
    for (bool reversed : {false, true})
        for (std::size_t i = 0; i < std::size(cases); ++i)
            for (int again = 0; again < 2; ++again) {
                const auto& c = cases[reversed ? std::size(cases) - 1 - i : i];
                SCOPED_TRACE(::testing::Message() << c.where << (again ? ", again" : ""));
                data->sortOrderedFaces(c.eye);
                ASSERT_EQ(data->getFillCount(), c.subsets.size());
                EXPECT_EQ(std::vector<std::uint32_t>(data->getFaceSubsets().begin(),
                              data->getFaceSubsets().begin() + data->getFillCount()),
                    c.subsets);
                EXPECT_GE(data->getSortStart(), 0);
            }
}

// A random plane tree (complete, 255 nodes, five faces listed on each side
// of every node) sorted along a circle that crosses its planes now and
// then: at every step the ring and the per-face subsets hold what a fresh
// walk of the tree gives for that eye.
TEST_F(ModelGroupTest, TheKeptOrderEqualsAFreshWalkAlongAPathAcrossThePlanes)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr std::uint32_t kNodes = 255;
    constexpr std::uint32_t kFaces = kNodes * 5;
    CBlock block;
    for (std::uint32_t v = 0; v < 300; ++v)
        block.ordered.vertices.insert(block.ordered.vertices.end(), {unit(random), unit(random), unit(random)});
    for (std::uint32_t f = 0; f < kFaces; ++f) {
        for (int k = 0; k < 3; ++k)
            block.ordered.indices.push_back(std::uint16_t(random() % 300));
        block.ordered.attributes.push_back(f % 7);
    }
    block.subsets.resize(7);
    for (std::uint32_t n = 0; n < kNodes; ++n) {
        CSortNode node;
        node.front = 2 * n + 1 < kNodes ? 2 * n + 1 : kNone;
        node.back = 2 * n + 2 < kNodes ? 2 * n + 2 : kNone;
        node.a = unit(random);
        node.b = unit(random);
        node.c = unit(random);
        node.d = unit(random) * 0.5f;
        for (std::uint16_t k = 0; k < 5; ++k) {
            node.frontList.push_back(std::uint16_t(n * 5 + k));
            node.backList.push_back(std::uint16_t(n * 5 + (k * 3) % 5));
        }
        block.sortNodes.push_back(node);
    }
    CRefPtr<JModelGroupData> data(new JModelGroupData(blockFile("planes.blk", block).get()));
    data->ensureValid();
    ASSERT_EQ(data->getOrderedFaceCount(), kFaces);

    // The tree walked as written down: far side, the near list, near side.
    std::function<void(std::uint32_t, const CVector3<float>&, std::vector<std::uint16_t>&)> walk =
        [&](std::uint32_t n, const CVector3<float>& eye, std::vector<std::uint16_t>& faces) {
            if (n == kNone)
                return;
            const CSortNode& node = block.sortNodes[n];
            const bool front = node.a * eye.x + node.b * eye.y + node.c * eye.z + node.d > 0;
            walk(front ? node.back : node.front, eye, faces);
            const std::vector<std::uint16_t>& list = front ? node.frontList : node.backList;
            faces.insert(faces.end(), list.begin(), list.end());
            walk(front ? node.front : node.back, eye, faces);
        };
    auto sides = [&](const CVector3<float>& eye) {
        std::vector<bool> out;
        for (const CSortNode& node : block.sortNodes)
            out.push_back(node.a * eye.x + node.b * eye.y + node.c * eye.z + node.d > 0);
        return out;
    };

    int crossings = 0;
    int steady = 0;
    std::vector<bool> lastSides;
    for (int step = 0; step < 600; ++step) {
        const float angle = 0.004f * float(step);
        const CVector3<float> eye(3 * std::cos(angle), 0.5f, 3 * std::sin(angle));
        const std::vector<bool> now = sides(eye);
        if (step > 0)
            (now == lastSides ? steady : crossings) += 1;
        lastSides = now;
        std::vector<std::uint16_t> faces;
        walk(0, eye, faces);

        data->sortOrderedFaces(eye);
        ASSERT_EQ(data->getFillCount(), faces.size()) << "step " << step;
        std::vector<std::uint16_t> expectedIndices;
        std::vector<std::uint32_t> expectedSubsets;
        for (std::uint16_t f : faces) {
            for (int k = 0; k < 3; ++k)
                expectedIndices.push_back(block.ordered.indices[std::size_t(f) * 3 + std::size_t(k)]);
            expectedSubsets.push_back(block.ordered.attributes[f]);
        }
        EXPECT_EQ(std::vector<std::uint32_t>(data->getFaceSubsets().begin(),
                      data->getFaceSubsets().begin() + data->getFillCount()),
            expectedSubsets)
            << "step " << step;
        IDirect3DIndexBuffer9* ring = getDynamicIndexBuffer();
        ASSERT_NE(ring, nullptr);
        void* locked = nullptr;
        ASSERT_EQ(ring->Lock(UINT(data->getSortStart()) * 2, UINT(faces.size()) * 6, &locked, D3DLOCK_READONLY), D3D_OK);
        const auto* indices = static_cast<const std::uint16_t*>(locked);
        EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + expectedIndices.size()), expectedIndices)
            << "step " << step;
        ring->Unlock();
        if (::testing::Test::HasFailure())
            break;
    }
    // The path both keeps the order and changes it, many times over.
    EXPECT_GT(crossings, 30);
    EXPECT_GT(steady, 100);
}

TEST_F(ModelGroupTest, PointAndSegmentQueries)
{
    CRefPtr<JModelGroup> group(new JModelGroup(new JModelGroupData(blockFile("solid.blk", collisionBox()).get())));
    group->ensureValid();
    // Query flag 2 shares bit 1 with the query mask.
    group->setFlagBits(2, 1, JNode::FlagAssign, JNode::FlagSelf);
    const struct {
        CVector3<float> p;
        bool inside;
        const char* why;
    } points[] = {
        {{1, 0, 0.5f}, true, "x > 0, z > 0: the front-only node descends to the solid leaf"},
        {{1, 0, -0.5f}, true, "z <= 0: a node with one child still descends into it"},
        {{-1, 0, 0}, true, "a node without a front child stops with its own content"},
        {{2, 0, 0.5f}, false, "on the box's max face: outside"},
        {{-2, -2, -2}, true, "the min corner is inside"},
        {{5, 0, 0}, false, "outside the box"},
    };
    for (const auto& c : points)
        EXPECT_EQ(group->containsPoint(c.p), c.inside) << c.why;

    CSegmentQuery& query = getSegmentQuery();
    const struct {
        CVector3<float> a, b;
        JNode* hit;
        CVector3<float> point;
        const char* why;
    } segments[] = {
        {{-1, 0, 0}, {1, 0, 0}, group.get(), {0, 0, 0}, "empty into solid: the split point"},
        {{1, 0, 0}, {-1, 0, 0}, group.get(), {1, 0, 0}, "solid into empty: the start"},
        {{-1, 0, 0}, {-1.5f, 0, 0}, nullptr, {}, "the one-child descent finds the empty leaf"},
        {{1, 0, 0}, {1, 0, 0.0000001f}, nullptr, {}, "shorter than 1e-6"},
        {{-9, 0, 0}, {-8, 0, 0}, nullptr, {}, "misses the box"},
    };
    for (const auto& c : segments) {
        query.hitNode = nullptr;
        query.hitPoint = CVector3<float>(7, 7, 7);
        group->intersectSegment({c.a, c.b}, true);
        EXPECT_EQ(query.hitNode, c.hit) << c.why;
        if (c.hit) {
            EXPECT_EQ(query.hitPoint, c.point) << c.why;
        }
    }
    // Box only: any segment meeting the box hits.
    query.boxOnly = true;
    group->intersectSegment({{-1, 0, 0}, {-1.5f, 0, 0}}, true);
    EXPECT_EQ(query.hitNode, group.get());
    group->intersectSegment({{-9, 0, 0}, {-8, 0, 0}}, true);
    EXPECT_EQ(query.hitNode, nullptr);
    query.boxOnly = false;
    // Another mask: no answers.
    query.mask = 0;
    EXPECT_FALSE(group->containsPoint({1, 0, 0.5f}));
    query.mask = 1;

    // A group without data answers from its children only, in their frame.
    CRefPtr<JModelGroup> holder(new JModelGroup());
    CRefPtr<JGroup> moved(new JGroup(CMatrix::createTranslation(CVector3<float>(10, 0, 0))));
    holder->addChild(moved.get());
    holder->attachChild(*moved);
    moved->addChild(group.get());
    moved->attachChild(*group);
    holder->setFlagBits(2, 1, JNode::FlagAssign, JNode::FlagSelf | JNode::FlagChildren);
    EXPECT_TRUE(holder->containsPoint({11, 0, 0.5f}));
    EXPECT_FALSE(holder->containsPoint({1, 0, 0.5f}));
    holder->intersectSegment({{11, 0, 0}, {9, 0, 0}}, true);
    EXPECT_EQ(query.hitNode, group.get());
    EXPECT_EQ(query.hitPoint, CVector3<float>(1, 0, 0)) << "in the hit group's frame";
}

TEST_F(ModelGroupTest, BoundingBoxUnitesChildrenAndTheValidatedData)
{
    CRefPtr<JModelGroup> group(new JModelGroup(new JModelGroupData(blockFile("two.blk", twoSubsets()).get())));
    CRefPtr<JModelGroup> child(new JModelGroup(new JModelGroupData(blockFile("solid.blk", collisionBox()).get())));
    CRefPtr<JGroup> moved(new JGroup(CMatrix::createTranslation(CVector3<float>(0, 10, 0))));
    moved->addChild(child.get());
    moved->attachChild(*child);
    group->addChild(moved.get());
    group->attachChild(*moved);
    CBoundingBox<float> box;
    group->getBoundingBox(box);
    EXPECT_EQ(box, CBoundingBox<float>({-2, -0.5f, -2}, {2, 12, 2}));
}

TEST_F(ModelGroupTest, MergedConstruction)
{
    // A lit quad source: position, normal (0, 0, -1), colour, uv.
    CBlock quad;
    quad.version = 11;
    quad.parts.resize(1);
    quad.parts[0].fvf = kFvfLit;
    quad.parts[0].floatsPerVertex = 9;
    addQuad(quad.parts[0], 0, 0, 1, 1, 0, 3);
    addQuad(quad.parts[0], 0, 0, 1, 1, 1, 3); // attribute 3 wraps in a map of two
    for (std::size_t v = 0; v < 8; ++v) {
        float* vertex = quad.parts[0].vertices.data() + v * 9;
        vertex[5] = -1;
        vertex[6] = colour(0xFF112233u);
        vertex[7] = 0.25f;
        vertex[8] = 0.75f;
    }
    quad.subsets.resize(1);
    CTreeNode solid;
    solid.content = 1;
    quad.tree = {solid};
    CRefPtr<JMappedMemory> source = blockFile("quad.blk", quad);

    CRefPtr<JMaterial2> red = colourMaterial(1, 0, 0);
    CRefPtr<JMaterial2> green = colourMaterial(0, 1, 0);
    CRefPtr<JGroup> root(new JGroup());
    auto add = [&](const CMatrix& m, std::vector<CRefPtr<JMaterial2>> materials) {
        CRefPtr<JGroup> frame(new JGroup(m));
        CRefPtr<JModelGroup> model(new JModelGroup(new JModelGroupData(source.get())));
        model->changeMaterials() = std::move(materials);
        frame->addChild(model.get());
        frame->attachChild(*model);
        root->addChild(frame.get());
        root->attachChild(*frame);
    };
    add(CMatrix::identity(), {red, green});
    add(scaling(-2, 2, 2) * CMatrix::createTranslation(CVector3<float>(5, 0, 0)), {green, red});
    add(CMatrix::createTranslation(CVector3<float>(0, 5, 0)), {red});

    CRefPtr<JModelGroup> merged(new JModelGroup(root.get()));
    static_assert(alignof(JModelGroup) == 16);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(merged.get()) % 16, 0u) << "allocated 16-byte aligned";
    merged->setFlagBits(2, 1, JNode::FlagAssign, JNode::FlagSelf);
    ASSERT_EQ(merged->getMaterials().size(), 2u) << "materials compared by identity";
    EXPECT_EQ(merged->getMaterials()[0], red);
    EXPECT_EQ(merged->getMaterials()[1], green);
    JModelGroupData* data = merged->getData();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->getMeshes().size(), 3u);
    EXPECT_EQ(data->getMeshes()[1].remapping, (std::vector<std::uint32_t>{1, 0}));
    merged->ensureValid();
    EXPECT_EQ(data->getMergedVertexCount(), 24u);
    EXPECT_EQ(data->getMergedFaceCount(), 12u);
    EXPECT_EQ(data->getWholeBox(), CBoundingBox<float>({0, 0, 0}, {5, 6, 2})) << "the parts box";
    ASSERT_EQ(data->getParts().size(), 1u);
    ID3DXMesh& mesh = *data->getParts()[0].mesh;
    EXPECT_EQ(mesh.GetFVF(), 0x252u);
    EXPECT_EQ(mesh.GetNumBytesPerVertex(), 44u);
    ASSERT_EQ(data->getSubsets().size(), 2u);
    EXPECT_EQ(data->getSubsets()[1].colourMode, -1);

    // Attribute 3 wraps: entry 1 of {red, green} (green) for the first
    // record, of {green, red} (red) for the mirrored one, entry 0 of {red}
    // for the last.
    struct Vertex {
        float x, y, z, nx, ny, nz;
        std::uint32_t colour;
        float u, v, u2, v2;
    };
    Vertex* vertices = nullptr;
    std::uint16_t* indices = nullptr;
    DWORD* attributes = nullptr;
    ASSERT_EQ(mesh.LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&vertices)), D3D_OK);
    ASSERT_EQ(mesh.LockIndexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&indices)), D3D_OK);
    ASSERT_EQ(mesh.LockAttributeBuffer(D3DLOCK_READONLY, &attributes), D3D_OK);
    int windingSum[2] = {0, 0};
    for (DWORD f = 0; f < mesh.GetNumFaces(); ++f) {
        const Vertex& a = vertices[indices[3 * f]];
        const Vertex& b = vertices[indices[3 * f + 1]];
        const Vertex& c = vertices[indices[3 * f + 2]];
        // The winding seen from -z: the sign of the cross product's z.
        const float z = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        const bool mirroredRecord = a.x > 2;
        EXPECT_EQ(attributes[f], mirroredRecord || a.y >= 5 ? 0u : 1u) << "face " << f;
        windingSum[mirroredRecord] += z > 0 ? 1 : -1;
    }
    EXPECT_EQ(windingSum[0], -8);
    EXPECT_EQ(windingSum[1], -4) << "the mirrored record keeps the facing by reversing its faces";
    for (DWORD v = 0; v < mesh.GetNumVertices(); ++v) {
        const Vertex& x = vertices[v];
        EXPECT_NEAR(std::sqrt(x.nx * x.nx + x.ny * x.ny + x.nz * x.nz), 1.0f, 1e-6f);
        EXPECT_EQ(x.colour, 0xFF112233u);
        EXPECT_EQ(x.u, 0.25f);
        EXPECT_EQ(x.u2, 0.0f) << "the second pair keeps the zeroed buffer";
        EXPECT_EQ(x.v2, 0.0f);
    }
    mesh.UnlockVertexBuffer();
    mesh.UnlockIndexBuffer();
    mesh.UnlockAttributeBuffer();

    // Point queries go through the records' trees; the merged segment
    // test has no tree and hits nothing.
    EXPECT_TRUE(merged->containsPoint({0.5f, 5.5f, 0.5f})) << "inside the last record";
    EXPECT_TRUE(merged->containsPoint({4, 1, 1})) << "inside the mirrored record";
    EXPECT_FALSE(merged->containsPoint({0.5f, 3, 0.5f})) << "in the parts box, in no record's box";
    getSegmentQuery().hitNode = nullptr;
    merged->intersectSegment({{0.5f, 5.5f, -1}, {0.5f, 5.5f, 3}}, true);
    EXPECT_EQ(getSegmentQuery().hitNode, nullptr);

    // A subtree without materials gives no data.
    CRefPtr<JGroup> bare(new JGroup());
    bare->addChild(new JModelGroup(new JModelGroupData(source.get())));
    CRefPtr<JModelGroup> none(new JModelGroup(bare.get()));
    EXPECT_EQ(none->getData(), nullptr);
    EXPECT_TRUE(none->getMaterials().empty());
}

} // namespace
