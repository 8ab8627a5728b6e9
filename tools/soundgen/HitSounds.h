// The demo game's synthesised sound effects: 22050 Hz mono 16-bit noise
// bursts, each drawn from Brak::rand after its own seed, so every file
// comes out the same on every run.
#pragma once

#include <string>
#include <vector>

namespace soundgen {

struct CSoundFile {
    std::string name; // below the sound folder
    std::string bytes;
};

// "hit_air.wav" (a short bright crack), "hit_ground.wav" (a dull thud) and
// "hit_water.wav" (a slower hissing splash).
std::vector<CSoundFile> hitSounds();
// Looping gun rattles: "ship_gun.wav" (a flak gun, 5 shots a second) and
// "tower_gun.wav" (a turret's machine gun, 10 a second), one second each.
std::vector<CSoundFile> gunSounds();
// The aircraft's engines (one per demo type and the default), guns, dive,
// bullet impact, wind and gear motor.
std::vector<CSoundFile> aircraftSounds();
// Ordnance: "bomb_fall.wav" (a looping whistle, one second), "bomb_hatch.wav"
// (the clunk of a bomb-bay hatch) and "rocket.wav" (a looping rocket roar,
// one second).
std::vector<CSoundFile> ordnanceSounds();
// Radio voices, short two-tone blips: "radio_own.wav" (falling, the
// player's side has lost a building) and "radio_enemy.wav" (rising, an
// enemy building destroyed), then the aircraft radio: "radio_taunt.wav"
// (a damaged enemy's taunt), "radio_hit.wav" (an enemy hit hard by the
// player) and "radio_self.wav" (the player's own damage).
std::vector<CSoundFile> voiceSounds();
// A ship's engine "ship_engine.wav" and the ships' radio "radio_ship.wav".
std::vector<CSoundFile> shipSounds();
// The distant battle drones "battle.wav" and "battle1.wav", and the music
// "music/track201.wav" and "music/track202.wav", 20-second loops, and the
// HUD's bonus chime "bonus.wav".
std::vector<CSoundFile> missionSounds();
// The demo mission's spoken messages, in the folder "messages".
std::vector<CSoundFile> messageSounds();
// The start menu's sounds in the folder "menu": the ticks "mouseHover.wav",
// "click.wav", "changeSelected.wav", "scrollchanged.wav" and "switch.wav",
// and the music loops "music1.wav" .. "music5.wav", 6 seconds each.
std::vector<CSoundFile> menuSounds();

} // namespace soundgen
