/*
 * Reads a block of collision data into pieces and a binary tree of boxes, and keeps the state that
 * two scene nodes share while their collision objects are tested against each other. JData parses
 * its source on validation and publishes a tree only when every index, the tree's shape and its
 * amount of self-overlap have passed. A JCollisionObject joins such data to an owner node and
 * takes its world matrix through the current node link. A JEncounter registers as a dependent of
 * the objects found under its two nodes and caches one state per pair of pieces. The nodes, pieces
 * and objects are linked by plain pointers, so clearing and unregistering must keep step with
 * their lifetimes.
 */
#include "engine/core/collision/CollisionObject.h"

#include "engine/core/collision/CollisionTest.h"

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/ProgramExit.h"
#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Brak {

namespace {

// One link for the whole program, not owned here. It is never null, since setCollisionNodeLink
// puts the scene node link in place of null.
CCollisionNodeLink* currentLink = &sceneNodeCollisionLink();

// Used for a piece without vertices and for piece or box indices out of range. These end as
// std::out_of_range, while the reader's own failures are std::runtime_error.
[[noreturn]] void throwBadIndex() { throw std::out_of_range("invalid vector<T> subscript"); }

// Reads the block front to back; every read is checked against its size.
class CBlockReader {
public:
    // The bytes are borrowed, so the block has to outlive the reader; the name is kept as a copy
    // for messages.
    CBlockReader(const std::uint8_t* bytes, std::uint32_t size, std::string name)
        : bytes(bytes), size(size), name(std::move(name))
    {
    }

    // Cannot wrap below zero, because offset only advances after need() has found the bytes to be
    // there.
    std::uint64_t remaining() const { return size - offset; }

    void need(std::uint64_t count, const char* what) const
    {
        if (count > remaining())
            fail(std::string("block ends inside ") + what);
    }
    // A count of records of at least recordSize bytes each must fit in what is left.
    void needRecords(std::uint32_t count, std::uint64_t recordSize, const char* what) const
    {
        // The product is formed in 64 bits. In 32 bits a count of 268435456 with records of 32
        // bytes would wrap to 0 and pass. Callers ask this before they resize, so a bad count
        // fails here and not in a huge allocation.
        if (static_cast<std::uint64_t>(count) * recordSize > remaining())
            fail(std::string("count of ") + what + " " + std::to_string(count) + " reaches past the end");
    }
    std::uint32_t u32(const char* what)
    {
        need(4, what);
        std::uint32_t v;
        // memcpy because the offset need not be aligned for the type. The bytes are taken in the
        // machine's own order.
        std::memcpy(&v, bytes + offset, 4);
        offset += 4;
        return v;
    }
    float f32(const char* what)
    {
        need(4, what);
        float v;
        std::memcpy(&v, bytes + offset, 4);
        offset += 4;
        return v;
    }
    void skip(std::uint32_t count, const char* what)
    {
        need(count, what);
        offset += count;
    }

