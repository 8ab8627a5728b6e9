/*
 * Reads named roads into a road map and marks the stretches near a point as blocked. loadRoads
 * walks the blocks and builds a JRoad from each named one; its constructor gathers raw points,
 * from tile positions or settlement anchors, and setPoints smooths them and gives each a position
 * s from 0 at the start to 1 at the end. Blocking marks use that same scale. Tile conversion and
 * heights come through the terrain interface, whose default follows the current terrain.
 */
#include "game/mission/world/Road.h"

#include "engine/core/text/StructuredDataText.h"
#include "engine/world/terra/Roads.h"
#include "engine/world/terra/Terra.h"

#include <algorithm>
#include <cmath>

namespace {

class CCurrentRoadTerrain final : public IRoadTerrain {
public:
    void tileToWorld(float& x, float& z, float tileColumn, float tileRow, float fractionColumn,
                     float fractionRow) override
    {
        // Without a current terrain the conversion still works, with zero bounds, and getHeight
        // gives 0, so roads can be read before a terrain is there.
        if (Brak::JTerra* terra = Brak::JTerra::getCurrent()) {
            terra->tileToWorld(x, z, tileColumn, tileRow, fractionColumn, fractionRow);
        } else {
            static const int noBounds[4] = {0, 0, 0, 0};
            Brak::JTerra::tileToWorld(x, z, noBounds, tileColumn, tileRow, fractionColumn, fractionRow);
        }
    }
    float getHeight(float x, float z) override
    {
        Brak::JTerra* terra = Brak::JTerra::getCurrent();
        return terra ? terra->getHeight(x, z) : 0.0f;
    }
};

CCurrentRoadTerrain currentTerrain;

// A float that must stand before the block's end.
void readNeededFloat(CStructuredDataText& reader, float& out)
{
    if (reader.atSectionEnd())
        reader.fail("Float expected");
    reader.readFloat(out);
}

// Largest world coordinate a road point may have, as for the terrain's roads.
constexpr float coordinateLimit = 16777216.0f;

bool inRange(float x, float z)
{
    return std::isfinite(x) && std::isfinite(z) && std::fabs(x) <= coordinateLimit &&
           std::fabs(z) <= coordinateLimit;
}

float distance(const CRoadPoint& a, const Brak::CVector3<float>& p)
{
    const float dx = a.x - p.x, dy = a.y - p.y, dz = a.z - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

IRoadTerrain& currentRoadTerrain() { return currentTerrain; }

// The quadrant belongs to the caller and is changed in place, so a setQuadrant inside one road
// also holds for the roads read after it with the same array. On return the reader stands at the
// block's end, which the caller has to leave.
JRoad::JRoad(CStructuredDataText& reader, float quadrant[2], IRoadTerrain& terrain, const CSettlementGroups& settlementGroups,
             const std::string& anchorFiles)
{
    reader.expectKeyword("width");
    float width = 0.0f;
    readNeededFloat(reader, width);
    reader.readOptionalFloat("width_2", width);

    std::vector<Brak::CVector3<float>> raw;
    std::vector<bool> anchored;
    while (!reader.atSectionEnd()) {
        if (reader.atDataElement() && reader.isToken("setQuadrant")) {
            reader.nextToken();
            readNeededFloat(reader, quadrant[0]);
            readNeededFloat(reader, quadrant[1]);
            continue;
        }
        if (reader.atDataElement() && reader.isToken("anchor")) {
            reader.nextToken();
            const std::string group = reader.readString();
            const std::string point = reader.readString();
            const auto g = settlementGroups.find(group);
            // Both levels are checked before the at() below, so an unknown group or point is
            // reported with the reader's position.
            const bool found = g != settlementGroups.end() && g->second.count(point) != 0;
            if (!found)
                reader.fail("No such anchor - \"" + group + "\"/\"" + point + "\"" +
                            (anchorFiles.empty() ? std::string() : " (the anchors of " + anchorFiles + ")"));
            raw.push_back(g->second.at(point));
            anchored.push_back(true);
            continue;
        }
        float fractionColumn = 0.0f, fractionRow = 0.0f;
        // A point is a fraction within the current quadrant: after "setQuadrant 3 5", the pair 0.5
        // 0.25 means tile column 3, row 5, at those fractions.
        readNeededFloat(reader, fractionColumn);
        readNeededFloat(reader, fractionRow);
        float x = 0.0f, z = 0.0f;
        terrain.tileToWorld(x, z, quadrant[0], quadrant[1], fractionColumn, fractionRow);
        // Checked before the height lookup, so the terrain is never asked about a coordinate that
        // is infinite, not a number or beyond the limit.
        if (!inRange(x, z))
            reader.fail("Position out of range");
        raw.emplace_back(x, terrain.getHeight(x, z), z);
        anchored.push_back(false);
    }
    setPoints(raw, anchored);
}

// Replaces the points with the smoothed ones and measures the road in double, so that many short
// steps add up with little rounding. Each s is the distance so far over the whole: points at 0, 30
// and 100 along the road get 0, 0.3 and 1.
void JRoad::setPoints(const std::vector<Brak::CVector3<float>>& raw, const std::vector<bool>& anchored)
{
    std::vector<Brak::CVector3<float>> smooth;
    std::vector<bool> flags;
    Brak::smoothRoadPoints(raw, &anchored, smooth, &flags);

    points.clear();
    points.reserve(smooth.size());
    double along = 0.0;
    std::vector<double> distances;
    distances.reserve(smooth.size());
    for (std::size_t i = 0; i < smooth.size(); ++i) {
        const Brak::CVector3<float>& p = smooth[i];
        if (i > 0) {
            const Brak::CVector3<float>& q = smooth[i - 1];
            const double dx = double(p.x) - q.x, dy = double(p.y) - q.y, dz = double(p.z) - q.z;
            along += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        distances.push_back(along);
        points.push_back({p.x, p.y, p.z, 0.0f, flags[i]});
    }
    // Leaving early also covers a road without points, for which points.back() below would be
    // undefined.
    length = float(along);
    // A road of no length (or none measurable) keeps every position at 0.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    for (std::size_t i = 1; i < points.size(); ++i)
        points[i].s = float(distances[i] / along);
    points.back().s = 1.0f;
}

// Projects p onto each segment in the ground plane, q being the distance from a to the foot.
// Beside a segment, the marks lie r before and after the foot: with length 100, s from 0 to 0.5, q
// 40 and r 10 they are 0.15 and 0.25. They are not clamped to the segment, so q 5 gives -0.025 for
// the first. Marks are added to those already there.
void JRoad::addMarksNear(const Brak::CVector3<float>& p, float r)
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        const CRoadPoint& a = points[i - 1];
        const CRoadPoint& b = points[i];
        const float sx = b.x - a.x, sz = b.z - a.z;
        const float L = std::sqrt(sx * sx + sz * sz);
        const float px = p.x - a.x, pz = p.z - a.z;
        const float q = (px * sx + pz * sz) / L;
        if (q >= 0.0f && q < L) {
            const float side = std::fabs(px * sz - pz * sx) / L;
            if (side < r) {
                blocked.push_back(a.s + (b.s - a.s) * (q - r) / L);
                blocked.push_back(a.s + (b.s - a.s) * (q + r) / L);
            }
            continue;
        }
        // Reached when p lies before or beyond the segment, or when the segment has no ground
        // length and q is not a number. These distances include height, unlike the sideways one. A
        // point shared by two segments can be marked twice.
        if (distance(b, p) < r)
            blocked.push_back(b.s);
        if (distance(a, p) < r)
            blocked.push_back(a.s);
    }
}

CRoad* CRoadMap::findRoad(const std::string& name) { return get(name); }

void CRoadMap::blockRoadsAround(const Brak::CVector3<float>& point, float radius)
{
    for (const auto& [name, road] : roads)
        road->addMarksNear(point, radius);
}

JRoad* CRoadMap::get(const std::string& name) const
{
    const auto it = roads.find(name);
    return it == roads.end() ? nullptr : it->second.get();
}

// A later road of the same name replaces the earlier one.
void CRoadMap::set(const std::string& name, JRoad* road) { roads[name] = road; }

void CRoadMap::addFile(const std::string& name)
{
    // Each file is listed once, in the order of first loading; a reader without a file name adds
    // nothing.
    if (!name.empty() && std::find(files.begin(), files.end(), name) == files.end())
        files.push_back(name);
}

std::string CRoadMap::describeFiles() const
{
    std::string out;
    for (const std::string& name : files)
        out += (out.empty() ? "\"" : " and \"") + name + "\"";
    return out;
}

void loadRoads(CStructuredDataText& reader, CRoadMap& roadMap, const CSettlementGroups& groups, IRoadTerrain& terrain,
               const std::string& anchorFiles)
{
    roadMap.addFile(reader.getFileName());
    // Starts at 0, 0 for each load and is then carried from road to road.
    float quadrant[2] = {0.0f, 0.0f};
    while (!reader.atSectionEnd()) {
        // No continue here: the texture belongs to the block that follows, which may be unnamed or
        // a named road.
        if (reader.atDataElement() && reader.isToken("setTexture")) {
            reader.nextToken();
            reader.readString();
        }
        if (reader.atSectionStart()) {
            // The terrain's drawn road: no name, nothing for vehicles.
            reader.enterSection();
            reader.skipToSectionEnd();
            reader.leaveSection();
            continue;
        }
        // Taken before the name is read, so that the line is the one where the road begins.
        const std::string place = reader.getFileName().empty()
                                      ? std::string()
                                      : "\"" + reader.getFileName() + "\", line " + std::to_string(reader.getLine());
        const std::string name = reader.readString();
        reader.enterSection();
        Brak::CRefPtr<JRoad> road(new JRoad(reader, quadrant, terrain, groups, anchorFiles));
        road->place = place;
        reader.leaveSection();
        // Stored only after its block has been read completely; when a later road fails, the
        // earlier ones stay in the map.
        roadMap.set(name, road.get());
    }
}
