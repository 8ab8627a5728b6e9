// JTerra's bintree: the node pool, the crack-free split, the eye-angle
// refinement and the frame operation that refines the root grid and walks
// its leaves through the MetaTri cache.
#include "engine/world/terra/Terra.h"

#include <sys/mman.h>

#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace Brak {

namespace {

// Refines eight root triangles around the eye into a binary triangle tree without cracks, then has
// its leaves built into drawable records. tessellate places the 3 x 3 corners, links the roots and
// calls splitTriangle on each; that judges by view angle and leaves the linking to forceSplit, and
// buildMetaTri walks the result. They all work on the one static workspace returned here, whose
// pool is sized on first use, so two tessellations must not overlap. Nodes are handed out by
// raising nextNode and are reclaimed together when the next run sets it back to 8.
CTerraTessellation& sharedTessellation()
{
    static CTerraTessellation w;
    if (w.pool.empty())
        w.pool.resize(std::size_t(JTerra::nodePoolSize));
    return w;
}

inline float limitIndex(float v)
{
    // The order of the comparisons turns NaN into 1.0e9 as well, so the conversion to int that
    // follows has a value in range for any input.
    v = v < 1.0e9f ? v : 1.0e9f;
    return v > -1.0e9f ? v : -1.0e9f;
}

inline int nearestSample(float v) { return static_cast<int>(std::nearbyint(limitIndex(v * (1.0f / 256.0f)))); }

inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Unit vector from p towards the eye; NaN when p is the eye.
inline void towardsEye(float out[3], const float* p, const float* eye)
{
    const float x = eye[0] - p[0];
    const float y = eye[1] - p[1];
    const float z = eye[2] - p[2];
    const float length = std::sqrt(x * x + y * y + z * z);
    out[0] = x / length;
    out[1] = y / length;
    out[2] = z / length;
}

// The eight roots over the 3 x 3 grid: hypotenuse ends L, R, right angle A
// (grid vertex numbers) and the base, left and right neighbours.
struct CRoot {
    int L, R, A;
    // Numbers of other roots, with -1 at the outer border. The left neighbour lies across the edge
    // L-A, the right one across R-A.
    int base, left, right;
};
// Links must be mutual: roots 0 and 1 share the hypotenuse between corners 1 and 3, and each names
// the other as base.
constexpr CRoot roots[8] = {
    {3, 1, 0, 1, -1, -1}, {1, 3, 4, 0, 2, 4}, {4, 2, 1, 3, 1, -1}, {2, 4, 5, 2, -1, 6},
    {6, 4, 3, 5, -1, 1},  {4, 6, 7, 4, 6, -1}, {7, 5, 4, 7, 5, 3}, {5, 7, 8, 6, -1, -1},
};

} // namespace

// Fresh anonymous pages read as zero, and a zero node is a default one.
static_assert(std::is_trivially_copyable_v<CTerraNode> && std::is_trivially_destructible_v<CTerraNode>);

CTerraNodePool::~CTerraNodePool()
{
    if (nodes_)
        munmap(nodes_, bytes_);
}

void CTerraNodePool::resize(std::size_t count)
{
    // The pool is sized once and then stays put, because nodes point at each other by address.
    if (nodes_ || count == 0)
        return;
    const std::size_t bytes = count * sizeof(CTerraNode);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    nodes_ = static_cast<CTerraNode*>(memory);
    count_ = count;
    bytes_ = bytes;
}

CTerraNode& CTerraNodePool::at(std::size_t index)
{
    if (index >= count_)
        throw std::out_of_range("terrain node index out of range");
    return nodes_[index];
}

CTerraTessellation& JTerra::tessellation() { return sharedTessellation(); }

void CTerraTessellation::resetBuckets()
{
    for (auto& map : vertexMap)
        map.fill(-1);
    vertexCount.fill(0);
    cursor.fill(0);
    vertexTotal = 0;
    triangleTotal = 0;
}

void JTerra::resetTessellation()
{
    CTerraTessellation& w = sharedTessellation();
    // Only the roots need clearing; forceSplit resets the flags of other nodes as it hands them
    // out.
    for (int i = 0; i < 8; ++i)
        w.pool[std::size_t(i)] = CTerraNode();
    w.nextNode = 8;
    w.nodeLimit = nodePoolSize;
    w.rootLevel = 0;
    w.eye[0] = w.eye[1] = w.eye[2] = 0.0f;
    w.corners = {};
    w.buildCounter = 0;
    w.resetBuckets();
    w.vertices.clear();
    w.indices.clear();
}