    [[noreturn]] void fail(const std::string& text) const
    {
        std::string message = "collision data";
        if (!name.empty())
            message += " '" + name + "'";
        throw std::runtime_error(platform::printableText(message + ": " + text));
    }

private:
    const std::uint8_t* bytes;
    std::uint64_t size;
    std::uint64_t offset = 0;
    std::string name;
};

// Six floats, 24 bytes, minimum before maximum. With a piece index a leaf takes 28 bytes, and with
// two child indices an inner box takes 32, the sizes parse passes to needRecords.
void readBounds(CBlockReader& in, JCollisionObject::CBoxNode& node)
{
    for (float& v : node.min)
        v = in.f32("a box");
    for (float& v : node.max)
        v = in.f32("a box");
}

using CBoxNode = JCollisionObject::CBoxNode;

// The boxes' overlap along each axis, as the collision test's box test sees
// it in one frame: equality overlaps, and so does a bound that is not a number.
bool boxesMeet(const CBoxNode& a, const CBoxNode& b)
{
    for (int i = 0; i < 3; ++i) {
        // Compares the distance of the centres with the sum of the half sizes. For 0..2 and 2..4
        // both are 2, so the boxes meet; for 0..2 and 2.5..4 the distance 2.25 exceeds 1.75 and
        // they are apart.
        const float offset = (b.max[i] + b.min[i]) * 0.5f - (a.max[i] + a.min[i]) * 0.5f;
        const float reach = (a.max[i] - a.min[i]) * 0.5f + (b.max[i] - b.min[i]) * 0.5f;
        // A comparison with NaN is false, so such an axis does not separate the boxes. Turning the
        // test round to offset <= reach would reverse that.
        if (std::fabs(offset) > reach)
            return false;
    }
    return true;
}

// Whether the tree tested against itself in place reaches more than limit
// leaf pairs (each piece with itself included). Stops as soon as it does.
bool overlapsBeyond(const CBoxNode* root, std::size_t limit)
{
    std::size_t pairs = 0;
    // An explicit stack, so a deep tree does not use up the call stack. Two different pieces are
    // reached in both orders: one inner box over two leaves counts 4 pairs if the leaves meet and
    // 2 if they do not.
    std::vector<std::pair<const CBoxNode*, const CBoxNode*>> stack{{root, root}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        if (!boxesMeet(*a, *b))
            continue;
        if (a->isLeaf() && b->isLeaf()) {
            // Counted before the comparison, so exactly limit pairs are still allowed.
            if (++pairs > limit)
                return true;
        } else if (a->isLeaf()) {
            stack.push_back({a, b->child0});
            stack.push_back({a, b->child1});
        } else if (b->isLeaf()) {
            stack.push_back({a->child0, b});
            stack.push_back({a->child1, b});
        } else {
            stack.push_back({a->child0, b->child0});
            stack.push_back({a->child0, b->child1});
            stack.push_back({a->child1, b->child0});
            stack.push_back({a->child1, b->child1});
        }
    }
    return false;
}

// Whether the piece's vertices are a corner and every sum of three edges
// from it, exactly in double (in any order), with edges that span a volume
// that is not thin against their lengths. Fills the piece's box when so.
bool findBoxShape(JCollisionObject::CPiece& piece)
{
    if (piece.vertices.size() != 8)
        return false;
    double d[8][3];
    // Vertex 0 serves as the corner, which loses nothing because every vertex of such a box is a
    // corner. All others are taken relative to it.
    for (int k = 0; k < 8; ++k) {
        const CVector3<float>& v = piece.vertices[std::size_t(k)];
        const CVector3<float>& o = piece.vertices[0];
        d[k][0] = double(v.x) - double(o.x);
        d[k][1] = double(v.y) - double(o.y);
        d[k][2] = double(v.z) - double(o.z);
    }
    const auto same = [](const double* p, const double (&q)[3]) { return p[0] == q[0] && p[1] == q[1] && p[2] == q[2]; };
    // Tries each of the 35 ways to choose three of the other seven vertices as the ends of the
    // edges. The four left over must then be the three sums of two edges and the sum of all three.
    for (int i = 1; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j)
            for (int l = j + 1; l < 8; ++l) {
                double sums[4][3];
                for (int c = 0; c < 3; ++c) {
                    sums[0][c] = d[i][c] + d[j][c];
                    sums[1][c] = d[i][c] + d[l][c];
                    sums[2][c] = d[j][c] + d[l][c];
                    sums[3][c] = d[i][c] + d[j][c] + d[l][c];
                }
                // A vertex that has matched one sum is marked, so that coinciding vertices cannot
                // stand in for two sums at once.
                bool used[8] = {true, false, false, false, false, false, false, false};
                used[i] = used[j] = used[l] = true;
                bool all = true;
                for (const auto& sum : sums) {
                    int k = 1;
                    while (k < 8 && (used[k] || !same(d[k], sum)))
                        ++k;
                    if (k == 8) {
                        all = false;
                        break;
                    }
                    used[k] = true;
                }
                if (!all)
                    continue;
                const double* e[3] = {d[i], d[j], d[l]};
                const double cx = e[1][1] * e[2][2] - e[1][2] * e[2][1];
                const double cy = e[1][2] * e[2][0] - e[1][0] * e[2][2];
                const double cz = e[1][0] * e[2][1] - e[1][1] * e[2][0];
                // The scalar triple product of the edges. Divided by the product of their lengths
                // it is 1 for a right-angled box and falls towards 0 as the box flattens; edges of
                // 2, 3 and 4 at right angles give 24 against 24.
                const double volume = std::fabs(e[0][0] * cx + e[0][1] * cy + e[0][2] * cz);
                double lengths = 1;
                for (const double* edge : e)
                    lengths *= std::sqrt(edge[0] * edge[0] + edge[1] * edge[1] + edge[2] * edge[2]);
                // Written as a negated comparison so that NaN is refused too, and so is an edge of
                // length zero, where both sides are 0. The search ends here without trying further
                // triples.
                if (!(volume > 1e-3 * lengths) || !std::isfinite(volume) || !std::isfinite(lengths))
                    return false;
                const CVector3<float>& o = piece.vertices[0];
                piece.box.corner[0] = o.x;
                piece.box.corner[1] = o.y;
                piece.box.corner[2] = o.z;
                for (int a = 0; a < 3; ++a)
                    for (int c = 0; c < 3; ++c)
                        piece.box.edge[a][c] = e[a][c];
                piece.box.aligned = true;
                // An edge runs along an axis when exactly one component is not zero: (0, 3, 0)
                // keeps the flag, (1, 1, 0) clears it.
                for (const double* edge : e)
                    piece.box.aligned &= (edge[0] != 0) + (edge[1] != 0) + (edge[2] != 0) == 1;
                // The centre is half the edge sum away from the corner, and half is the half size
                // of the bounds along the axes. Edges may point in the negative direction, hence
                // fabs: corner 1 with a single x extent of -2 gives centre 0 and half 1.
                for (int c = 0; c < 3; ++c) {
                    piece.box.centre[c] = piece.box.corner[c] + 0.5 * (e[0][c] + e[1][c] + e[2][c]);
                    piece.box.half[c] = 0.5 * (std::fabs(e[0][c]) + std::fabs(e[1][c]) + std::fabs(e[2][c]));
                }
                return true;
            }
    return false;
}

} // namespace

