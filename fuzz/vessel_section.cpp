// A ship's mission entry over arbitrary text, with a road table of one
// route "sea" and the test task reader. Every failure must be the reader's
// exception; a ship made is then sailed on the game clock and must stay
// finite.
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/ground/Ship.h"
#include "tests/game/support/FakeRoads.h"
#include "tests/game/support/FakeTask.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

class CWorld final : public CEmptyGameWorld {
public:
    CWorld() { network.roads["sea"].points = {{0, 0, 5000, 0, false}, {5000, 0, 5000, 1, false}}; }
    IRoadNetwork* roads() override { return &network; }
    gametest::FakeRoads network;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gametest::FakeTaskReader tasks;
    CWorld world;
    setGameWorld(&world);
    CStructuredDataText reader;
    try {
        reader.init(reinterpret_cast<const char*>(data), size);
        Brak::CRefPtr<JShip> ship(new JShip("germany", reader));
        for (const auto& task : ship->tasks)
            if (!task)
                __builtin_trap();
        ship->velocity = Brak::CVector3<float>(std::sin(ship->heading), 0.0f, std::cos(ship->heading)) * ship->speed;
        ship->lifeState = LifeState::Active;
        for (int i = 0; i < 20; ++i)
            ship->tick(10);
        const Brak::CVector3<float>& p = ship->position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            __builtin_trap();
    } catch (const CStructuredDataText::exception&) {
    }
    setGameWorld(nullptr);
    return 0;
}
