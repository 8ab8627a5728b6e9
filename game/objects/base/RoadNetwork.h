// The mission's roads as game objects see them, implemented by the mission
// runtime. The game world hands it out; null when the mission has no roads.
#pragma once

#include "engine/core/math/Vector3.h"

#include <string>
#include <vector>

// One point of a road.
struct CRoadPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Share of the road's length at the point: 0 at the first, 1 at the last.
    float s = 0.0f;
    // The height is the point's own, not the terrain's.
    bool keepHeight = false;
};

// A road of the mission's road table.
struct CRoad {
    std::vector<CRoadPoint> points;
    // Total length in world units.
    float length = 0.0f;
    // Road positions (shares of the length) where vehicles must not pass.
    std::vector<float> blocked;
    // "\"<file>\", line <n>" of the road's name ("" for text without a
    // file), for errors about the road.
    std::string place;
};

class IRoadNetwork {
public:
    virtual ~IRoadNetwork() = default;
    // The road of that name (letter case counts), or null.
    virtual CRoad* findRoad(const std::string& name) = 0;
    // An explosion at point: every road records its stretches within
    // radius of it as blocked.
    virtual void blockRoadsAround(const Brak::CVector3<float>& point, float radius) = 0;
    // The files the roads were read from, each quoted, joined by " and "
    // ("" when none), for errors about a road they lack.
    virtual std::string describeFiles() const { return std::string(); }
};
