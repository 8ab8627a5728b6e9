// JTerra's MetaTri cache: the walk over the bintree's leaves, the keyed
// cache with its recency list, the build of one leaf mesh (lattice,
// surface buckets, road pieces, buffers) and the end-of-frame trim.
#include "engine/world/terra/Terra.h"

#include "engine/render/core/DirectXException.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Brak {

namespace {

inline float limitIndex(float v)
{
    v = v < 1.0e9f ? v : 1.0e9f;
    return v > -1.0e9f ? v : -1.0e9f;
}

inline int nearestSample(float v) { return static_cast<int>(std::nearbyint(limitIndex(v * (1.0f / 256.0f)))); }
inline int nearestInt(float v) { return static_cast<int>(std::nearbyint(limitIndex(v))); }

inline float heightNear(float x, float z) { return JTerra::sampleHeight(nearestSample(x), nearestSample(z)); }

// Surface indices past the bucket table (refused at load) go to bucket 0.
inline std::int32_t bucketOf(int surface)
{
    return surface >= 0 && surface < CTerraTessellation::maxSurfaces ? surface : 0;
}

// The lattice step vectors of one MetaTri and its normal rule.
struct CLatticeFrame {
    float R[3];
    float a[3]; // along a row: towards Q
    float b[3]; // from row to row: towards P
    float aa;   // |a|^2

    CLatticeFrame(const float* P, const float* Q, const float* r)
    {
        for (int i = 0; i < 3; ++i) {
            R[i] = r[i];
            a[i] = (Q[i] - r[i]) * 0.0625f;
            b[i] = (P[i] - r[i]) * 0.0625f;
        }
        aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    }

    // The normal at world (x, z) from the heights one step away.
    void normal(float x, float z, float out[3]) const
    {
        const float ha = heightNear(x - a[0], z - a[2]) - heightNear(x + a[0], z + a[2]);
        const float hb = heightNear(x - b[0], z - b[2]) - heightNear(x + b[0], z + b[2]);
        const float nx = a[0] * ha + b[0] * hb;
        const float ny = 2.0f * aa;
        const float nz = a[2] * ha + b[2] * hb;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        out[0] = nx / length;
        out[1] = ny / length;
        out[2] = nz / length;
    }
};

struct CClipWork {
    CClipMesh first, second;
    std::vector<std::int32_t> remap;
};

CClipWork& clipWork()
{
    static CClipWork work;
    return work;
}

constexpr std::uint32_t white = 0x00FFFFFF;

} // namespace

// ---- cache ----

CMetaTriKey JTerra::metaTriKey(int level, const float* P, const float* Q, const float* R)
{
    const int h = level / 2;
    const float scale = std::ldexp(1.0f, -h);
    int o = 0;
    const float* c0 = P;
    const float* c1 = Q;
    if (level % 2 != 0) {
        o = 2;
        c0 = R;
        c1 = P;
    } else {
        o = R[0] == std::fmin(P[0], Q[0]) ? 1 : 0;
    }
    return {3 * h + o, nearestInt(std::fmin(c0[0], c1[0]) * scale), nearestInt(std::fmin(c0[2], c1[2]) * scale)};
}

CMetaTri& JTerra::findMetaTri(const CMetaTriKey& key)
{
    const auto [it, inserted] = metaTris.try_emplace(key);
    CMetaTri& record = it->second;
    if (inserted) {
        record.key = key;
        record.older = newestMetaTri;
        if (newestMetaTri)
            newestMetaTri->newer = &record;
        else
            oldestMetaTri = &record;
        newestMetaTri = &record;
    }
    return record;
}

const CMetaTri* JTerra::lookUpMetaTri(const CMetaTriKey& key) const
{
    const auto it = metaTris.find(key);
    return it == metaTris.end() ? nullptr : &it->second;
}

std::vector<const CMetaTri*> JTerra::getMetaTrisByAge() const
{
    std::vector<const CMetaTri*> out;
    for (const CMetaTri* r = oldestMetaTri; r; r = r->newer)
        out.push_back(r);
    return out;
}

void JTerra::touchMetaTri(CMetaTri& record)
{
    if (newestMetaTri == &record)
        return;
    // Unlink (it has a newer one, so it is not the newest).
    record.newer->older = record.older;
    if (record.older)
        record.older->newer = record.newer;
    else
        oldestMetaTri = record.newer;
    record.older = newestMetaTri;
    record.newer = nullptr;
    newestMetaTri->newer = &record;
    newestMetaTri = &record;
}

