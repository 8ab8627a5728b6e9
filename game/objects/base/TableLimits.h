// The ceilings of the numbers in the game's tables (equipment, aircraft,
// vehicles, object descriptions). Each lies far above any real machine or
// building and low enough that what the game computes from it (a damage
// times its factors, a force over a mass, a squared radius, a distance over
// a speed) stays finite. A value past one is refused where it stands.
#pragma once

namespace tablelimits {

// Life, strength, damage and detonation.
inline constexpr float strength = 1.0e9f;
// A blast's radius.
inline constexpr float blastRadius = 1.0e5f;
// A mass in kilograms.
inline constexpr float mass = 1.0e6f;
// An engine's power.
inline constexpr float power = 1.0e6f;
// A speed: a gun's round, a rocket, an aircraft (in the table's km/h).
inline constexpr float speed = 1.0e5f;
// A distance or height: a range, a reach, an altitude.
inline constexpr float distance = 1.0e6f;
// A time in seconds.
inline constexpr float seconds = 1.0e6f;
// An angle in degrees.
inline constexpr float degrees = 1.0e4f;
// A number the tables carry but nothing computes with (a bore, an
// accuracy, an armour).
inline constexpr float plain = 1.0e6f;

} // namespace tablelimits
