#include "game/objects/base/TerrainView.h"

#include "engine/world/terra/Terra.h"

namespace {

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
};

CCurrentTerrainView defaultView;
ITerrainView* installedView = nullptr;

} // namespace

ITerrainView& getTerrainView() { return installedView ? *installedView : defaultView; }

void setTerrainView(ITerrainView* view) { installedView = view; }
