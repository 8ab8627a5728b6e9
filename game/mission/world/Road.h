// The mission's roads: named polylines on which ground vehicles and trains
// move, read from the region's road description file
// ("scenario/Roads/roadsdesc_<region>.txt"):
//
//   [setTexture <file>] <name> {
//       width <w> [width_2 <w2>]
//       [setQuadrant <tile column> <tile row>]
//       <fraction x> <fraction z>          // a point of the current tile
//       anchor <group> <point>             // a settlement group's point
//       ...
//   }
//
// Blocks without a name are the terrain's drawn roads and are skipped. The
// quadrant starts at tile (0, 0) and carries on into later roads of the
// file. The points are smoothed at the corners (anchored ones stay), and
// each gets its share of the road's length. Explosions put marks on the
// roads near them.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"
#include "game/objects/base/RoadNetwork.h"

#include <map>
#include <string>
#include <vector>

class CStructuredDataText;

// What roads use of the terrain.
class IRoadTerrain {
public:
    virtual ~IRoadTerrain() = default;
    // World x and z of a map position (tile and fraction within it).
    virtual void tileToWorld(float& x, float& z, float tileColumn, float tileRow, float fractionColumn,
                             float fractionRow) = 0;
    virtual float getHeight(float x, float z) = 0;
};
// The current terrain; without one, map bounds at 0 and height 0.
IRoadTerrain& currentRoadTerrain();

// Settlement groups: group name -> point name -> world position. The game
// instance fills its own from the region objects; road anchors read them.
using CSettlementPoints = std::map<std::string, Brak::CVector3<float>>;
using CSettlementGroups = std::map<std::string, CSettlementPoints>;

// One road. Its points' s is the position along the road and keepHeight
// the anchor flag; blocked holds the marks.
class JRoad : public JClass, public CRoad {
public:
    JRoad() = default;
    // Reads a road block from inside it; quadrant (tile column, row) is
    // the file's current one, updated by "setQuadrant"; anchors name points
    // of groups, which anchorFiles (quoted names, "" for none) gave. The
    // reader stops on the block's closing brace. Errors: the reader's, and
    // "No such anchor - "<group>"/"<point>"" at the reader's position, with
    // " (the anchors of <anchorFiles>)" after it.
    JRoad(CStructuredDataText& reader, float quadrant[2], IRoadTerrain& terrain, const CSettlementGroups& groups,
          const std::string& anchorFiles = {});

    // Smooths the points (anchored corners stay) and measures the road.
    void setPoints(const std::vector<Brak::CVector3<float>>& points, const std::vector<bool>& anchored);
    // Appends the road positions near point: for a segment beside the
    // point whose line passes closer than radius, the positions radius
    // before and after the foot point (either may lie outside 0..1); past
    // a segment's ends, the position of each end closer than radius.
    void addMarksNear(const Brak::CVector3<float>& point, float radius);
};

// The roads by name; a later road of a name replaces the earlier one. The
// game instance keeps its mission's.
class CRoadMap : public IRoadNetwork {
public:
    CRoad* findRoad(const std::string& name) override;
    // addMarksNear on every road, in name order.
    void blockRoadsAround(const Brak::CVector3<float>& point, float radius) override;

    JRoad* get(const std::string& name) const;
    void set(const std::string& name, JRoad* road);
    void clear()
    {
        roads.clear();
        files.clear();
    }
    const std::map<std::string, Brak::CRefPtr<JRoad>>& getAll() const { return roads; }
    // A file the roads were read from, once.
    void addFile(const std::string& name);
    std::string describeFiles() const override;

private:
    std::map<std::string, Brak::CRefPtr<JRoad>> roads;
    std::vector<std::string> files;
};

// Reads a roads file or a road description file to its end into roads,
// the anchors from groups; the file joins the roads' files and each road
// keeps the place of its name. The reader's errors and the anchor error
// pass through.
void loadRoads(CStructuredDataText& reader, CRoadMap& roads, const CSettlementGroups& groups,
               IRoadTerrain& terrain = currentRoadTerrain(), const std::string& anchorFiles = {});