void JTerra::eraseMetaTri(CMetaTri& record)
{
    if (record.newer)
        record.newer->older = record.older;
    else
        newestMetaTri = record.older;
    if (record.older)
        record.older->newer = record.newer;
    else
        oldestMetaTri = record.newer;
    metaTris.erase(record.key);
}

void JTerra::trimMetaTris()
{
    CMetaTri* record = oldestMetaTri;
    while (metaTris.size() > metaTriLimit && record) {
        CMetaTri* next = record->newer;
        if (!record->kept)
            eraseMetaTri(*record);
        record = next;
    }
}

void JTerra::clearMetaTris()
{
    keptMetaTris.clear();
    drawnMetaTris.clear();
    oldestMetaTri = nullptr;
    newestMetaTri = nullptr;
    metaTris.clear();
}

// ---- walk ----

bool JTerra::buildMetaTri(CTerraNode& triangle, int level, const float* P, const float* Q, const float* R)
{
    if (triangle.isSplit()) {
        // A node split only by a neighbour has no midpoint yet.
        if (!(triangle.flags & CTerraNode::midpointFlag)) {
            midpoint(level, P, Q, triangle.midpoint);
            triangle.flags |= CTerraNode::midpointFlag;
        }
        return buildMetaTri(*triangle.leftChild, level - 1, R, P, triangle.midpoint) &&
               buildMetaTri(*triangle.rightChild, level - 1, Q, R, triangle.midpoint);
    }
    CMetaTri& record = findMetaTri(metaTriKey(level, P, Q, R));
    if (!record.built) {
        CTerraTessellation& w = tessellation();
        if (w.buildCounter > 0)
            return false;
        ++w.buildCounter;
        makeMetaTri(record, level, P, Q, R);
    }
    drawnMetaTris.push_back(&record);
    touchMetaTri(record);
    return true;
}

// ---- build ----

void JTerra::addMetaTri(int bucket, const std::uint32_t* corners)
{
    CTerraTessellation& w = tessellation();
    const std::size_t b = std::size_t(bucket);
    std::uint32_t* out = &w.indexLists[b][std::size_t(w.cursor[b])];
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t p = corners[k];
        std::int32_t local = w.vertexMap[b][p];
        if (local < 0) {
            local = w.vertexCount[b]++;
            w.vertexMap[b][p] = local;
            w.reverseMap[b][std::size_t(local)] = std::int32_t(p);
            ++w.vertexTotal;
        }
        out[k] = std::uint32_t(local);
    }
    w.cursor[b] += 3;
    ++w.triangleTotal;
}

void JTerra::makeMetaTri(CMetaTri& record, int level, const float* P, const float* Q, const float* R)
{
    char line[64];
    std::snprintf(line, sizeof line, "MetaTri Cache size = %d\n", int(metaTris.size()));
    OutputDebugStringA(line);

    CTerraTessellation& w = tessellation();
    const CLatticeFrame f(P, Q, R);
    const auto& numbers = patchNumbering();

    // Lattice: row z starts at R + z b and holds 17 - z vertices a apart.
    for (int z = 0; z <= 16; ++z) {
        for (int x = 0; x + z <= 16; ++x) {
            CTerraTessellation::CLatticeVertex& v = w.lattice[std::size_t(numbers[std::size_t(z)][std::size_t(x)])];
            v.x = float(x) * f.a[0] + float(z) * f.b[0];
            v.z = float(x) * f.a[2] + float(z) * f.b[2];
            const float wx = R[0] + v.x;
            const float wz = R[2] + v.z;
            v.y = heightNear(wx, wz) - R[1];
            float n[3];
            f.normal(wx, wz, n);
            v.nx = n[0];
            v.ny = n[1];
            v.nz = n[2];
            v.surface = bucketOf(sampleSurface(nearestSample(wx), nearestSample(wz)));
        }
    }

    // Surface buckets: each template triangle once per distinct surface of
    // its corners.
    w.resetBuckets();
    const std::vector<std::uint32_t>& patch = getPatchTemplate();
    for (std::size_t t = 0; t + 2 < patch.size(); t += 3) {
        const std::uint32_t* c = &patch[t];
        const std::int32_t s0 = w.lattice[c[0]].surface;
        const std::int32_t s1 = w.lattice[c[1]].surface;
        const std::int32_t s2 = w.lattice[c[2]].surface;
        addMetaTri(s0, c);
        if (s1 != s0)
            addMetaTri(s1, c);
        if (s2 != s0 && s2 != s1)
            addMetaTri(s2, c);
    }

    record.origin[0] = R[0];
    record.origin[1] = R[1];
    record.origin[2] = R[2];
    record.box = CBoundingBox<float>();
    record.batches.clear();
    record.roads.clear();
    w.vertices.clear();
    w.indices.clear();

    const float texScale = std::ldexp(1.0f, -(level / 2 + 1));
    for (std::int32_t s = 0; s < CTerraTessellation::maxSurfaces; ++s) {
        const std::size_t b = std::size_t(s);
        if (w.cursor[b] == 0)
            continue;
        CMetaTriBatch batch;
        batch.surface = s;
        batch.firstVertex = std::uint32_t(w.vertices.size());
        batch.vertexCount = std::uint32_t(w.vertexCount[b]);
        batch.firstIndex = std::uint32_t(w.indices.size());
        batch.triangleCount = std::uint32_t(w.cursor[b] / 3);
        for (std::int32_t local = 0; local < w.vertexCount[b]; ++local) {
            const CTerraTessellation::CLatticeVertex& l = w.lattice[std::size_t(w.reverseMap[b][std::size_t(local)])];
            const std::uint32_t alpha = l.surface >= s ? 0xFF000000u : 0u;
            w.vertices.push_back({l.x, l.y, l.z, l.nx, l.ny, l.nz, alpha | white, l.x * texScale + 1.0f / 2048.0f,
                                  l.z * texScale + 1.0f / 2048.0f, l.x, l.y, l.z});
            batch.box.extend(D3DVECTOR{l.x + R[0], l.y + R[1], l.z + R[2]});
        }
        for (std::int32_t i = 0; i < w.cursor[b]; ++i)
            w.indices.push_back(std::uint16_t(batch.firstVertex + w.indexLists[b][std::size_t(i)]));
        record.box.extend(batch.box);
        record.batches.push_back(batch);
    }

    if (level < 27 && !baseRecords.empty())
        addRoadPieces(record, level, P, Q, R);

    uploadMetaTri(record);
    record.built = true;
}

