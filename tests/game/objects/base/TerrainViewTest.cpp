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

namespace {

// The player's aircraft loads before any terrain is current: its shadow
// goes to the flight's terrain all the same, and to none once the flight
// has let its terrain go.
TEST(TerrainViewTest, GroundShadowsGoToTheFlightsTerrainBeforeOneIsCurrent)
{
    ASSERT_EQ(Brak::JTerra::getCurrent(), nullptr);
    Brak::CRefPtr<Brak::JTerra> terrain(new Brak::JTerra());
    Brak::CRefPtr<Brak::JNode> plane(new Brak::JNode());
    const Brak::CVector3<float> u(5, 0, 0), v(0, 0, 4), centre(0, 0, 0);
    getTerrainView().setGroundShadow(plane.get(), nullptr, u, v, centre);
    EXPECT_TRUE(terrain->getGroundShadows().empty());

    setFlightTerrain(terrain.get());
    getTerrainView().setGroundShadow(plane.get(), nullptr, u, v, centre);
    ASSERT_EQ(terrain->getGroundShadows().size(), 1u);
    EXPECT_EQ(terrain->getGroundShadows().begin()->second.axisU.x, 5.0f);
    setFlightTerrain(nullptr);
    terrain->removeGroundShadow(plane.get());
    getTerrainView().setGroundShadow(plane.get(), nullptr, u, v, centre);
    EXPECT_TRUE(terrain->getGroundShadows().empty());
}

} // namespace
