// RIFF WAVE bytes of 16-bit mono PCM, as the demo generators write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// A whole file: "fmt " (PCM, one channel, 16 bits, rate) then "data".
std::string monoWave16(std::uint32_t rate, const std::vector<std::int16_t>& samples);

} // namespace tool