// Null restores the default link. The pointer is only stored, so a link set here must live until
// it is replaced.
void setCollisionNodeLink(CCollisionNodeLink* link) { currentLink = link ? link : &sceneNodeCollisionLink(); }

CCollisionNodeLink& getCollisionNodeLink() { return *currentLink; }

// JCollisionObject

JCollisionObject::JCollisionObject(JData* data, JSceneGraphObject* owner) : data(data), owner(owner) {}

// The copy shares the data block with its source. Its owner becomes the clone of the source's
// owner, but only if that clone is already in the map when this runs; otherwise no owner is set
// here.
JCollisionObject::JCollisionObject(const JCollisionObject& source, CloneMap* cloneMap)
    : JNodeComponent(source, cloneMap), data(source.data)
{
    if (cloneMap && source.owner) {
        if (auto it = cloneMap->find(source.owner); it != cloneMap->end())
            owner = it->second.get();
    }
}

JCollisionObject::~JCollisionObject() = default;

void JCollisionObject::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

// Nothing is parsed here; the new data is brought up to date by ensureValid in the next validate.
void JCollisionObject::setData(JData* newData)
{
    markChanged();
    data = newData;
}

void JCollisionObject::changeOwner(JSceneGraphObject* node)
{
    markChanged();
    owner = node;
}

