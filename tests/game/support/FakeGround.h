// Ground for the flight tests: flat at 0 or a 5 degree ramp rising along
// +x, an optional water band across z, an optional box object standing on
// the ground, and landing strips owned by fake buildings of a chosen
// country. Installs itself as the terrain view like FakeTerrain.
#pragma once

#include "game/support/FakeTerrain.h"

#include "engine/core/math/BoundingBox.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/RenderCore.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/ground/Building.h"

#include <cmath>
#include <string>
#include <vector>

namespace gametest {

// A strip's surface: hit by every segment crossing its x, z rectangle
// (world) while its query flags are set.
class CStripBox : public Brak::JGroup {
public:
    CStripBox(float x0, float z0, float x1, float z1) : x0(x0), z0(z0), x1(x1), z1(z1)
    {
        setFlagBits(2, 0u, FlagAssign, FlagSelf);
    }
    void intersectSegment(const Brak::CSegment& segment, bool flag) override
    {
        Brak::CSegmentQuery& query = Brak::getSegmentQuery();
        query.hitNode = nullptr;
        if (!flag || (getFlagValue(2) & query.mask) == 0)
            return;
        const Brak::CVector3<float>& p = segment.start;
        if (p.x >= x0 && p.x <= x1 && p.z >= z0 && p.z <= z1) {
            query.hitNode = this;
            query.hitPoint = Brak::CVector3<float>(p.x, 0.0f, p.z);
        }
    }
    float x0, z0, x1, z1;
};

class FakeGround : public FakeTerrain {
public:
    enum Shape { Flat, Ramp };
    static constexpr float kRampSlope = 0.08748866f; // tan 5 degrees

    explicit FakeGround(Shape shape = Flat)
        : FakeTerrain(shape == Ramp ? heightOfRamp : heightOfFlat, [this](float, float z) {
              return z >= waterFrom && z <= waterTo;
          })
    {
        point = [this](const Brak::CVector3<float>& p) -> std::uint32_t {
            if (hasBox && p.x >= box.minX && p.x <= box.maxX && p.y >= box.minY && p.y <= box.maxY &&
                p.z >= box.minZ && p.z <= box.maxZ)
                return 1u;
            return p.y < height(p.x, p.z) ? 0xFFFFu : 0u;
        };
    }
    ~FakeGround() override
    {
        for (const Brak::CRefPtr<CStripBox>& strip : strips)
            removeRunway(strip.get());
    }

    // Water over z in [from, to].
    void setWaterBand(float from, float to)
    {
        waterFrom = from;
        waterTo = to;
    }
    // An object occupying the box.
    void setBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
    {
        box = {minX, minY, minZ, maxX, maxY, maxZ};
        hasBox = true;
    }
    // A landing strip over the rectangle, owned by a building of country
    // ("germany", "britain").
    JGameObject& addStrip(const std::string& country, float x0, float z0, float x1, float z1)
    {
        Brak::CRefPtr<JGameObject> owner(new JGameObject(country));
        Brak::CRefPtr<CStripBox> strip(new CStripBox(x0, z0, x1, z1));
        owner->addChild(strip.get());
        owner->attachChild(*strip);
        addRunway(strip.get());
        owners.push_back(owner);
        strips.push_back(strip);
        return *owner;
    }

private:
    struct CBox {
        float minX, minY, minZ, maxX, maxY, maxZ;
    };
    static float heightOfFlat(float, float) { return 0.0f; }
    static float heightOfRamp(float x, float) { return x * kRampSlope; }

    float waterFrom = 1.0f, waterTo = 0.0f;
    CBox box{};
    bool hasBox = false;
    std::vector<Brak::CRefPtr<JGameObject>> owners;
    std::vector<Brak::CRefPtr<CStripBox>> strips;
};

} // namespace gametest
