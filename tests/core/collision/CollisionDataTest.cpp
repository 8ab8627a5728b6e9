#include "CollisionFixtures.h"

#include "engine/core/collision/CollisionObject.h"
#include "engine/core/collision/CollisionTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace collision_test;
using Brak::JSceneGraphObject;
using JData = JCollisionObject::JData;

namespace {

CRefPtr<JData> parse(const CRefPtr<JMappedMemory>& block)
{
    CRefPtr<JData> data = new JData(block.get());
    data->ensureValid();
    return data;
}

const std::vector<Vec> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Two pieces, two leaves, one inner node over them.
BlockWriter twoLeafTree(std::uint32_t child0, std::uint32_t child1, std::uint32_t root)
{
    BlockWriter w;
    w.u32(1).u32(2).piece(1, triangle).piece(2, triangle);
    w.u32(2).box({0, 0, 0}, {1, 1, 0}).u32(0).box({0, 0, 0}, {1, 1, 0}).u32(1);
    w.u32(1).box({0, 0, 0}, {1, 1, 0}).u32(child0).u32(child1);
    w.u32(root);
    return w;
}

// The parser marks pieces that are exactly a corner plus every sum of three
// edges as boxes, and boxes along the frame's axes as aligned.
TEST(CollisionData, RecognisesBoxPieces)
{
    const std::vector<Vec> unit = boxCorners({0, 0, 0}, {1, 1, 1});
    std::vector<Vec> shuffled = {unit[5], unit[2], unit[7], unit[0], unit[3], unit[6], unit[1], unit[4]};
    std::vector<Vec> sheared;
    for (int i = 0; i < 8; ++i)
        sheared.push_back(Vec(0.5f, 1, 0) * float(i & 1) + Vec(0, 2, 0) * float((i >> 1) & 1) +
                          Vec(0.25f, 0.25f, 3) * float(i >> 2) + Vec(-4, 1, 2));
    std::vector<Vec> bent = unit;
    bent[7] = Vec(1, 1, 1.0001f);
    std::vector<Vec> withCentre = unit;
    withCentre.push_back(Vec(0.5f, 0.5f, 0.5f));
    struct Case {
        const char* name;
        std::vector<Vec> vertices;
        bool box, aligned;
    };
    const Case cases[] = {
        {"unit box", unit, true, true},
        {"long box off the origin", boxCorners({-3, 2, 0.5f}, {5, 2.25f, 9}), true, true},
        {"corners in another order", shuffled, true, true},
        {"sheared", sheared, true, false},
        {"one corner moved", bent, false, false},
        {"flat", boxCorners({0, 0, 0}, {1, 1, 0}), false, false},
        {"a ninth point inside", withCentre, false, false},
        {"triangle", triangle, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<JData> data = parse(piecesBlock({{c.vertices}}));
        const JCollisionObject::CPiece& piece = data->getPieces()[0];
        EXPECT_EQ(piece.isBox, c.box);
        if (c.box) {
            EXPECT_EQ(piece.box.aligned, c.aligned);
        }
        if (c.box && c.aligned) {
            Vec mn = c.vertices[0], mx = c.vertices[0];
            for (const Vec& v : c.vertices) {
                mn = Vec(std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z));
                mx = Vec(std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z));
            }
            EXPECT_EQ(piece.box.centre[0], (double(mn.x) + mx.x) / 2);
            EXPECT_EQ(piece.box.half[1], (double(mx.y) - mn.y) / 2);
            EXPECT_EQ(piece.box.half[2], (double(mx.z) - mn.z) / 2);
        }
    }
}

TEST(CollisionData, ParsesPiecesLeavesAndTree)
{
    CRefPtr<JData> data = parse(twoLeafTree(0, 1, 2).block());
    ASSERT_EQ(data->getPieces().size(), 2u);
    EXPECT_EQ(data->getPieces()[1].mask, 2u);
    EXPECT_EQ(data->getPieces()[0].vertices[1], Vec(1, 0, 0));
    EXPECT_EQ(data->getPieces()[0].centre, Vec(1.0f / 3, 1.0f / 3, 0));
    // rootIndex equal to leafCount names the first inner record.
    ASSERT_EQ(data->getRoot(), &data->getInnerNodes()[0]);
    EXPECT_FALSE(data->getRoot()->isLeaf());
    EXPECT_EQ(data->getRoot()->child0, &data->getLeaves()[0]);
    EXPECT_EQ(data->getRoot()->child1->piece, &data->getPieces()[1]);
    EXPECT_EQ(data->getLeaves()[1].max[1], 1.0f);

    // One piece, one leaf, no inner node: root 0 is the leaf. The version is not read.
    BlockWriter single;
    single.u32(77).u32(1).piece(5, triangle).u32(1).box({0, 0, 0}, {1, 1, 0}).u32(0).u32(0).u32(0);
    CRefPtr<JData> one = parse(single.block());
    ASSERT_NE(one->getRoot(), nullptr);
    EXPECT_EQ(one->getRoot()->piece, &one->getPieces()[0]);
}