void JTerra::addRoadPieces(CMetaTri& record, int /*level*/, const float* P, const float* Q, const float* R)
{
    CTerraTessellation& w = tessellation();
    CClipWork& work = clipWork();
    const CLatticeFrame f(P, Q, R);

    // Quick test: the triangle P, Q, R in the road's frame.
    w.roads.clear();
    for (std::size_t i = 0; i < baseRecords.size(); ++i) {
        const CBaseRecord& road = baseRecords[i];
        CClipMesh* in = &work.first;
        CClipMesh* out = &work.second;
        in->clear();
        for (const float* c : {P, Q, R})
            in->vertices.emplace_back(c[0] - road.centreX, c[1], c[2] - road.centreZ);
        in->indices = {0, 1, 2, -1};
        for (const CBaseRecord::CEdge& edge : road.edges) {
            clipByPlane(*in, edge.plane, *out);
            std::swap(in, out);
            if (in->indices.empty())
                break;
        }
        if (!in->indices.empty())
            w.roads.push_back(i);
    }

    const std::vector<std::uint32_t>& patch = getPatchTemplate();
    for (const std::size_t i : w.roads) {
        const CBaseRecord& road = baseRecords[i];
        CClipMesh* in = &work.first;
        CClipMesh* out = &work.second;
        in->clear();
        // Only the patch triangles that meet the outline's box (corner R
        // relative) go to the clipper, with just their vertices: the others
        // would vanish.
        float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
        for (const CBaseRecord::CEdge& edge : road.edges) {
            lo[0] = std::min(lo[0], edge.point.x - R[0]);
            hi[0] = std::max(hi[0], edge.point.x - R[0]);
            lo[1] = std::min(lo[1], edge.point.z - R[2]);
            hi[1] = std::max(hi[1], edge.point.z - R[2]);
        }
        std::array<std::int32_t, CTerraTessellation::patchVertices> local;
        local.fill(-1);
        auto use = [&](std::uint32_t k) {
            if (local[k] < 0) {
                const CTerraTessellation::CLatticeVertex& l = w.lattice[k];
                local[k] = std::int32_t(in->vertices.size());
                in->vertices.emplace_back(l.x, l.y, l.z);
            }
            return local[k];
        };
        for (std::size_t t = 0; t + 2 < patch.size(); t += 3) {
            const CTerraTessellation::CLatticeVertex& a = w.lattice[patch[t]];
            const CTerraTessellation::CLatticeVertex& b = w.lattice[patch[t + 1]];
            const CTerraTessellation::CLatticeVertex& c = w.lattice[patch[t + 2]];
            if (std::max({a.x, b.x, c.x}) < lo[0] || std::min({a.x, b.x, c.x}) > hi[0] ||
                std::max({a.z, b.z, c.z}) < lo[1] || std::min({a.z, b.z, c.z}) > hi[1])
                continue;
            in->indices.push_back(use(patch[t]));
            in->indices.push_back(use(patch[t + 1]));
            in->indices.push_back(use(patch[t + 2]));
            in->indices.push_back(-1);
        }
        if (in->indices.empty())
            continue;
        // The planes move from the road's frame to the corner R.
        for (const CBaseRecord::CEdge& edge : road.edges) {
            D3DXPLANE plane = edge.plane;
            plane.d += plane.a * (R[0] - road.centreX) + plane.b * R[1] + plane.c * (R[2] - road.centreZ);
            clipByPlane(*in, plane, *out);
            std::swap(in, out);
            if (in->indices.empty())
                break;
        }
        if (in->indices.empty())
            continue;

        // Each polygon as a fan, with only the vertices the fans use.
        std::size_t triangles = 0;
        for (std::size_t k = 0, start = 0; k < in->indices.size(); ++k) {
            if (in->indices[k] < 0) {
                if (k - start >= 3)
                    triangles += k - start - 2;
                start = k + 1;
            }
        }
        // 16-bit indices: a piece that might not fit is left out.
        if (triangles == 0 || w.vertices.size() + in->vertices.size() > 65536)
            continue;

        // u, v from the record's texture matrix, on terrain-space points.
        const CMatrix& T = roadsAndBases[road.source].textureMatrix;
        CMetaTriRoad piece;
        piece.road = i;
        piece.metaTri = &record;
        piece.firstVertex = std::uint32_t(w.vertices.size());
        piece.firstIndex = std::uint32_t(w.indices.size());
        piece.triangleCount = std::uint32_t(triangles);
        work.remap.assign(in->vertices.size(), -1);
        auto vertexOf = [&](std::int32_t k) -> std::uint16_t {
            std::int32_t& slot = work.remap[std::size_t(k)];
            if (slot < 0) {
                const CVector3<float>& p = in->vertices[std::size_t(k)];
                float n[3];
                f.normal(p.x + R[0], p.z + R[2], n);
                slot = std::int32_t(w.vertices.size());
                const float wx = p.x + R[0], wy = p.y + R[1], wz = p.z + R[2];
                w.vertices.push_back({p.x, p.y, p.z, n[0], n[1], n[2], 0xFF000000u | white,
                                      wx * T._11 + wy * T._21 + wz * T._31 + T._41,
                                      wx * T._12 + wy * T._22 + wz * T._32 + T._42, p.x, p.y, p.z});
            }
            return std::uint16_t(slot);
        };
        for (std::size_t k = 0, start = 0; k < in->indices.size(); ++k) {
            if (in->indices[k] >= 0)
                continue;
            for (std::size_t j = start + 1; j + 1 < k; ++j) {
                const std::uint16_t v0 = vertexOf(in->indices[start]);
                const std::uint16_t v1 = vertexOf(in->indices[j]);
                const std::uint16_t v2 = vertexOf(in->indices[j + 1]);
                w.indices.push_back(v0);
                w.indices.push_back(v1);
                w.indices.push_back(v2);
            }
            start = k + 1;
        }
        piece.vertexCount = std::uint32_t(w.vertices.size()) - piece.firstVertex;
        record.roads.push_back(piece);
    }
}

