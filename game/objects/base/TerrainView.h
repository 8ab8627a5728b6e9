// The current terrain as game objects see it. The default reads the current
// terrain map (height 0, no water and nothing to update without one); tests
// install their own view.
#pragma once

#include "engine/core/math/Vector3.h"

#include <cstdint>

namespace Brak {
class JModelTextureMap;
class JNode;
class JTerra;
} // namespace Brak

class ITerrainView {
public:
    virtual ~ITerrainView() = default;
    // Height of the current terrain at world (x, z).
    virtual float getHeight(float x, float z) = 0;
    // Whether (x, z) lies over water.
    virtual bool isWaterAt(float x, float z) = 0;
    // Recomputes the terrain's vertices within radius of (x, z).
    virtual void updateVerticesAround(float x, float z, float radius) = 0;
    // The point test at a world point, every query bit set for it: 0 free
    // air, 1 inside an object of the terrain, another value under the
    // ground (without a terrain map: under height 0).
    virtual std::uint32_t containsPoint(const Brak::CVector3<float>& point) = 0;
    // A map position (fractions of the first tile, the mission's
    // convention) in world x and z. Without a terrain map the fractions
    // stand as they are.
    virtual void tileToWorld(float& x, float& z, float fractionColumn, float fractionRow)
    {
        x = fractionColumn;
        z = fractionRow;
    }
    // Empties the terrain's list of placed batches, so that the next frame
    // places them for the camera anew. Nothing by default.
    virtual void clearBatches() {}
    // Takes node out of the terrain's objects (nothing when it is not one).
    virtual void removeObject(Brak::JNode& node) = 0;
    // Registers (or replaces) node's shadow on the ground: map spread over
    // centre +- axisU and +- axisV in node's frame. Nothing by default.
    virtual void setGroundShadow(Brak::JNode* /*node*/, Brak::JModelTextureMap* /*map*/,
                                 const Brak::CVector3<float>& /*axisU*/, const Brak::CVector3<float>& /*axisV*/,
                                 const Brak::CVector3<float>& /*centre*/)
    {
    }
    // Takes node's shadow off the ground (nothing when it has none).
    // Nothing by default.
    virtual void removeGroundShadow(Brak::JNode* /*node*/) {}
};

// The installed view, else the default over the current terrain map.
ITerrainView& getTerrainView();
// Installs a view (null: back to the default).
void setTerrainView(ITerrainView* view);
// The flight's terrain, set by the world loader before the objects load;
// the default view registers ground shadows with it, since no terrain is
// current until the first frame.
void setFlightTerrain(Brak::JTerra* terrain);
