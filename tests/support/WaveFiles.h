// A small RIFF WAVE writer for sound tests: tones and chunk layouts.
#pragma once

#include "support/ByteWriters.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

namespace wavefiles {
using testsupport::le16;
using testsupport::le32;
} // namespace wavefiles

// One chunk: id, then size (the body's length unless claimed is given), the
// body and a pad byte when the body's length is odd.
inline std::string waveChunk(const char* id, const std::string& body, std::int64_t claimed = -1)
{
    std::string s(id, 4);
    wavefiles::le32(s, claimed >= 0 ? std::uint32_t(claimed) : std::uint32_t(body.size()));
    s += body;
    if (body.size() & 1)
        s += '\0';
    return s;
}

inline std::string waveFormatBody(unsigned channels, unsigned bits, unsigned rate, unsigned tag = 1)
{
    std::string s;
    const unsigned align = channels * bits / 8;
    wavefiles::le16(s, tag);
    wavefiles::le16(s, channels);
    wavefiles::le32(s, rate);
    wavefiles::le32(s, rate * align);
    wavefiles::le16(s, align);
    wavefiles::le16(s, bits);
    return s;
}

// "RIFF" size "WAVE" around the chunks.
inline std::string riffWave(const std::string& chunks)
{
    std::string s = "RIFF";
    wavefiles::le32(s, std::uint32_t(chunks.size() + 4));
    return s + "WAVE" + chunks;
}

// A wave whose samples are the bytes of name (8-bit mono): a file that
// reads as a wave and says which one it is.
inline std::string namedWave(const std::string& name)
{
    return riffWave(waveChunk("fmt ", waveFormatBody(1, 8, 22050)) + waveChunk("data", name));
}

// Sample bytes of a sine tone: amplitude 0..1 of full scale, the same in
// every channel.
inline std::string toneSamples(unsigned channels, unsigned bits, unsigned rate, double hz, unsigned frames,
                               double amplitude = 0.5)
{
    std::string s;
    for (unsigned i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * 3.14159265358979 * hz * i / rate);
        for (unsigned c = 0; c < channels; ++c) {
            if (bits == 8)
                s += char(std::lround(128 + 127 * v));
            else
                wavefiles::le16(s, std::uint16_t(std::int16_t(std::lround(32767 * v))));
        }
    }
    return s;
}

// A whole tone file: fmt then data.
inline std::string toneWave(unsigned channels, unsigned bits, unsigned rate, double hz, unsigned frames,
                            double amplitude = 0.5)
{
    return riffWave(waveChunk("fmt ", waveFormatBody(channels, bits, rate)) +
                    waveChunk("data", toneSamples(channels, bits, rate, hz, frames, amplitude)));
}

} // namespace testsupport
