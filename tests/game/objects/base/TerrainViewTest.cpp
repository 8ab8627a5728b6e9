#include "game/objects/base/TerrainView.h"

#include "game/support/FakeTerrain.h"

#include "engine/world/terra/Terra.h"

#include <gtest/gtest.h>

namespace {

TEST(TerrainViewTest, FakeTerrainIsInstalledWhileItLives)
{
    ASSERT_EQ(Brak::JTerra::getCurrent(), nullptr);
    // Without a current terrain map the ground is at 0.
    EXPECT_EQ(getTerrainView().getHeight(100.0f, 200.0f), 0.0f);
    {
        gametest::FakeTerrain hills([](float x, float z) { return x - z; });
        EXPECT_EQ(&getTerrainView(), &hills);
        EXPECT_EQ(getTerrainView().getHeight(300.0f, 100.0f), 200.0f);
    }
    EXPECT_EQ(getTerrainView().getHeight(300.0f, 100.0f), 0.0f);
}

} // namespace
