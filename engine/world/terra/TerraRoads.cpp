// Roads and bases: the objects file places base scenes (anchors, smoke
// copies, ground plates), the roads file lays smoothed, textured strips
// between map points and anchors. Both become outline records that the
// tessellator lays onto the ground.
#include "engine/world/terra/Roads.h"

#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/ModelGroupData.h"
#include "engine/render/shell/GlobalSettings.h"
#include "platform/d3dx9/D3DXMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

namespace Brak {

namespace {

using V3 = CVector3<float>;

float length(const V3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Sine of the turn at p1.
float bend(const V3& p0, const V3& p1, const V3& p2)
{
    // Both segments must have length, since each is divided by its own. A straight run gives 0 and
    // a right-angle turn gives 1.
    const V3 a = p2 - p1;
    const V3 b = p1 - p0;
    const V3 ua = a * (1.0f / length(a));
    const V3 ub = b * (1.0f / length(b));
    return length(ua.cross(ub));
}

// Quadratic Bezier curve: t = 0 gives A, t = 1 gives B, and t = 0.5 gives a quarter of A, half of
// P and a quarter of B. It leaves A heading for P and reaches B coming from P, so it joins the
// straight pieces on either side without a kink.
V3 curvePoint(const V3& A, const V3& P, const V3& B, float t)
{
    const float s = 1.0f - t;
    return A * (s * s) + P * (2.0f * t * s) + B * (t * t);
}

// Sampling stops growing here: a long sharp curve, or one at coordinates
// so large that float quantisation keeps the bend up, keeps this many.
constexpr int maxCurveIntervals = 256;

// Largest world coordinate a road point or base may have.
constexpr float coordinateLimit = 16777216.0f;

bool inRange(float x, float z)
{
    return std::isfinite(x) && std::isfinite(z) && std::fabs(x) <= coordinateLimit &&
           std::fabs(z) <= coordinateLimit;
}

// Copies the bytes out because the offset need not be aligned for T. It does no bounds check; the
// caller has to have checked offset plus sizeof(T) against the buffer.
template <class T>
T readAt(const std::uint8_t* data, std::size_t offset)
{
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

// Treats the point as a row vector, with the translation in the fourth row. In a product of
// matrices the left one is therefore applied first.
V3 transformPoint(const CMatrix& m, float x, float y, float z)
{
    return V3(x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
              x * m._13 + y * m._23 + z * m._33 + m._43);
}

} // namespace

// Turns d a quarter in the ground plane and makes it one unit long: (3, 0, 4) gives (0.8, 0,
// -0.6). The y part is ignored, and x and z must not both be zero because of the division.
V3 horizontalPerpendicular(const V3& d)
{
    const float scale = 1.0f / std::sqrt(d.x * d.x + d.z * d.z);
    return V3(d.z * scale, 0.0f, -d.x * scale);
}

// Replaces each free, sharp inner corner by a sampled curve, and passes the end points, anchored
// points and nearly straight points through unmoved. Both flag vectors may be null, and a short
// input vector counts as not anchored past its end. The input is copied to p before out is
// cleared, so out may be the same vector as points.
void smoothRoadPoints(const std::vector<V3>& points, const std::vector<bool>* anchored, std::vector<V3>& out,
                      std::vector<bool>* outAnchored)
{
    // A point on top of the one before gives a zero segment: drop it.
    std::vector<V3> p;
    std::vector<bool> flag;
    p.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const bool a = anchored && i < anchored->size() && (*anchored)[i];
        // Only x and z are compared. The earlier point stays, and it takes over the anchored flag
        // if the dropped one had it, so an anchor can't lose its protection from smoothing.
        if (!p.empty() && p.back().x == points[i].x && p.back().z == points[i].z) {
            if (a)
                flag.back() = true;
            continue;
        }
        p.push_back(points[i]);
        flag.push_back(a);
    }

    out.clear();
    if (outAnchored)
        outAnchored->clear();
    auto emit = [&](const V3& v, bool a) {
        out.push_back(v);
        if (outAnchored)
            outAnchored->push_back(a);
    };
    // With fewer than three points there is no inner corner to round; an empty input gives an
    // empty output.
    if (p.size() < 3) {
        for (std::size_t i = 0; i < p.size(); ++i)
            emit(p[i], flag[i]);
        return;
    }
    emit(p[0], flag[0]);
    std::vector<V3> curve;
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
        // A sine of 0.1 is a turn of about 5.7 degrees. An anchored point is kept however sharp
        // its turn, so the road still passes through it.
        if (flag[i] || bend(p[i - 1], p[i], p[i + 1]) <= 0.1f) {
            emit(p[i], flag[i]);
            continue;
        }
        // The curve starts and ends about a third of the way along the segments next to the
        // corner. As that is less than half, the curves of two neighbouring corners never overlap
        // on the segment they share. The corner itself is only the control point and is not
        // emitted.
        const V3 A = p[i - 1] * 0.334f + p[i] * 0.666f;
        const V3 B = p[i] * 0.666f + p[i + 1] * 0.334f;
        // Tries 2, 3, 4... intervals, starting the curve afresh each time, until no inner sample
        // has both a bend above 0.1 and a mean step above 20. For corners (0,0), (300,0),
        // (300,300) in x and z, two intervals give a bend of 0.8 and a step of about 71, so it
        // goes on; nine bring the step just under 20, and ten points come out.
        for (int n = 2;; ++n) {
            curve.clear();
            curve.push_back(A);
            bool again = false;
            for (int j = 1; j < n; ++j) {
                const V3 before = curvePoint(A, p[i], B, float(j - 1) / float(n));
                const V3 here = curvePoint(A, p[i], B, float(j) / float(n));
                const V3 after = curvePoint(A, p[i], B, float(j + 1) / float(n));
                // Half the distance from the sample before to the one after stands for the step
                // length. Either test alone can end the refinement, so a small tight corner isn't
                // split needlessly. At the cap the whole condition is false, which makes the outer
                // loop end.
                if (n < maxCurveIntervals && bend(before, here, after) > 0.1f &&
                    length(after - before) * 0.5f > 20.0f) {
                    again = true;
                    break;
                }
                curve.push_back(here);
            }
            if (!again)
                break;
        }
        curve.push_back(B);
        for (const V3& c : curve)
            emit(c, false);
    }
    emit(p.back(), flag.back());
}

// Reads a mesh buffer laid out as a version, counts, vertices and 16-bit triangle indices, and
// fills the texture matrix, the outline and its values. It returns false for a mesh without
// triangles and throws for a malformed one, in which case out may be partly written. Kind and
// component are left to the caller.
bool readPlateOutline(const std::uint8_t* data, std::size_t size, const CMatrix& M, const std::string& plateName,
                      const std::string& sceneName, JTerra::CRoadBase& out)
{
    auto bad = [&] {
        throw std::runtime_error(
            formatString("Bad ground plate in base \"%s\", scene \"%s\"", plateName.c_str(), sceneName.c_str()));
    };
    // Offsets are 64-bit so that a stride times a huge vertex count doesn't wrap round and pass
    // the size checks.
    std::uint64_t at = 0;
    auto word = [&]() -> std::uint32_t {
        if (!data || at + 4 > size)
            bad();
        const std::uint32_t w = readAt<std::uint32_t>(data, std::size_t(at));
        at += 4;
        return w;
    };
    const std::uint32_t version = word();
    // From version 12 on there is one more word before the vertex count; it is read only to step
    // over it.
    if (version >= 12)
        word();
    const std::uint32_t vertexCount = word();
    const std::uint32_t fvf = word();
    const std::uint64_t stride = D3DXGetFVFVertexSize(fvf);
    // The furthest read in a vertex is the float at offset 32, which ends at byte 36. The position
    // is read at 0, 4 and 8, and the texture coordinates at 28 and 32.
    if (stride < 36)
        bad();
    const std::uint64_t vertices = at;
    at += stride * vertexCount;
    // The triangle count starts on a multiple of four bytes: 37 goes up to 40, while 40 stays.
    // Reading that count also proves that the vertices before it lie inside the buffer, since
    // word() checks an offset beyond them.
    at = (at + 3) & ~std::uint64_t(3);
    const std::uint32_t triangleCount = word();
    const std::uint64_t indices = at;
    // Three 16-bit indices make six bytes per triangle. This one check covers the later reads
    // through index(), which itself only has to compare the value with vertexCount.
    if (at + std::uint64_t(triangleCount) * 6 > size)
        bad();
    if (triangleCount == 0)
        return false;
    auto index = [&](std::uint64_t k) {
        const std::uint16_t i = readAt<std::uint16_t>(data, std::size_t(indices + k * 2));
        if (i >= vertexCount)
            bad();
        return i;
    };
    auto vertexFloat = [&](std::uint32_t i, std::uint64_t offset) {
        return readAt<float>(data, std::size_t(vertices + stride * i + offset));
    };

    // Texture matrix from the first triangle, in plate coordinates.
    CMatrix T;
    D3DXVECTOR3 pu[3], pv[3];
    for (int k = 0; k < 3; ++k) {
        const std::uint16_t i = index(std::uint64_t(k));
        pu[k] = D3DXVECTOR3(vertexFloat(i, 0), vertexFloat(i, 8), vertexFloat(i, 28));
        pv[k] = D3DXVECTOR3(pu[k].x, pu[k].y, vertexFloat(i, 32));
    }
    D3DXPLANE a, b;
    // Each plane runs through three points (x, z, u) or (x, z, v). Solving a*x + b*z + c*u + d = 0
    // for u gives the factors -a/c and -b/c and the constant -d/c. With u = 0, 1, 0 at (0,0),
    // (10,0), (0,10), u comes out as 0.1 * x.
    D3DXPlaneFromPoints(&a, &pu[0], &pu[1], &pu[2]);
    D3DXPlaneFromPoints(&b, &pv[0], &pv[1], &pv[2]);
    T._11 = -a.a / a.c;
    T._31 = -a.b / a.c;
    T._41 = -a.d / a.c;
    T._12 = -b.a / b.c;
    T._32 = -b.b / b.c;
    T._42 = -b.d / b.c;
    T._23 = 1.0f;
    T._44 = 1.0f;
    // If the first triangle has no area in x and z, c is zero and the divisions give infinities or
    // NaN, so the plate is rejected here.
    for (float f : {T._11, T._31, T._41, T._12, T._32, T._42})
        if (!std::isfinite(f))
            bad();
    // The inverse of M comes first: it takes a placed point back to plate coordinates, where T is
    // valid.
    out.textureMatrix = M.getInverse() * T;

    // Outline edges: shared edges of consistently wound triangles cancel.
    std::map<std::uint16_t, std::multiset<std::uint16_t>> edges;
    // An edge cancels against an earlier one running the other way between the same two vertex
    // indices. Triangles (0,1,2) and (0,2,3) lose 2-0 against 0-2 and leave the loop 0, 1, 2, 3.
    // Vertices that share a position but not an index don't cancel.
    auto addEdge = [&](std::uint16_t from, std::uint16_t to) {
        auto it = edges.find(to);
        if (it != edges.end()) {
            auto back = it->second.find(from);
            if (back != it->second.end()) {
                it->second.erase(back);
                return;
            }
        }
        edges[from].insert(to);
    };
    for (std::uint64_t t = 0; t < triangleCount; ++t) {
        const std::uint16_t i0 = index(t * 3), i1 = index(t * 3 + 1), i2 = index(t * 3 + 2);
        addEdge(i2, i0);
        addEdge(i0, i1);
        addEdge(i1, i2);
    }

    auto fail = [&](const char* what) {
        throw std::runtime_error(formatString("%s edge in base \"%s\", scene \"%s\"", what,
                                              quotedToken(plateName).c_str(), quotedToken(sceneName).c_str()));
    };
    int start = -1;
    // Cancelled edges leave empty sets in the map, so an inner vertex is skipped by the size test.
    // The walk starts at the lowest index with exactly one outgoing edge.
    for (const auto& [vertex, ends] : edges) {
        if (ends.size() == 1) {
            start = vertex;
            break;
        }
    }
    if (start < 0)
        fail("Forked");
    std::vector<bool> seen(vertexCount, false);
    out.outline.clear();
    out.values.clear();
    int v = start;
    do {
        // Coming back to a visited vertex other than the start would loop for ever, so it is an
        // error.
        if (seen[std::size_t(v)])
            fail("Non-closed");
        seen[std::size_t(v)] = true;
        const V3 p = transformPoint(M, vertexFloat(std::uint32_t(v), 0), vertexFloat(std::uint32_t(v), 4),
                                    vertexFloat(std::uint32_t(v), 8));
        // The outline is flattened to y = 0. The outline and values get one entry each per step
        // and so share their indices.
        out.outline.emplace_back(p.x, 0.0f, p.z, 0.0f);
        out.values.emplace_back(vertexFloat(std::uint32_t(v), 28), vertexFloat(std::uint32_t(v), 32));
        auto it = edges.find(std::uint16_t(v));
        if (it == edges.end())
            fail("Non-closed");
        if (it->second.size() != 1)
            fail("Forked");
        v = *it->second.begin();
    } while (v != start);
    return true;
}

// The objects file has to be read first, because its bases supply the anchor positions that the
// roads look up. Finished records are appended to roadsAndBases as they are made, so those made
// before an error stay there.
void JTerra::loadRoadsAndBases(CStructuredDataText& objects, CStructuredDataText& roads, float smokeFadeStart,
                               float smokeFadeEnd)
{
    using AnchorMap = std::map<std::string, V3, CNoCaseLess>;
    std::map<std::string, AnchorMap, CNoCaseLess> bases;

    // ---- bases ----
    while (!objects.atSectionEnd()) {
        // Stays null for a base without a name, which is still placed but can't be used by a road.
        // The pointer remains valid because a std::map doesn't move its elements. Bases with the
        // same name share one map, where a later position replaces an earlier one of the same
        // name.
        AnchorMap* anchors = nullptr;
        if (objects.atDataElement())
            anchors = &bases[objects.readString()];
        objects.enterSection();
        CStructuredDataText sceneAt;
        // Taken before the file name is read, so that a later load error can be reported at that
        // name.
        sceneAt.initEmptyAt(objects);
        const std::string sceneFile = objects.readString();
        float tileColumn = 0, tileRow = 0, fractionColumn = 0, fractionRow = 0, angle = 0;
        objects.readFloat(tileColumn);
        objects.readFloat(tileRow);
        objects.readFloat(fractionColumn);
        objects.readFloat(fractionRow);
        objects.readFloat(angle);
        float X = 0, Z = 0;
        tileToWorld(X, Z, tileColumn, tileRow, fractionColumn, fractionRow);
        if (!inRange(X, Z) || !std::isfinite(angle))
            objects.fail("Position out of range");
        objects.leaveSection();

        CRefPtr<JScene> scene;
        try {
            scene = loadScene(sceneFile, nullptr);
        } catch (const CStructuredDataText::exception&) {
            throw;
        } catch (const std::exception& e) {
            // A scene that is not there or does not read: at the base that names it.
            sceneAt.fail(e.what());
        }
        JModelGroup* plate = nullptr;
        // The plate is the node called "base" if it is a model group, or else that group's first
        // child. Without one the base still gives anchors and smoke, but no ground record.
        if (auto it = scene->namedNodes.find("base"); it != scene->namedNodes.end()) {
            if (auto* group = dynamic_cast<JGroup*>(it->second.get())) {
                plate = dynamic_cast<JModelGroup*>(group);
                if (!plate && group->getChildCount() > 0)
                    plate = dynamic_cast<JModelGroup*>(group->getChild(0));
            }
        }
        // Rotation comes before translation, so the scene turns about its own origin and then
        // moves to its place. The factor turns degrees into radians.
        const CMatrix B = CMatrix::createRotationY(angle * 0.017453292f) * CMatrix::createTranslation(V3(X, 0, Z));

        if (anchors) {
            (*anchors)["__self"] = V3(X, 0, Z);
            for (const auto& [name, node] : scene->namedNodes) {
                if (!node)
                    continue;
                V3 p;
                getRelativePosition(p, node.get(), scene.get());
                (*anchors)[name] = transformPoint(B, p.x, p.y, p.z);
            }
        }

        if (smokeFadeStart < smokeFadeEnd && smokeFadeEnd > 0) {
            if (auto group = smokeGroups.find(sceneFile); group != smokeGroups.end()) {
                const CMatrix fade = fadeTransform(smokeFadeStart, smokeFadeEnd);
                CRefPtr<JScene> copy;
                // The placement goes onto a clone, so the loaded scene keeps its own transform;
                // the anchors and the plate apply B themselves.
                cloneObject<JScene>(scene.get(), copy, nullptr);
                copy->setTransform(B);
                addChild(copy.get());
                attachChild(*copy);
                placeSmokes(*copy, *this, fade, group->second);
                // The clone is a child only while placeSmokes runs. It is found by pointer, and
                // the loop stops after the removal because the indices behind it have shifted.
                for (std::size_t i = 0; i < getChildCount(); ++i) {
                    if (getChild(i) == copy.get()) {
                        removeChildAt(i);
                        break;
                    }
                }
            }
        }

        if (!plate)
            continue;
        plate->ensureValid();
        // M leads from the plate to its scene and then, through B, to the world. A plate without a
        // parent keeps the identity and is placed by B alone.
        CMatrix M = CMatrix::identity();
        if (plate->getParent())
            JNode::getRelativeMatrix(M, plate, scene.get());
        M = M * B;
        JModelGroupData* data = plate->getData();
        // Holding the reference keeps the source alive while readPlateOutline reads its raw bytes.
        // No data or no source is treated like an empty plate: no record and no error.
        CRefPtr<JMappedMemory> source = data ? data->getSource() : nullptr;
        CRoadBase record;
        const bool made = source && readPlateOutline(source->getData(), source->getSize(), M, plate->getName(),
                                                     sceneFile, record);
        if (!made)
            continue;
        markChanged();
        record.kind = 0;
        if (!plate->getMaterials().empty())
            record.component = plate->getMaterials()[0].get();
        roadsAndBases.push_back(std::move(record));
    }

    // ---- roads ----
    std::map<TextureValue*, CRefPtr<JMaterial2>> materials;
    // The current material and quadrant live outside the loop, so both carry over from one road to
    // the next until they are set again. A road before the first setTexture gets a null component.
    CRefPtr<JMaterial2> material;
    float quadrant[2] = {0, 0};
    const CProgramGlobals& globals = getProgramGlobals();
    std::vector<V3> raw, points;
    std::vector<bool> rawAnchored;
    while (!roads.atSectionEnd()) {
        if (roads.atDataElement() && roads.isToken("setTexture")) {
            roads.nextToken();
            CStructuredDataText fileAt;
            fileAt.initEmptyAt(roads);
            const std::string file = roads.readString();
            CRefPtr<TextureValue> texture;
            try {
                texture = loadImage(file, nullptr);
            } catch (const CStructuredDataText::exception&) {
                throw;
            } catch (const std::exception& e) {
                // A texture that is not there or does not read: at the line that names it.
                fileAt.fail(e.what());
            }
            // Roads that use the same texture object share one material; the empty entry made by
            // this lookup is filled on first use.
            CRefPtr<JMaterial2>& cached = materials[texture.get()];
            if (!cached) {
                cached = new JMaterial2();
                D3DMATERIAL9 lighting{};
                lighting.Diffuse = lighting.Ambient = lighting.Specular = D3DCOLORVALUE{0.85f, 0.85f, 0.85f, 1.0f};
                cached->setGouraudLighting(lighting);
                CRefPtr<JModelTextureMap> map(new JModelTextureMap(texture.get()));
                cached->connectParameter("mainMap", map.get());
            }
            material = cached;
        }
        roads.enterSection();
        roads.expectKeyword("width");
        float W = 0, W2 = 0;
        roads.readFloat(W);
        const bool tapered = roads.readOptionalFloat("width_2", W2);
        raw.clear();
        rawAnchored.clear();
        while (!roads.atSectionEnd()) {
            if (roads.atDataElement() && roads.isToken("setQuadrant")) {
                roads.nextToken();
                roads.readFloat(quadrant[0]);
                roads.readFloat(quadrant[1]);
                continue;
            }
            if (roads.atDataElement() && roads.isToken("anchor")) {
                roads.nextToken();
                const std::string base = roads.readString();
                const std::string name = roads.readString();
                auto b = bases.find(base);
                // The default iterator only fills the gap when the base is unknown. The test below
                // checks b first, so it is never compared.
                const AnchorMap::const_iterator a =
                    b != bases.end() ? b->second.find(name) : AnchorMap::const_iterator();
                if (b == bases.end() || a == b->second.end()) {
                    // Where the road names it; the bases come from the objects file.
                    std::string message = formatString("No such anchor - \"%s\"/\"%s\"", base.c_str(), name.c_str());
                    if (!objects.getFileName().empty())
                        message += formatString(" among the bases of \"%s\"", objects.getFileName().c_str());
                    roads.fail(message);
                }
                raw.emplace_back(a->second.x, 0.0f, a->second.z);
                rawAnchored.push_back(true);
                continue;
            }
            float fc = 0, fr = 0;
            roads.readFloat(fc);
            roads.readFloat(fr);
            float x = 0, z = 0;
            // The quadrant gives the tile column and row, and the two numbers of the point give
            // the fractions within it.
            tileToWorld(x, z, quadrant[0], quadrant[1], fc, fr);
            if (!inRange(x, z))
                roads.fail("Position out of range");
            raw.emplace_back(x, 0.0f, z);
            rawAnchored.push_back(false);
        }
        roads.leaveSection();

        // Dropping repeated points matters here too, as the code below divides by segment lengths.
        // All points have y = 0, so those lengths are horizontal.
        smoothRoadPoints(raw, &rawAnchored, points, nullptr);
        const std::size_t m = points.size();
        if (m < 2)
            continue;
        float L = 0;
        for (std::size_t i = 1; i < m; ++i)
            L += length(points[i] - points[i - 1]);
        const float h0 = W * 0.5f;
        const float k = tapered ? W2 - h0 : 0.0f;
        // Tolerance for rounding: a road that narrows to zero may end with a tiny remainder
        // instead of exactly 0. The scale 2^-23 is the relative step of a float at 1.
        const float tiny = std::ldexp(std::max(h0, k), -23);
        auto halfWidth = [&](float s) { return h0 + k * s / L; };
        // Valid from i = 1 to m - 1 only, which is why the first start and the last end below use
        // n alone.
        auto side = [&](std::size_t i) { return horizontalPerpendicular(points[i] - points[i - 1]); };
        float s = 0;
        for (std::size_t i = 1; i < m; ++i) {
            const V3 D = points[i] - points[i - 1];
            const float d = length(D);
            const V3 n = side(i);
            const float hs = halfWidth(s), he = halfWidth(s + d);
            // At an inner joint both strips use the average of the same two perpendiculars and the
            // same half width, so their corners coincide and no gap opens between them.
            const V3 startOffset = i == 1 ? n * hs : (side(i - 1) + n) * (hs * 0.5f);
            const V3 endOffset = i == m - 1 ? n * he : (n + side(i + 1)) * (he * 0.5f);
            const float H = std::max(hs, he);
            // A strip of no width covers nothing.
            if (!(H > 0.0f)) {
                s += d;
                continue;
            }
            // The corners run round the strip: start and end on one side, then end and start on
            // the other. From (0,0) to (100,0) with half width 10 they are (0,10), (100,10),
            // (100,-10) and (0,-10) in x and z.
            const V3 K1 = points[i - 1] - startOffset, K2 = points[i] - endOffset, K3 = points[i] + endOffset,
                     K4 = points[i - 1] + startOffset;

            markChanged();
            CRoadBase record;
            record.kind = 1;
            record.component = material.get();
            record.nearFade = H * globals.roadFadeStartWidthMul;
            record.farFade = H * globals.roadFadeEndWidthMul;
            const V3 along = D * (1.0f / d);
            // For a row vector the first column gives the distance across the strip and the third
            // the distance along it.
            const CMatrix R(n.x, 0, along.x, 0, n.y, 1, along.y, 0, n.z, 0, along.z, 0, 0, 0, 0, 1);
            D3DXMATRIX turn;
            D3DXMatrixRotationX(&turn, 1.5707964f);
            const float scale = 0.5f / H;
            // Moves the strip's start to the origin, turns the axes, then shifts and scales. With
            // H = 10, distances across from -10 to 10 become 0 to 1. The shift by s carries the
            // texture on from the strip before as long as H stays the same.
            record.textureMatrix = CMatrix::createTranslation(V3(-points[i - 1].x, -points[i - 1].y, -points[i - 1].z)) *
                                   R * CMatrix(turn) * CMatrix::createTranslation(V3(H, -s, 0)) *
                                   CMatrix::createScaling(V3(scale, scale, scale));
            const bool wideStart = hs > tiny, wideEnd = he > tiny;
            // One unit is twice H of road: with H = 10, a strip from s = 40 with length 20 runs
            // from 2 to 3.
            const float vStart = s * scale, vEnd = (s + d) * scale;
            record.outline = {CVector4<float>(K1.x, 0, K1.z, 0), CVector4<float>(K2.x, 0, K2.z, 0),
                              CVector4<float>(K3.x, 0, K3.z, 0), CVector4<float>(K4.x, 0, K4.z, 0)};
            record.values = {{wideStart ? 0.5f : 0.0f, vStart},
                             {wideEnd ? 0.5f : 0.0f, vEnd},
                             {wideEnd ? 0.5f : 1.0f, vEnd},
                             {wideStart ? 0.5f : 1.0f, vStart}};
            roadsAndBases.push_back(std::move(record));
            s += d;
        }
    }
}

} // namespace Brak
