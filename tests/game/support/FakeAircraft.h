// An aircraft for tests: a game object of kind 1 whose crash flag and
// "armo" are set by the test. It records every hit its damage reaction
// sees, and as the user's aircraft it has a silent bullet-hit sound and
// records the points of its hit reaction. Tests that need another kind of
// target set kind.
#pragma once

#include "game/objects/base/BulletHitReceiver.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/sound/GameSound3D.h"

#include <string>
#include <vector>

namespace gametest {

class FakeAircraft : public JGameObject, public IBulletHitReceiver {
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
    void onHit(CHitRecord& hit) override
    {
        hits.push_back(hit);
        hits.back().point = nullptr;
        JGameObject::onHit(hit);
    }

    // A silent sound, made and attached on first use, hidden until played.
    JGameSound3D* getBulletHitSound() override
    {
        if (!bulletHitSound) {
            bulletHitSound = new JGameSound3D(CSoundParams{}, false);
            bulletHitSound->setVisible(false);
            addChild(bulletHitSound.get());
            attachChild(*bulletHitSound);
        }
        return bulletHitSound.get();
    }
    void onBulletHit(const Brak::CVector3<float>& point) override { hitReactions.push_back(point); }

    bool crashing = false;
    float armo = 0.0f;
    // The hits onHit saw, in order (without their point).
    std::vector<CHitRecord> hits;
    Brak::CRefPtr<JGameSound3D> bulletHitSound;
    std::vector<Brak::CVector3<float>> hitReactions;
};

} // namespace gametest
