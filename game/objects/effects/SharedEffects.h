// The effect resources that a flight's effects share: the gun flame model
// with its animated flame, the smoke and particle textures and materials,
// the three hit sounds and the effects object.
//
// They are plain globals of one record. initGameEffects builds them at
// flight set-up (each global replaced, its old resource released);
// releaseSharedEffects gives up what only a flight uses at its end, and
// releaseAllSharedEffects everything (program exit, tests). The hit sounds
// belong to the game sound table; the record only points at them. Main
// thread only.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "game/objects/effects/GameEffects.h"

#include <memory>

class JGameSound3D;

struct CSharedEffects {
    Brak::CRefPtr<Brak::JScene> gunFlameScene;
    Brak::CRefPtr<Brak::JModelTextureMap> smokeTrailMap;
    Brak::CRefPtr<Brak::JModelTextureMap> whitePuffMap;
    Brak::CRefPtr<Brak::JMaterial2> flamePuffMaterial;
    Brak::CRefPtr<Brak::JMaterial2> blackPuffMaterial;
    Brak::CRefPtr<Brak::JMaterial2> whitePuffMaterial;
    Brak::CRefPtr<Brak::JMaterial2> torpedoWakeMaterial;
    Brak::CRefPtr<Brak::JMaterial2> komMaterial;
    Brak::CRefPtr<Brak::JMaterial2> shockwaveMaterial;
    Brak::CRefPtr<Brak::JMaterial2> waterRingMaterial;
    Brak::CRefPtr<Brak::JMaterial2> waterSplashMaterial;
    Brak::CRefPtr<Brak::JMaterial2> swirlMaterial;
    // Owned by the game sound table.
    JGameSound3D* airHitSound = nullptr;
    JGameSound3D* waterHitSound = nullptr;
    JGameSound3D* groundHitSound = nullptr;
    std::unique_ptr<JGameEffects> effects;
};

// The one record.
CSharedEffects& getSharedEffects();

// The tracers' textures of guns and flak.
inline constexpr const char* kGunTrailImage = "FX\\GunTrail.bmp";
inline constexpr const char* kFlakTrailImage = "FX\\FlakTrail.bmp";

// The preload, at flight set-up: builds every resource of the record, in
// this order: the normal-fade map ("Textures/normFade.tga"), the gun flame
// ("Models/Fx/GunFlame.scn", its model group "Flame" given the animated
// "FX\flame0.tga"/"FX\flame1.tga" as mainMap, flipping every 150 ms, and
// the normal-fade map as detailMap), the two smoke maps, the nine
// materials, the hit sounds ("airHit", "waterHit", "groundHit" from the
// sound table, not looping, own volume 1), a new effects object and, into
// the image cache only, the tracers' two textures (guns and flak may be
// set up later in the flight). The level is not used. The first failure
// throws (a loader's error, or `Gun flame scene "Models/Fx/GunFlame.scn":
// ...` for a scene without a model group "Flame" that has a material); what
// was built before it stays.
void initGameEffects(int level);

// At a flight's end: releases the gun flame scene, the three puff
// materials, the torpedo wake material and both smoke maps, forgets the
// hit sounds and destroys the effects object. The other materials stay
// until the next preload replaces them.
void releaseSharedEffects();

// Releases every resource of the record. The application calls it at exit
// while the engine still runs; tests call it between cases.
void releaseAllSharedEffects();
