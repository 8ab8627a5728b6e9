// The explosion and fire builders: air, flak, ground, unit and water
// explosions, dust smoke, building burns, torpedo wakes and ship swirls.
//
// Each builds its result from the effect preload's shared materials and hit
// sounds and from the particle descriptions of the folder "particles"
// (each description loaded once through the particle cache and copied per
// use). A builder hands its result to the caller, who places and attaches
// it; only the explosions' emitters go straight under the game world's
// group. Main thread only.
//
// Errors: a missing or broken description raises the particle loader's
// error. The builders that use shared resources (the five explosions, the
// wake and the swirls) throw std::logic_error before the preload; the
// explosions also throw it without a game world.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/render/particles/GeometryParticleSystem.h"
#include "engine/render/particles/ParticleSystem.h"

// An explosion group (identity transform): a visible one-shot copy of the
// air hit sound and a flash light of distance 50 at its origin. The
// emitter of "flack_explosion.txt" goes under the game world's group with
// the explosion group as its particle group.
Brak::CRefPtr<Brak::JGroup>& makeFlakExplosion(Brak::CRefPtr<Brak::JGroup>& out);
// The same with "air_explosion.txt".
Brak::CRefPtr<Brak::JGroup>& makeAirExplosion(Brak::CRefPtr<Brak::JGroup>& out);
// The ground hit sound and the flash light at (0, 20, 0), with
// "ground_explosion.txt".
Brak::CRefPtr<Brak::JGroup>& makeGroundExplosion(Brak::CRefPtr<Brak::JGroup>& out);
// The same with "unit_explosion.txt".
Brak::CRefPtr<Brak::JGroup>& makeUnitExplosion(Brak::CRefPtr<Brak::JGroup>& out);
// The emitter of "water_explosion.txt" under the game world's group; the
// group holds a water ring (one melt sheet at 100 ms), a splash (three
// melt sheets at 100, 200 and 300 ms) and the water hit sound; no light.
Brak::CRefPtr<Brak::JGroup>& makeWaterExplosion(Brak::CRefPtr<Brak::JGroup>& out);

// A copy of "dust_smoke.txt" whose particle group is a new plain node,
// stored in node (releasing what it held). The caller attaches both.
Brak::CRefPtr<Brak::JParticleSystem2>& makeDustSmoke(Brak::CRefPtr<Brak::JParticleSystem2>& out,
                                                     Brak::CRefPtr<Brak::JNode>& node);
// A copy of "building_burn.txt" in particleGroup's frame, with its own
// material copy whose "Color" holds for the first 70 % of the eased burn
// (the description's stop time x its time scale) and then fades to
// transparent. Without a stop time the colour stays; a material without
// "Color" fades from white.
Brak::CRefPtr<Brak::JParticleSystem2>& makeBuildingBurn(Brak::CRefPtr<Brak::JParticleSystem2>& out,
                                                        Brak::JNode* particleGroup);
// Gives system its own material copy whose "Color" holds for the first
// 70 % of the eased burn (the system's stop time x its time scale) and then
// fades to transparent. Without a stop time the colour stays; a material
// without "Color" fades from white; no material, nothing changes.
void fadeBurnColour(Brak::JParticleSystem2& system);
// Torpedo-wake sheets (room for 1000) dropped one per unit the torpedo
// travels, at least one every 300 ms, from a new emitter node hung under
// the torpedo. Removes itself once it has stopped and emptied. The caller
// attaches the system.
Brak::CRefPtr<Brak::JParticleSystem>& makeTorpedoWake(Brak::CRefPtr<Brak::JParticleSystem>& out,
                                                      Brak::JGroup& torpedo);
// A plain group of two swirl systems: 4 swirls every 800 ms from nodeA
// (the first parameter set), 15 every 1000 ms from nodeB (the second).
Brak::CRefPtr<Brak::JGroup>& makeShipSwirls(Brak::CRefPtr<Brak::JGroup>& out, Brak::JNode* nodeA,
                                            Brak::JNode* nodeB);