// Without an owner, or without a frame node for it, the object sits at the identity. The matrix is
// written without markChanged, so refreshing it does not invalidate the encounters and their
// cached pair states.
void JCollisionObject::refreshWorld()
{
    JSceneGraphObject* frame = owner ? currentLink->getFrameNode(owner) : nullptr;
    world = frame ? currentLink->getWorldMatrix(frame) : CMatrix::identity();
}

void JCollisionObject::validate()
{
    // If the data fails to parse, the exception leaves here and the world matrix is not refreshed.
    if (data)
        data->ensureValid();
    refreshWorld();
}

void JCollisionObject::finalRelease()
{
    JNodeComponent::finalRelease();
    // An object that dies while marked changed has not told its encounters;
    // they hold plain pointers to it.
    if (!getDependents().empty() && !programExiting())
        JNodeComponent::invalidate();
}

// JData

JCollisionObject::JData::JData(JMappedMemory* source) : source(source) {}

JCollisionObject::JData::~JData() = default;

void JCollisionObject::JData::clone(CRefPtr<JSceneGraphObject>& out, CloneMap*) const { out = nullptr; }

JMappedMemory* JCollisionObject::JData::getSource() const { return source.get(); }

void JCollisionObject::JData::setSource(JMappedMemory* block)
{
    markChanged();
    source = block;
}

// root points into leaves or innerNodes, inner boxes into both, and leaves into pieces, so all of
// them have to go together.
void JCollisionObject::JData::clear()
{
    root = nullptr;
    innerNodes.clear();
    leaves.clear();
    pieces.clear();
}

void JCollisionObject::JData::invalidate()
{
    clear();
    JNodeComponent::invalidate();
}

void JCollisionObject::JData::validate()
{
    clear();
    // A parse that throws halfway has already filled some of the vectors. They are emptied before
    // the exception goes on, so no partial tree can be seen.
    try {
        parse();
    } catch (...) {
        clear();
        throw;
    }
}

