// The demo game folder's sky: the weathers of "sky/weather.txt", the star
// catalogue "Sky/Zvezdy.dat", the moon and sun-flare images and the cloud
// and rain textures the weathers name, all drawn from fixed seeds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace demodata {

// The names below "Media" that writeDemoSky writes.
const std::vector<std::string>& demoSkyFiles();

// Writes the sky files below media. Throws std::runtime_error naming a
// file that fails.
void writeDemoSky(const std::filesystem::path& media);

} // namespace demodata