CTerraNode& JTerra::node(int index) { return sharedTessellation().pool.at(std::size_t(index)); }

void JTerra::linkTriangle(CTerraNode& triangle, int base, int left, int right)
{
    auto pick = [](int index) { return index < 0 ? nullptr : &node(index); };
    triangle.base = pick(base);
    triangle.left = pick(left);
    triangle.right = pick(right);
}

// Splits a triangle together with the one across its hypotenuse, so that no edge gets a midpoint
// on one side only. If that neighbour is coarser, it is split first by recursion, which redirects
// t->base to its child of matching size.
void JTerra::forceSplit(CTerraNode& first)
{
    CTerraTessellation& w = sharedTessellation();
    CTerraNode* t = &first;
    for (;;) {
        if (t->isSplit())
            return;
        if (t->base && t->base->base != t)
            forceSplit(*t->base);

        // The refinement's guard keeps this from happening.
        if (w.nextNode + 2 > nodePoolSize)
            throw std::length_error("terrain node pool exhausted");
        CTerraNode* l = &w.pool[std::size_t(w.nextNode)];
        CTerraNode* r = &w.pool[std::size_t(w.nextNode) + 1];
        w.nextNode += 2;
        // Clears the marks of an earlier run. The child pointers stay stale, so they may be read
        // only after isSplit().
        l->flags = 0;
        r->flags = 0;
        t->leftChild = l;
        t->rightChild = r;
        t->flags |= CTerraNode::splitFlag;

        l->base = t->left;
        l->left = r;
        r->base = t->right;
        r->right = l;
        // The neighbour's link back must move from t to the child that now owns the shared edge.
        if (CTerraNode* n = t->left) {
            if (n->base == t)
                n->base = l;
            else if (n->left == t)
                n->left = l;
            else if (n->right == t)
                n->right = l;
        }
        if (CTerraNode* n = t->right) {
            if (n->base == t)
                n->base = r;
            else if (n->right == t)
                n->right = r;
            else if (n->left == t)
                n->left = r;
        }
        CTerraNode* b = t->base;
        if (!b) {
            l->right = nullptr;
            r->left = nullptr;
            return;
        }
        if (b->isSplit()) {
            b->leftChild->right = r;
            b->rightChild->left = l;
            l->right = b->rightChild;
            r->left = b->leftChild;
            return;
        }
        // The diamond partner splits the same way and links to our children.
        t = b;
    }
}

void JTerra::eyeDirection(float out[3], int vertex)
{
    CTerraTessellation& w = sharedTessellation();
    towardsEye(out, &w.corners.at(std::size_t(vertex)).x, w.eye);
}

void JTerra::midpoint(int level, const float* P, const float* Q, float out[3])
{
    out[0] = (P[0] + Q[0]) * 0.5f;
    out[2] = (P[2] + Q[2]) * 0.5f;
    // Level 17 has a hypotenuse of 512 units, whose midpoint falls on a height sample, as samples
    // lie 256 apart. From level 16 down it falls between samples, so the ends are averaged.
    if (level > 16)
        out[1] = sampleHeight(nearestSample(out[0]), nearestSample(out[2]));
    else
        out[1] = (P[1] + Q[1]) * 0.5f;
}

void JTerra::splitTriangle(CTerraNode& triangle, int level, const float* L, const float* R, const float* A,
                           const float* dL, const float* dR, const float* dA)
{
    const float s = (dot3(dL, dR) + dot3(dL, dA) + dot3(dR, dA)) * 0.3333f;
    // s is about the mean cosine between the three directions to the eye: near 1 for a small or
    // distant triangle, about 0.5 at 60 degrees each, 0 at 90. The negated test also stops on NaN,
    // when the eye sits on a corner.
    if (!(s < 0.4f))
        return;
    if (level <= finestLevel)
        return;
    CTerraTessellation& w = sharedTessellation();
    if (!triangle.isSplit()) {
        // Room for the longest chain of forced splits, or none at all.
        const int free = w.nodeLimit - w.nextNode;
        // Each level of the chain can split two triangles into two nodes each, hence the 4: from
        // root level 20, level 14 needs 28 free nodes. Too few leaves the triangle whole.
        if (free < 4 * (w.rootLevel - level + 1))
            return;
        forceSplit(triangle);
    }
    midpoint(level, L, R, triangle.midpoint);
    // A node split only by forceSplit lacks this flag, and its midpoint field holds old data.
    triangle.flags |= CTerraNode::midpointFlag;
    float dM[3];
    towardsEye(dM, triangle.midpoint, w.eye);
    splitTriangle(*triangle.leftChild, level - 1, A, L, triangle.midpoint, dA, dL, dM);
    splitTriangle(*triangle.rightChild, level - 1, R, A, triangle.midpoint, dR, dA, dM);
}

