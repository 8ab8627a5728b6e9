// Fuzz target of the RIFF WAVE reader: parse, check that the samples lie
// inside the input, then fill a buffer of the wave's size as sound-buffer
// creation does.
#include "platform/dsound/WaveReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Brak::dsound::WaveData wave;
    try {
        wave = Brak::dsound::readWave(data, size, "fuzz.wav");
    } catch (const Brak::dsound::CWaveError& e) {
        if (e.description().empty())
            std::abort();
        return 0;
    }
    if (wave.available != wave.size || wave.size > DSBSIZE_MAX || wave.samples < data ||
        wave.samples + wave.available > data + size)
        std::abort();
    std::vector<BYTE> buffer(wave.size);
    Brak::dsound::copyWaveSamples(wave, buffer.data(), buffer.size());
    return 0;
}