TEST(CollisionData, RefusesBadBlocks)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool outOfRange; // else runtime_error
    };
    const auto bytes = [](const BlockWriter& w) { return w.bytes; };
    BlockWriter empty;
    empty.u32(1).u32(0).u32(0).u32(0).u32(0);
    BlockWriter noVertices;
    noVertices.u32(1).u32(1).u32(1).u32(0).vec({0, 0, 0}).u32(0).u32(0).u32(0);
    BlockWriter badPiece;
    badPiece.u32(1).u32(1).piece(1, triangle).u32(1).box({0, 0, 0}, {1, 1, 1}).u32(1).u32(0).u32(0);
    BlockWriter hugeCount;
    hugeCount.u32(1).u32(0x10000000).piece(1, triangle);
    BlockWriter hugeVertices;
    hugeVertices.u32(1).u32(1).u32(1).u32(0x40000000).vec({0, 0, 0});
    const std::string whole = twoLeafTree(0, 1, 2).bytes;

    const Case cases[] = {
        {"empty block: root 0 names nothing", bytes(empty), true},
        {"piece without vertices", bytes(noVertices), true},
        {"leaf names a missing piece", bytes(badPiece), true},
        {"child out of range", bytes(twoLeafTree(0, 3, 2)), true},
        {"root out of range", bytes(twoLeafTree(0, 1, 3)), true},
        {"zero-length block", "", false},
        {"cut inside the version", whole.substr(0, 2), false},
        {"cut before the root", whole.substr(0, whole.size() - 4), false},
        {"piece count past the end", bytes(hugeCount), false},
        {"vertex count past the end", bytes(hugeVertices), false},
        {"inner node is its own child", bytes(twoLeafTree(2, 1, 2)), false},
        {"leaf shared by both children", bytes(twoLeafTree(0, 0, 2)), false},
        {"root is a leaf, inner node unreached", bytes(twoLeafTree(0, 1, 0)), false},
    };
    for (const Case& c : cases) {
        BlockWriter w;
        w.bytes = c.bytes;
        CRefPtr<JData> data = new JData(w.block().get());
        if (c.outOfRange) {
            try {
                data->ensureValid();
                ADD_FAILURE() << c.name << ": no error";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "invalid vector<T> subscript") << c.name;
            }
        } else {
            EXPECT_THROW(data->ensureValid(), std::runtime_error) << c.name;
        }
        // A failed parse leaves nothing behind.
        EXPECT_EQ(data->getRoot(), nullptr) << c.name;
        EXPECT_TRUE(data->getPieces().empty()) << c.name;
        EXPECT_TRUE(data->getLeaves().empty()) << c.name;
    }
}

TEST(CollisionData, SharedChildrenAcrossLevelsAreRefused)
{
    // A chain of inner nodes each naming the next one twice would be walked
    // 2^n times; it must be refused at parse.
    BlockWriter w;
    const std::uint32_t depth = 60;
    w.u32(1).u32(1).piece(1, triangle).u32(1).box({0, 0, 0}, {1, 1, 0}).u32(0);
    w.u32(depth);
    for (std::uint32_t i = 0; i < depth; ++i) {
        const std::uint32_t child = i + 1 < depth ? 1 + i + 1 : 0;
        w.box({0, 0, 0}, {1, 1, 0}).u32(child).u32(child);
    }
    w.u32(1);
    CRefPtr<JData> data = new JData(w.block().get());
    EXPECT_THROW(data->ensureValid(), std::runtime_error);
}

TEST(CollisionData, NamedBlockIsNamedInTheError)
{
    // Memory blocks have no name; the error still says what failed.
    BlockWriter w;
    w.u32(1);
    CRefPtr<JData> data = new JData(w.block().get());
    try {
        data->ensureValid();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("collision data"), std::string::npos);
    }
}

