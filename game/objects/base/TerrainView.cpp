/*
 * Answers the objects' terrain questions, through an installed view or else a default one that
 * asks for the current terrain anew at each call. Ground shadows are the exception: they prefer
 * the flight's terrain, which is held apart because objects load before any terrain is current.
 */
#include "game/objects/base/TerrainView.h"

#include "engine/core/scene/Group.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/world/terra/Terra.h"

namespace {

// The slot holds a counted reference, so the flight's terrain stays alive until another one, or
// null, replaces it.
Brak::CRefPtr<Brak::JTerra>& flightTerrain()
{
    static Brak::CRefPtr<Brak::JTerra>& terrain = Brak::makeExitHeld<Brak::CRefPtr<Brak::JTerra>>();
    return terrain;
}

class CCurrentTerrainView final : public ITerrainView {
public:
    float getHeight(float x, float z) override
    {
        Brak::JTerra* terra = Brak::JTerra::getCurrent();
        return terra ? terra->getHeight(x, z) : 0.0f;
    }
    bool isWaterAt(float x, float z) override
    {
        Brak::JTerra* terra = Brak::JTerra::getCurrent();
        return terra && terra->isWaterAt(x, z);
    }
    void updateVerticesAround(float x, float z, float radius) override
    {
        if (Brak::JTerra* terra = Brak::JTerra::getCurrent())
            terra->updateVerticesAround(x, z, radius);
    }
    std::uint32_t containsPoint(const Brak::CVector3<float>& point) override
    {
        Brak::JTerra* terra = Brak::JTerra::getCurrent();
        // Without a terrain, height 0 is the ground: y = -0.5 counts as under it, y = 0 as free
        // air.
        if (!terra)
            return point.y < 0.0f ? kUnderGround : 0u;
        // The query mask is shared by other scene queries, so it is opened fully for this test
        // only and then put back.
        std::uint32_t& mask = Brak::getQueryState().queryMask;
        const std::uint32_t saved = mask;
        mask = 0xFFFFFFFFu;
        const std::uint32_t answer = terra->testPoint(point);
        mask = saved;
        return answer;
    }

    void tileToWorld(float& x, float& z, float fractionColumn, float fractionRow) override
    {
        if (Brak::JTerra* terra = Brak::JTerra::getCurrent())
            terra->tileToWorld(x, z, 0.0f, 0.0f, fractionColumn, fractionRow);
        else
            ITerrainView::tileToWorld(x, z, fractionColumn, fractionRow);
    }

    void clearBatches() override
    {
        if (Brak::JTerra* terra = Brak::JTerra::getCurrent())
            terra->clearBatches();
    }

    void removeObject(Brak::JNode& node) override
    {
        Brak::JTerra* terra = Brak::JTerra::getCurrent();
        // A node under another parent, or under none, is left where it is.
        if (terra && node.getParent() == terra)
            terra->removeChild(&node);
    }

    void setGroundShadow(Brak::JNode* node, Brak::JModelTextureMap* map, const Brak::CVector3<float>& axisU,
                         const Brak::CVector3<float>& axisV, const Brak::CVector3<float>& centre) override
    {
        Brak::JTerra* terra = flightTerrain() ? flightTerrain().get() : Brak::JTerra::getCurrent();
        if (terra)
            terra->setGroundShadow(node, map, axisU, axisV, centre);
    }

    void removeGroundShadow(Brak::JNode* node) override
    {
        // The shadow may have been registered with either terrain, depending on whether the
        // flight's was set at that moment, so it is taken off both.
        if (flightTerrain())
            flightTerrain()->removeGroundShadow(node);
        if (Brak::JTerra* terra = Brak::JTerra::getCurrent())
            terra->removeGroundShadow(node);
    }

private:
    static constexpr std::uint32_t kUnderGround = 0xFFFF;
};

CCurrentTerrainView defaultView;
// Not owned: whoever installs a view must set null again before destroying it.
ITerrainView* installedView = nullptr;

} // namespace

ITerrainView& getTerrainView() { return installedView ? *installedView : defaultView; }

void setTerrainView(ITerrainView* view) { installedView = view; }

void setFlightTerrain(Brak::JTerra* terrain) { flightTerrain() = terrain; }