float JTerra::rootSize(float farPlane)
{
    if (!(farPlane > 1.0f))
        return 1.0f;
    if (!(farPlane < 1073741824.0f))
        return 1073741824.0f;
    int exponent = 0;
    // Rounds up to a power of two: 5000 is 0.61 * 2^13 and gives 8192, while 4096 has mantissa 0.5
    // and is returned as it is.
    const float mantissa = std::frexp(farPlane, &exponent);
    return mantissa == 0.5f ? farPlane : std::ldexp(1.0f, exponent);
}

bool JTerra::tessellate(const CVector3<float>& eye, float size)
{
    if (!(size >= 1.0f) || !std::isfinite(size))
        return false;
    const float S = rootSize(size);
    const int k = std::ilogb(S);
    CTerraTessellation& w = sharedTessellation();
    w.eye[0] = eye.x;
    w.eye[1] = eye.y;
    w.eye[2] = eye.z;

    // Camera cell: the eye lies in the middle half of the 2 x 2 squares.
    const int cx = static_cast<int>(std::nearbyint(limitIndex(eye.x / S - 0.5f - 0.49999988f)));
    // With S = 1024 and an eye at 2600, 2.54 - 1 = 1.54 rounds to 2, so the corners use cells 2, 3
    // and 4.
    const int cz = static_cast<int>(std::nearbyint(limitIndex(eye.z / S - 0.5f - 0.49999988f)));

    w.nextNode = 8;
    w.buildCounter = keptMetaTris.empty() ? INT_MIN : 0;
    for (int t = 0; t < 8; ++t) {
        CTerraNode& root = w.pool[std::size_t(t)];
        root.flags = 0;
        linkTriangle(root, roots[t].base, roots[t].left, roots[t].right);
    }
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            CTerraGridVertex v;
            makeGridVertex(v, cx + i, S, cz + j);
            w.corners[std::size_t(3 * j + i)] = {v.x, v.y, v.z, v.surface};
        }
    }

    // All roots are refined before the walk: a later root's forced splits
    // may split an earlier root's leaves.
    const int level = 2 * k;
    // Set before refinement, since the room check in splitTriangle reads it. Two levels halve the
    // legs, so level 0 has legs of one unit.
    w.rootLevel = level;
    for (int t = 0; t < 8; ++t) {
        const CRoot& r = roots[t];
        float dL[3], dR[3], dA[3];
        eyeDirection(dL, r.L);
        eyeDirection(dR, r.R);
        eyeDirection(dA, r.A);
        splitTriangle(w.pool[std::size_t(t)], level, &w.corners[std::size_t(r.L)].x, &w.corners[std::size_t(r.R)].x,
                      &w.corners[std::size_t(r.A)].x, dL, dR, dA);
    }

    drawnMetaTris.clear();
    for (int t = 0; t < 8; ++t) {
        const CRoot& r = roots[t];
        // A failure returns before the swap, so keptMetaTris and its flags still describe the last
        // complete run.
        if (!buildMetaTri(w.pool[std::size_t(t)], level, &w.corners[std::size_t(r.L)].x,
                          &w.corners[std::size_t(r.R)].x, &w.corners[std::size_t(r.A)].x))
            return false;
    }
    // Old flags are cleared before the new ones are set, so a record in both lists ends up kept.
    for (CMetaTri* record : keptMetaTris)
        record->kept = false;
    keptMetaTris.swap(drawnMetaTris);
    for (CMetaTri* record : keptMetaTris)
        record->kept = true;
    return true;
}

} // namespace Brak