// Pieces that overlap one another in more pairs than a pass tests are
// refused when parsed, with the block's name; up to the limit they load.
TEST(CollisionData, PiecesOverlappingBeyondThePassLimitAreRefused)
{
    class NamedBlock : public JMemoryStreamBlock {
    public:
        std::string getName() override { return "Models/dense.col"; }
    };
    const auto overlapping = [](int count) {
        std::vector<Box> boxes;
        for (int i = 0; i < count; ++i)
            boxes.push_back({Vec(float(i) * 1e-3f, 0, 0), Vec(1 + float(i) * 1e-3f, 1, 1), 1});
        CRefPtr<JMappedMemory> plain = treeBlock(boxes);
        CRefPtr<NamedBlock> named = new NamedBlock;
        named->write(reinterpret_cast<const char*>(plain->getData()), std::streamsize(plain->getSize()));
        return named;
    };
    // 256 pieces meet in 256 * 256 pairs (each with itself too): the limit.
    static_assert(Brak::maxLeafPairsPerPass == 256 * 256);
    CRefPtr<JData> atLimit = new JData(overlapping(256).get());
    EXPECT_NO_THROW(atLimit->ensureValid());
    EXPECT_EQ(atLimit->getPieces().size(), 256u);

    CRefPtr<JData> beyond = new JData(overlapping(257).get());
    try {
        beyond->ensureValid();
        FAIL() << "257 overlapping pieces loaded";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("Models/dense.col"), std::string::npos) << text;
        EXPECT_NE(text.find("overlap"), std::string::npos) << text;
    }
    EXPECT_TRUE(beyond->getPieces().empty());
    EXPECT_EQ(beyond->getRoot(), nullptr);

    // Many pieces side by side load: only overlaps count.
    std::vector<Box> row;
    for (int i = 0; i < 4000; ++i)
        row.push_back({Vec(float(i) * 2, 0, 0), Vec(float(i) * 2 + 1, 1, 1), 1});
    EXPECT_EQ(parse(treeBlock(row))->getPieces().size(), 4000u);
}

TEST(CollisionData, SetSourceReparses)
{
    CRefPtr<JData> data = parse(boxBlock({0, 0, 0}, {1, 1, 1}));
    ASSERT_EQ(data->getPieces().size(), 1u);
    data->setSource(twoLeafTree(0, 1, 2).block().get());
    EXPECT_TRUE(data->isInvalid());
    EXPECT_TRUE(data->getPieces().empty());
    data->ensureValid();
    EXPECT_EQ(data->getPieces().size(), 2u);
}

TEST(CollisionObject, WorldIsIdentityWithoutOwnerOrFrame)
{
    LinkScope scope;
    CRefPtr<FakeNode> node = new FakeNode;
    node->attach(boxBlock({0, 0, 0}, {1, 1, 1}));
    CRefPtr<JCollisionObject> lone = new JCollisionObject(node->object->getData(), nullptr);
    lone->ensureValid();
    EXPECT_TRUE(D3DXMatrixIsIdentity(&lone->getWorld()));

    node->object->ensureValid(); // owner without a frame node
    EXPECT_TRUE(D3DXMatrixIsIdentity(&node->object->getWorld()));

    CRefPtr<FakeNode> placed = new FakeNode;
    placed->place(CMatrix::createTranslation(D3DXVECTOR3(1, 2, 3)));
    placed->attach(boxBlock({0, 0, 0}, {1, 1, 1}));
    placed->object->ensureValid();
    EXPECT_EQ(placed->object->getWorld()._42, 2.0f);
    EXPECT_FALSE(placed->object->getData()->isInvalid());
}

TEST(CollisionObject, CopySharesDataAndMapsOwner)
{
    CRefPtr<FakeNode> node = new FakeNode;
    node->attach(boxBlock({0, 0, 0}, {1, 1, 1}));
    node->object->setUserValue(42);

    CRefPtr<JCollisionObject> plain;
    Brak::cloneObject(node->object.get(), plain, nullptr);
    EXPECT_EQ(plain->getData(), node->object->getData());
    EXPECT_EQ(plain->getOwner(), nullptr);
    EXPECT_EQ(plain->getUserValue(), 0u);

    Brak::CloneMap map;
    CRefPtr<FakeNode> nodeCopy;
    Brak::cloneObject(node.get(), nodeCopy, &map);
    CRefPtr<JCollisionObject> mapped;
    Brak::cloneObject(node->object.get(), mapped, &map);
    EXPECT_EQ(mapped->getOwner(), nodeCopy.get());
    EXPECT_EQ(mapped->getData(), node->object->getData());
    // The same map answers the same copy.
    CRefPtr<JCollisionObject> again;
    Brak::cloneObject(node->object.get(), again, &map);
    EXPECT_EQ(again, mapped);

    CRefPtr<JSceneGraphObject> dataCopy;
    node->object->getData()->clone(dataCopy, nullptr);
    EXPECT_EQ(dataCopy, nullptr);
}

TEST(CollisionObject, ChangesMarkInvalidExceptSetOwner)
{
    CRefPtr<FakeNode> node = new FakeNode;
    node->attach(boxBlock({0, 0, 0}, {1, 1, 1}));
    JCollisionObject& object = *node->object;
    object.ensureValid();
    object.setOwner(nullptr);
    EXPECT_FALSE(object.isInvalid());
    object.changeOwner(node.get());
    EXPECT_TRUE(object.isInvalid());
    object.ensureValid();
    CRefPtr<JData> other = new JData(boxBlock({0, 0, 0}, {2, 2, 2}).get());
    object.setData(other.get());
    EXPECT_TRUE(object.isInvalid());
    EXPECT_EQ(object.getData(), other.get());
}

} // namespace