void JTerra::uploadMetaTri(CMetaTri& record)
{
    record.vertexBuffer = nullptr;
    record.indexBuffer = nullptr;
    IDirect3DDevice9* device = getDevice();
    CTerraTessellation& w = tessellation();
    if (!device || w.vertices.empty() || w.indices.empty())
        return;
    const UINT vertexBytes = UINT(w.vertices.size() * sizeof(CTerraVertex));
    const UINT indexBytes = UINT(w.indices.size() * sizeof(std::uint16_t));
    IDirect3DVertexBuffer9* vertices = nullptr;
    checkDirectX(device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, CTerraVertex::fvf, D3DPOOL_MANAGED,
                                            &vertices, nullptr));
    record.vertexBuffer.Attach(vertices);
    IDirect3DIndexBuffer9* indices = nullptr;
    checkDirectX(
        device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr));
    record.indexBuffer.Attach(indices);

    void* data = nullptr;
    checkDirectX(vertices->Lock(0, vertexBytes, &data, 0));
    std::memcpy(data, w.vertices.data(), vertexBytes);
    vertices->Unlock();
    checkDirectX(indices->Lock(0, indexBytes, &data, 0));
    std::memcpy(data, w.indices.data(), indexBytes);
    indices->Unlock();
}

} // namespace Brak
