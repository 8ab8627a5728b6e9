// The particle descriptions (folder "particles") that the game's objects
// use by name. A flight reads every one of them, and their effects, when it
// sets up, so that a broken one is reported then and not when it is first
// shown.
#pragma once

#include <array>

namespace particlefiles {

inline constexpr const char* airExplosion = "air_explosion.txt";
inline constexpr const char* flakExplosion = "flack_explosion.txt";
inline constexpr const char* groundExplosion = "ground_explosion.txt";
inline constexpr const char* unitExplosion = "unit_explosion.txt";
inline constexpr const char* waterExplosion = "water_explosion.txt";
inline constexpr const char* blimpExplosion = "blimp_explosion.txt";
inline constexpr const char* buildingExplosion = "building_explosion.txt";
inline constexpr const char* dustSmoke = "dust_smoke.txt";
inline constexpr const char* buildingBurn = "building_burn.txt";
inline constexpr const char* building10Burn = "building10_burn.txt";
inline constexpr const char* building30Burn = "building30_burn.txt";
inline constexpr const char* building50Burn = "building50_burn.txt";
inline constexpr const char* blimpBurn = "blimp_burn.txt";
inline constexpr const char* objectBurn = "object_burn.txt";
inline constexpr const char* oilBurn = "oil_burn.txt";
inline constexpr const char* trainSmoke = "train_smoke.txt";
inline constexpr const char* trainSteam = "train_steam.txt";

inline constexpr std::array<const char*, 17> all = {
    airExplosion, flakExplosion, groundExplosion, unitExplosion, waterExplosion, blimpExplosion,
    buildingExplosion, dustSmoke, buildingBurn, building10Burn, building30Burn, building50Burn,
    blimpBurn, objectBurn, oilBurn, trainSmoke, trainSteam};

} // namespace particlefiles

// Reads each of them into the particle cache and, when a device exists,
// compiles the effect of its material; the first that does not read raises
// the particle loader's error, naming the description, the first effect
// that does not compile the effect's error, naming the effect file and the
// compiler's line.
void preloadParticleFiles();
