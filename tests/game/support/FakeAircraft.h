// An aircraft for tests: a game object of kind 1 whose crash flag and
// "armo" are set by the test.
#pragma once

#include "game/objects/base/GameObject.h"

#include <string>

namespace gametest {

class FakeAircraft : public JGameObject {
public:
    explicit FakeAircraft(const std::string& countryName = "britain") : JGameObject(countryName) { kind = 1; }
    FakeAircraft(const FakeAircraft& source, Brak::CloneMap* cloneMap)
        : JGameObject(source, cloneMap), crashing(source.crashing), armo(source.armo)
    {
    }

    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override
    {
        cloneAs(*this, out, cloneMap);
    }
    bool isCrashing() const override { return crashing; }
    float getArmo() const override { return armo; }

    bool crashing = false;
    float armo = 0.0f;
};

} // namespace gametest