void JCollisionObject::JData::parse()
{
    // No source is not an error: the data is then valid but empty, with a null root.
    if (!source)
        return;
    CBlockReader in(source->getData(), source->getSize(), source->getName());
    // The four bytes are stepped over; their value has no influence on the parsing.
    in.skip(4, "the version");

    // Pieces: a piece holds at least one vertex, so it takes 32 bytes or more.
    const std::uint32_t pieceCount = in.u32("the piece count");
    in.needRecords(pieceCount, 32, "pieces");
    // Sized once and not changed again during the parse, because the leaves keep pointers to the
    // elements. The same holds for leaves and innerNodes below.
    pieces.resize(pieceCount);
    for (CPiece& piece : pieces) {
        piece.mask = in.u32("a piece");
        const std::uint32_t vertexCount = in.u32("a piece");
        if (vertexCount == 0)
            throwBadIndex();
        in.needRecords(vertexCount, 12, "vertices");
        piece.vertices.resize(vertexCount);
        for (CVector3<float>& v : piece.vertices) {
            v.x = in.f32("a piece");
            v.y = in.f32("a piece");
            v.z = in.f32("a piece");
        }
        piece.centre.x = in.f32("a piece");
        piece.centre.y = in.f32("a piece");
        piece.centre.z = in.f32("a piece");
        piece.isBox = findBoxShape(piece);
    }

    const std::uint32_t leafCount = in.u32("the leaf count");
    in.needRecords(leafCount, 28, "leaves");
    leaves.assign(leafCount, CBoxNode{});
    for (CBoxNode& leaf : leaves) {
        readBounds(in, leaf);
        const std::uint32_t pieceIndex = in.u32("a leaf");
        if (pieceIndex >= pieces.size())
            throwBadIndex();
        leaf.piece = &pieces[pieceIndex];
    }

    const std::uint32_t innerCount = in.u32("the inner count");
    in.needRecords(innerCount, 32, "inner boxes");
    innerNodes.assign(innerCount, CBoxNode{});
    const std::uint64_t nodeCount = std::uint64_t(leafCount) + innerCount;
    // Boxes share one numbering, leaves first. With 5 leaves and 4 inner boxes, index 3 is leaf 3,
    // index 7 is inner box 2, and index 9 throws. Subtracting leafCount avoids a sum of the two
    // counts that could overflow 32 bits.
    const auto resolve = [&](std::uint32_t index) -> const CBoxNode* {
        if (index < leafCount)
            return &leaves[index];
        if (index - leafCount < innerCount)
            return &innerNodes[index - leafCount];
        throwBadIndex();
    };

    // The tree check: every node is a child at most once and the root of
    // nobody, and the walk from the root reaches them all.
    std::vector<std::uint32_t> children;
    // The indices are kept beside the pointers for the checks below: inner box i has its children
    // at 2i and 2i + 1.
    children.reserve(std::size_t(innerCount) * 2);
    for (CBoxNode& inner : innerNodes) {
        readBounds(in, inner);
        const std::uint32_t child0 = in.u32("an inner box");
        const std::uint32_t child1 = in.u32("an inner box");
        // A child may be an inner box that has not been read yet; its address is already fixed
        // because innerNodes has its full size.
        inner.child0 = resolve(child0);
        inner.child1 = resolve(child1);
        children.push_back(child0);
        children.push_back(child1);
    }
    const std::uint32_t rootIndex = in.u32("the root index");
    // A block without any boxes ends here as well, since no index can then be resolved.
    root = resolve(rootIndex);

    std::vector<std::uint8_t> isChild(nodeCount, 0);
    for (std::uint32_t child : children) {
        // This has to come before the walk. Once each box has at most one parent and the root
        // none, the walk cannot meet a box twice and is sure to end.
        if (isChild[child] || child == rootIndex)
            in.fail("box " + std::to_string(child) + " has more than one parent");
        isChild[child] = 1;
    }
    std::uint64_t reached = 0;
    std::vector<std::uint32_t> stack{rootIndex};
    while (!stack.empty()) {
        const std::uint32_t index = stack.back();
        stack.pop_back();
        ++reached;
        if (index >= leafCount) {
            // With 5 leaves, index 7 is inner box 2, whose children are at positions 4 and 5.
            const std::size_t first = std::size_t(index - leafCount) * 2;
            stack.push_back(children[first]);
            stack.push_back(children[first + 1]);
        }
    }
    // Finds boxes cut off from the root, also those the parent check lets pass: two inner boxes
    // that name each other have one parent each but are not reached.
    if (reached != nodeCount)
        in.fail("the box tree does not reach all of its " + std::to_string(nodeCount) + " boxes");

    // Last, because it follows the child pointers and would not end on a tree with a loop. It
    // bounds the work of testing the data against itself in place.
    if (overlapsBeyond(root, maxLeafPairsPerPass))
        in.fail("its " + std::to_string(leafCount) + " pieces overlap in more than " +
                std::to_string(maxLeafPairsPerPass) + " pairs, more than a collision pass may test");
}

// JEncounter

bool JCollisionObject::JEncounter::CPairKey::operator<(const CPairKey& b) const
{
    for (int i = 0; i < 4; ++i) {
        if (words[i] != b.words[i])
            return words[i] < b.words[i];
    }
    return false;
}

JCollisionObject::JEncounter::CPairKey JCollisionObject::JEncounter::makeKey(const CPiece* pieceA,
                                                                            const CPiece* pieceB,
                                                                            const JCollisionObject* objectA,
                                                                            const JCollisionObject* objectB)
{
    // Pieces and objects are sorted by address, each pair for itself, so that swapping the two
    // sides of a test yields the same key and finds the same state.
    auto a = reinterpret_cast<std::uintptr_t>(pieceA);
    auto b = reinterpret_cast<std::uintptr_t>(pieceB);
    auto c = reinterpret_cast<std::uintptr_t>(objectA);
    auto d = reinterpret_cast<std::uintptr_t>(objectB);
    if (b < a)
        std::swap(a, b);
    if (d < c)
        std::swap(c, d);
    return {{a, b, c, d}};
}

