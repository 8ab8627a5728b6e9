// soundgen <folder>: writes the demo game's sound effects into folder
// (made if missing): "hit_air.wav", "hit_ground.wav" and "hit_water.wav",
// 22050 Hz mono 16-bit noise bursts, and the gun loops "ship_gun.wav" and
// "tower_gun.wav", the ordnance sounds (bomb whistle and hatch, rocket), the
// aircraft sounds (engines, gun, dive, bullet impact, wind, gear) and the
// radio voice blips, the battle drones and the music loops, and the start
// menu's ticks and music in "menu", the same bytes on every run.
#include "tools/common/ToolMain.h"
#include "tools/soundgen/HitSounds.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void usage(std::ostream& out)
{
    out << "usage: soundgen <folder>\n"
           "       soundgen --help\n"
           "\n"
           "Writes the demo game's sound effects (hit_air.wav, hit_ground.wav,\n"
           "hit_water.wav, ship_gun.wav, tower_gun.wav, bomb_fall.wav,\n"
           "bomb_hatch.wav, rocket.wav, the aircraft sounds, the radio\n"
           "voices radio_own, radio_enemy, radio_taunt, radio_hit, radio_self\n"
           "and radio_ship, ship_engine.wav and the spoken messages\n"
           "messages/demo_intro.wav and messages/demo_depot.wav, the battle\n"
           "drones battle.wav and battle1.wav and the music loops\n"
           "music/track201.wav and music/track202.wav, and the start menu's\n"
           "ticks and music loops in menu/ (22050 Hz mono 16-bit) into folder,\n"
           "which is made.\n";
}

void write(const std::string& path, const std::string& bytes)
{
    tool::concerning(path);
    tool::makeParentFolder(path);
    tool::COutputFile output(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("can not write \"" + path + "\": " + std::strerror(errno));
    tool::throwIfInterrupted();
    output.keep();
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("soundgen", argc, argv, &usage, [](const std::vector<std::string>& args) {
        if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
            throw tool::CUsageError("");
        for (const auto& list : {soundgen::hitSounds(), soundgen::gunSounds(), soundgen::ordnanceSounds(),
                                 soundgen::aircraftSounds(), soundgen::voiceSounds(), soundgen::shipSounds(),
                                 soundgen::messageSounds(), soundgen::missionSounds(), soundgen::menuSounds()})
            for (const soundgen::CSoundFile& file : list)
                write(args[0] + "/" + file.name, file.bytes);
        return 0;
    }, std::cout, std::cerr);
}
