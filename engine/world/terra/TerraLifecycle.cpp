// JTerra: construction, the validate steps after the maps (program-wide
// tables, reflection maps, base records, smoke material), setInvalid and
// the ground query.
#include "engine/world/terra/Terra.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/material/ModelTextureMap.h"

#include <cfloat>
#include <cmath>

namespace Brak {

namespace {

// One set serves every JTerra in the program: the static accessors below hand out references into
// it, and each validateLifecycle writes to it again.
struct CProgramTables {
    std::array<float, 32 * 32> random{};
    std::array<std::array<float, 128 * 128>, 3> waves{};
    int phase = 2;
    CRefPtr<JModelTextureMap> stageMap;
};

// Built on the first call, so it is ready for whichever terrain or accessor asks first.
CProgramTables& programTables()
{
    static CProgramTables tables;
    return tables;
}

// Numbers the grid points with x + z <= 16 row by row. Row z holds 17 - z points, so row 0 gets 0
// to 16, row 1 starts at 17 and the last point, x = 0 and z = 16, gets 152. Points beyond the
// diagonal keep -1.
struct CPatchNumbering {
    std::array<std::array<std::int32_t, 17>, 17> table;
    CPatchNumbering()
    {
        std::int32_t next = 0;
        for (auto& row : table)
            row.fill(-1);
        for (int z = 0; z <= 16; ++z)
            for (int x = 0; x + z <= 16; ++x)
                table[std::size_t(z)][std::size_t(x)] = next++;
    }
};

struct CPatchPoint {
    int x, z;
};

// Bisects the right triangle with right-angle corner k and hypotenuse a-b;
// leaves go out as k, a, b.
void bisect(std::vector<std::uint32_t>& out, CPatchPoint k, CPatchPoint a, CPatchPoint b)
{
    const auto& numbers = JTerra::patchNumbering();
    // A split puts the new right angle at the midpoint m of the hypotenuse and yields (m, k, a)
    // and (m, b, k), which both wind like their parent. From a hypotenuse of 16 by 16 the spans go
    // 16 straight, 8 by 8, 8 straight and so on, always even until 1 by 1 ends the loop, so m
    // falls on a grid point.
    while (std::abs(a.x - b.x) >= 2 || std::abs(a.z - b.z) >= 2) {
        const CPatchPoint m{(a.x + b.x) / 2, (a.z + b.z) / 2};
        bisect(out, m, k, a);
        // The second child in place.
        const CPatchPoint oldK = k;
        a = b;
        b = oldK;
        k = m;
    }
    for (const CPatchPoint& p : {k, a, b})
        out.push_back(std::uint32_t(numbers[std::size_t(p.z)][std::size_t(p.x)]));
}

} // namespace

const std::array<std::array<std::int32_t, 17>, 17>& JTerra::patchNumbering()
{
    static const CPatchNumbering numbering;
    return numbering.table;
}

std::array<float, 32 * 32>& JTerra::randomTable() { return programTables().random; }

// The index must be 0, 1 or 2; at() throws for anything else, including a negative value, which
// turns into a huge size_t.
std::array<float, 128 * 128>& JTerra::waveTable(int index) { return programTables().waves.at(std::size_t(index)); }

int& JTerra::wavePhase() { return programTables().phase; }

// Null until a terrain has been validated, and again after resetProgramTables.
JModelTextureMap* JTerra::getSharedStageMap() { return programTables().stageMap.get(); }

// Assigning a fresh set also drops the stage map, so the next validateLifecycle creates a new one.
void JTerra::resetProgramTables() { programTables() = CProgramTables(); }

void JTerra::constructLifecycle()
{
    // Eight levels of halving give 256 leaf triangles, and three indices each make 768.
    patchTemplate.reserve(768);
    bisect(patchTemplate, {0, 0}, {0, 16}, {16, 0});

    alphaFadeMap = new JModelTextureMap();
    // Without the renderer's types (tools, map tests) the map has no image.
    if (getSceneFileTypes()) {
        // A texture that fails to load must not stop construction; the map then simply stays
        // without an image and still gets its settings below.
        try {
            alphaFadeMap->connectTexture(loadImage("textures/alphacolor01.tga", nullptr).get());
        } catch (const std::exception&) {
        }
    }
    alphaFadeMap->setFilters(2, 2, 0);
    alphaFadeMap->setWrapModeU(3);
    alphaFadeMap->setCoordSource(0x20000);
    alphaFadeMap->setCoordTransformFlags(3);
    alphaFadeMap->connectTransform(nullptr);
}

// The terrain is marked changed when the reference is handed out, not when it is written through.
// Fetch it again for each round of edits, or a validation in between leaves later edits unnoticed.
std::vector<JTerra::CRoadBase>& JTerra::changeRoadsAndBases()
{
    markChanged();
    return roadsAndBases;
}

// ---- validate, after the maps ----

void JTerra::validateLifecycle()
{
    CProgramTables& tables = programTables();
    // Made once and then kept across validations and terrains; only the settings of a new map are
    // written here.
    if (!tables.stageMap) {
        tables.stageMap = new JModelTextureMap();
        tables.stageMap->setCoordSource(1);
        tables.stageMap->setCoordTransformFlags(2);
        tables.stageMap->connectTransform(nullptr);
    }

    // A draw of 0 gives -1 and a draw of 16384 gives 0.
    for (float& entry : tables.random)
        entry = float(Brak::rand()) * (1.0f / 16384.0f) - 1.0f;

    // Five octaves into A and B (a half-step apart in time); fresh draws per
    // octave, row and column.
    std::array<float, 128 * 128>& A = tables.waves[0];
    std::array<float, 128 * 128>& B = tables.waves[1];
    const float pi = 3.14159265358979f;
    float amplitude = 1.0f;
    // Frequencies 4, 8, 16, 32 and 64 with amplitudes 1 down to 0.0625, so one run changes an
    // entry by at most 1.9375 either way.
    for (int f = 4; f <= 64; f *= 2, amplitude *= 0.5f) {
        for (int r = 0; r < 128; ++r) {
            for (int c = 0; c < 128; ++c) {
                const float u = float(Brak::rand()) * 6.103888e-05f - 1.5f;
                const float v = float(Brak::rand()) * 6.103888e-05f - 1.5f;
                // The draw u sets the direction of the wave: 0 makes it run along the rows only,
                // while -1.5 gives (2.5 r + 1.5 c) / 128. The draw v shifts its phase.
                const float w = ((1.0f - u) * float(r) - u * float(c)) / 128.0f;
                A[std::size_t(r) * 128 + std::size_t(c)] += amplitude * std::sin(pi * float(f) * (w + v));
                // B reuses u and v from A and differs only by a small phase step. The step grows
                // with the frequency, from about 0.0007 radians at f = 4 to about 0.011 at f = 64.
                B[std::size_t(r) * 128 + std::size_t(c)] +=
                    amplitude * std::sin(pi * float(f) * (w - 5.4945052e-05f + v));
            }
        }
    }
    tables.phase = 2;

    if (isEnvMapConnected() && getEnvMap())
        buildReflectionMaps();

    // Emptied first, so that validating again does not double the records. Rejected roads leave no
    // record, so source keeps the index into roadsAndBases: with road 1 of three rejected, the
    // records carry 0 and 2.
    baseRecords.clear();
    for (std::size_t i = 0; i < roadsAndBases.size(); ++i) {
        CBaseRecord record;
        if (buildBaseRecord(roadsAndBases[i], record)) {
            record.source = i;
            baseRecords.push_back(std::move(record));
        }
    }

    buildSmokeMaterial();
}

void JTerra::buildReflectionMaps()
{
    // Two reflection maps over the same environment texture and sun light: the one made with 1 is
    // kept directly, the one made with 0 goes inside reflectionMap, which adds the coordinate
    // transform.
    reflectionTex2 = new JFresnelReflectionMap(1, 128, getEnvMap());
    reflectionTex2->setLight(sunLight.get());
    CRefPtr<JFresnelReflectionMap> first(new JFresnelReflectionMap(0, 128, getEnvMap()));
    first->setLight(sunLight.get());
    reflectionMap = new JModelTextureMap(first.get());
    reflectionMap->setCoordSource(0x2030000);
    // Row vectors: up goes to the centre, the horizon to the rim.
    D3DXMATRIX rotation;
    D3DXMatrixRotationX(&rotation, 1.5707964f);
    // The rotation takes (x, y, z) to (x, -z, y); scaling and shifting then give (0.5x + 0.5, 0.5
    // - 0.5z, y + 1). Up, (0, 1, 0), lands on (0.5, 0.5) and the horizon direction (1, 0, 0) on
    // (1, 0.5). The order matters, since the shift must not be halved.
    const CMatrix m = CMatrix(rotation) * CMatrix::createScaling(D3DVECTOR{0.5f, 0.5f, 1.0f}) *
                      CMatrix::createTranslation(D3DVECTOR{0.5f, 0.5f, 0.0f}) *
                      CMatrix::createTranslation(D3DVECTOR{0.0f, 0.0f, 1.0f}) *
                      CMatrix::createScaling(D3DVECTOR{1.0f, 1.0f, 1.0f});
    reflectionMap->setTransform(m);
    reflectionMap->setCoordTransformFlags(0x104);
    reflectionMap->setWrapModeU(3);
    reflectionMap->setWrapModeV(3);
}

void JTerra::buildSmokeMaterial()
{
    // Cleared first and set again only at the end, so an early return or an exception on the way
    // leaves no material instead of an old or half-built one.
    smokeMaterial = nullptr;
    // Nothing draws smoke without the renderer's types or without the
    // smoke effect in the data.
    if (!getSceneFileTypes() || !resourceFileExists("smoke.fx", "terra/shaders"))
        return;
    CRefPtr<JMaterial2> m(new JMaterial2(loadShader("smoke.fx", "terra/shaders").get()));
    m->setGouraudLighting(D3DMATERIAL9{});
    m->setLightingFactor(1.0f);
    CRefPtr<JModelTextureMap> puff(new JModelTextureMap(getSmokeTexture()));
    m->connectParameter("mainMap", puff.get());
    m->connectParameter("fadeMap", alphaFadeMap.get());
    smokeMaterial = m;
}

// Turns a road outline into vertical edge planes around its centre. Returns false, and the caller
// then drops the record, when the outline is empty, has no two differing neighbours or contains an
// unusable edge.
bool JTerra::buildBaseRecord(const CRoadBase& road, CBaseRecord& out)
{
    out = CBaseRecord();
    if (road.farFade > road.nearFade) {
        out.fade = true;
        out.fadeTransform = fadeTransform(road.nearFade, road.farFade);
    }
    const std::size_t n = road.outline.size();
    if (n == 0)
        return false;
    // The centre is the plain average of the outline points, so a repeated point counts twice.
    float sx = 0, sz = 0;
    for (const CVector4<float>& p : road.outline) {
        sx += p.x;
        sz += p.z;
    }
    out.centreX = sx / float(n);
    out.centreZ = sz / float(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CVector4<float>& point = road.outline[i];
        // The first point pairs with the last, which closes the outline. Equal neighbours are
        // skipped because they span no plane; this also covers outlines that repeat their first
        // point at the end.
        const CVector4<float>& prev = road.outline[i == 0 ? n - 1 : i - 1];
        if (prev.x == point.x && prev.y == point.y && prev.z == point.z)
            continue;
        // Working relative to the centre keeps the numbers small and makes plane.d the plane's
        // value at the centre, which the sign test below relies on.
        const CVector3<float> p1(prev.x - out.centreX, prev.y, prev.z - out.centreZ);
        const CVector3<float> p2(point.x - out.centreX, point.y, point.z - out.centreZ);
        // Raising the second point by 1 makes the plane vertical: the normal is (-ez, 0, ex) for
        // an edge (ex, ey, ez). From (5, 0, -5) to (5, 0, 5) it is (-10, 0, 0) with d = 50, so the
        // centre is on the positive side.
        const CVector3<float> p3(p2.x, p2.y + 1.0f, p2.z);
        const CVector3<float> normal = (p2 - p1).cross(p3 - p1);
        D3DXPLANE plane(normal.x, normal.y, normal.z, -(normal.x * p1.x + normal.y * p1.y + normal.z * p1.z));
        // The centre goes on the kept side, whichever way the outline winds.
        if (plane.d < 0.0f)
            plane = -plane;
        const float length = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
        // Fails for an edge without horizontal length, and for NaN because of the negated
        // comparison. One such edge empties the list and so rejects the whole base. The planes
        // that pass are stored without being normalised.
        if (!(length > FLT_EPSILON * std::fabs(plane.d))) {
            out.edges.clear();
            break;
        }
        out.edges.push_back({plane, point});
    }
    return !out.edges.empty();
}

// Releases what validateLifecycle built for this terrain. The fade map and patch template come
// from the constructor and the program tables are shared, so they stay.
void JTerra::invalidateLifecycle()
{
    baseRecords.clear();
    smokeMaterial = nullptr;
    reflectionMap = nullptr;
    reflectionTex2 = nullptr;
}

// ---- setInvalid ----

void JTerra::setInvalid(bool value)
{
    // The components, held while they are called. Marking the terrain
    // changed lets validate's components go, so for true they are gathered
    // before the group call; for false after it (validate made new ones).
    auto gather = [this] {
        std::vector<CRefPtr<JSceneGraphObject>> out;
        auto add = [&out](JSceneGraphObject* object) {
            if (object)
                out.emplace_back(object);
        };
        add(alphaFadeMap.get());
        add(noiseMap.get());
        add(reflectionMap.get());
        add(smokeMaterial.get());
        add(viewerPosition.get());
        add(material.get());
        for (CSurface& surface : surfaces) {
            add(surface.mainMap.get());
            add(surface.detailMap.get());
            for (const CRefPtr<JNode>& object : surface.objects)
                add(object.get());
            add(surface.fadeMap.get());
        }
        for (CRoadBase& road : roadsAndBases)
            add(road.component.get());
        return out;
    };
    std::vector<CRefPtr<JSceneGraphObject>> components;
    if (value)
        components = gather();
    JGroup::setInvalid(value);
    if (!value)
        components = gather();
    for (const CRefPtr<JSceneGraphObject>& object : components)
        object->setInvalid(value);
}

// ---- ground query ----

void JTerra::getGroundInfo(float x, float z, float* height, D3DXPLANE* plane, bool* water)
{
    // The samplers are static and read the shared workspace, so this terrain has to be installed
    // there first.
    makeCurrent();
    const int sx = static_cast<int>(std::floor(x / 256.0f));
    const int sz = static_cast<int>(std::floor(z / 256.0f));
    const float X0 = float(sx) * 256.0f, Z0 = float(sz) * 256.0f;
    const float X1 = X0 + 256.0f, Z1 = Z0 + 256.0f;
    const float dx = x - X0, dz = z - Z0;
    auto at = [](float px, float pz, int c, int r) { return D3DXVECTOR3(px, sampleHeight(c, r), pz); };
    D3DXVECTOR3 p[3];
    // The diagonal alternates from cell to cell: even cells are split from (X0, Z0) to (X1, Z1),
    // odd ones from (X1, Z0) to (X0, Z1). For x = 300, z = 100 the cell is (1, 0), odd, with dx +
    // dz = 144, so the corners are (512, 0), (256, 256) and (256, 0). groundHeight uses the same
    // split and must stay in step.
    if (((sx + sz) & 1) == 0) {
        if (dz < dx) {
            p[0] = at(X1, Z1, sx + 1, sz + 1);
            p[1] = at(X0, Z0, sx, sz);
            p[2] = at(X1, Z0, sx + 1, sz);
        } else {
            p[0] = at(X0, Z0, sx, sz);
            p[1] = at(X1, Z1, sx + 1, sz + 1);
            p[2] = at(X0, Z1, sx, sz + 1);
        }
    } else if (dx + dz < 256.0f) {
        p[0] = at(X1, Z0, sx + 1, sz);
        p[1] = at(X0, Z1, sx, sz + 1);
        p[2] = at(X0, Z0, sx, sz);
    } else {
        p[0] = at(X0, Z1, sx, sz + 1);
        p[1] = at(X1, Z0, sx + 1, sz);
        p[2] = at(X1, Z1, sx + 1, sz + 1);
    }
    D3DXPLANE ground;
    // The four corner orders wind alike, so the normal's y has the same sign in each case. It is
    // not zero, because the corners are spread out horizontally; the division below needs that.
    D3DXPlaneFromPoints(&ground, &p[0], &p[1], &p[2]);
    if (height)
        *height = -(ground.a * x + ground.c * z + ground.d) / ground.b;
    if (plane)
        *plane = ground;
    if (water) {
        // Water is decided by the nearest grid sample, not by the triangle. The size test matters
        // for a terrain without surfaces, whose table entries are all 0.
        const int s = sampleSurface(static_cast<int>(std::nearbyint(x * (1.0f / 256.0f))),
                                    static_cast<int>(std::nearbyint(z * (1.0f / 256.0f))));
        *water = s >= 0 && std::size_t(s) < surfaces.size() && surfaces[std::size_t(s)].type == -1;
    }
}

} // namespace Brak