// next guesses that pairs are asked for in the order they were stored, so a repeated sequence
// needs no hashing. After entries 0 and 1 it points at 2; a different key goes through the index
// and moves next behind the entry found. The reference is good only until another pair is added,
// as entries may then move.
CPairState& JCollisionObject::JEncounter::CPairCache::operator[](const CPairKey& key)
{
    if (next < entries.size() && entries[next].key == key)
        return entries[next++].state;
    // The position offered is that of the entry about to be appended, so index and entries must
    // grow together. A known key keeps its old position.
    const auto [it, inserted] = index.try_emplace(key, std::uint32_t(entries.size()));
    if (inserted)
        entries.push_back({key, CPairState()});
    next = it->second + 1;
    return entries[it->second].state;
}

void JCollisionObject::JEncounter::CPairCache::clear()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do. next
    // returns to 0 because the entries it pointed at are gone.
    std::vector<CEntry>().swap(entries);
    std::unordered_map<CPairKey, std::uint32_t, CPairKeyHash>().swap(index);
    next = 0;
}

// Ordered by std::less, which is a total order even for unrelated pointers, so (a, b) and (b, a)
// build the same encounter.
JCollisionObject::JEncounter::JEncounter(JSceneGraphObject* a, JSceneGraphObject* b)
    : lower(std::less<>()(b, a) ? b : a), higher(std::less<>()(b, a) ? a : b)
{
}

JCollisionObject::JEncounter::~JEncounter()
{
    // finalRelease has unregistered a valid encounter; an invalid one holds nothing.
}

void JCollisionObject::JEncounter::clone(CRefPtr<JSceneGraphObject>& out, CloneMap*) const { out = nullptr; }

bool JCollisionObject::JEncounter::isPair(const JSceneGraphObject* a, const JSceneGraphObject* b) const
{
    return (lower.get() == a && higher.get() == b) || (lower.get() == b && higher.get() == a);
}

void JCollisionObject::JEncounter::validate()
{
    std::vector<JCollisionObject*> found;
    currentLink->collectCollisionObjects(lower.get(), found);
    currentLink->collectCollisionObjects(higher.get(), found);
    for (JCollisionObject* object : found) {
        object->addDependent(this);
        // registered keeps each object once, even if it is found under both nodes; unregister
        // later goes through this list.
        if (std::find(registered.begin(), registered.end(), object) == registered.end())
            registered.push_back(object);
    }
}

void JCollisionObject::JEncounter::unregister()
{
    // Every object registered with is left, not only those in the pair cache.
    if (!programExiting()) {
        for (JCollisionObject* object : registered)
            object->removeDependent(this);
    }
    registered.clear();
}

// The pair states go together with the registrations. Their keys are bare addresses, so a new
// piece or object at an old address would otherwise pick up a state that is not its own.
void JCollisionObject::JEncounter::invalidate()
{
    unregister();
    pairCache.clear();
    JNodeComponent::invalidate();
}

void JCollisionObject::JEncounter::refreshWorlds()
{
    // Only objects this encounter is registered with are known to be alive.
    for (JCollisionObject* object : registered) {
        const auto word = reinterpret_cast<std::uintptr_t>(object);
        // Words 2 and 3 of a key are the object addresses from makeKey. They are only compared,
        // never followed, and the break refreshes an object once however many pairs it is in.
        // Objects without a cached pair are left as they are.
        for (const auto& entry : pairCache) {
            if (entry.key.words[2] == word || entry.key.words[3] == word) {
                object->refreshWorld();
                break;
            }
        }
    }
}

} // namespace Brak
