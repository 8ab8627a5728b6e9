// JDebris: a piece thrown off by an explosion, either a copy of a part of
// a destroyed object or an invisible point that only trails smoke. It flies
// under gravity and drag on the game clock, bounces on land (not on water),
// spins, and leaves its parent at the first update after its lifetime is
// used up. It joins the game world's clock at priority 0 and leaves that
// clock when released. Nothing can target or hit it.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/render/particles/SmokeTrail.h"
#include "game/objects/base/GameWorld.h"

class alignas(16) JDebris : public Brak::JGroup, public IClockClient {
public:
    // A copy of source at source's world position, keeping its orientation
    // and scale; trails smoke with puffs of smokeMs when that is above 0.
    JDebris(Brak::JNode* source, int lifetimeMs, int smokeMs);
    // A smoke-only piece at (x, y, z) whose puffs live 0.4 of its lifetime.
    JDebris(float x, float y, float z, int lifetimeMs);
    ~JDebris() override;

    void update() override;
    // The physics step of stepMs.
    void tick(int stepMs) override;

    // The trail following the piece (null without smoke).
    Brak::JSmokeTrail* getSmokeTrail() const { return trail.get(); }

    Brak::CVector3<float> position{0.0f, 0.0f, 0.0f};
    // Yaw, pitch and roll in radians.
    Brak::CVector3<float> angles{0.0f, 0.0f, 0.0f};
    int remainingMs = 0;
    // Units per second; the creator sets both.
    Brak::CVector3<float> velocity{0.0f, 0.0f, 0.0f};
    Brak::CVector3<float> angularVelocity{0.0f, 0.0f, 0.0f};

private:
    void attachSmoke(int puffLifeMs);
    void joinClock();

    Brak::CRefPtr<Brak::JSmokeTrail> trail;
    // The clock's world this piece joined, or null.
    IGameWorld* clockWorld = nullptr;
};
