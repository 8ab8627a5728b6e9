/*
 * Builds the wave file in memory as a string, writing each number low byte first.
 */
#include "tools/common/WaveFile.h"

namespace tool {

namespace {

void put16(std::string& s, std::uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

} // namespace

std::string monoWave16(std::uint32_t rate, const std::vector<std::int16_t>& samples)
{
    const auto bytes = std::uint32_t(samples.size() * 2);
    std::string wave = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: three samples make 6 data bytes, a size of
    // 42 and a file of 50.
    put32(wave, 36 + bytes);
    wave += "WAVEfmt ";
    put32(wave, 16);
    put16(wave, 1); // PCM
    put16(wave, 1); // mono
    put32(wave, rate);
    put32(wave, rate * 2);
    put16(wave, 2);
    put16(wave, 16);
    wave += "data";
    put32(wave, bytes);
    wave.reserve(wave.size() + bytes);
    for (const std::int16_t v : samples)
        put16(wave, std::uint16_t(v));
    return wave;
}

} // namespace tool
