#include "platform/dsound/WaveReader.h"

#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Brak::dsound {

namespace {

std::uint32_t read32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t read16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

[[noreturn]] void fail(HRESULT hr, std::string_view name, std::string_view why)
{
    std::string text = "'";
    text += platform::printableText(name);
    text += "': ";
    text += why;
    throw CWaveError(hr, std::move(text));
}

WAVEFORMATEX readFormat(const BYTE* p, std::uint32_t size, std::string_view name)
{
    if (size < 16)
        fail(E_FAIL, name, "format chunk too short");
    WAVEFORMATEX f{};
    f.wFormatTag = read16(p);
    f.nChannels = read16(p + 2);
    f.nSamplesPerSec = read32(p + 4);
    f.wBitsPerSample = read16(p + 14);
    if (f.wFormatTag != WAVE_FORMAT_PCM)
        fail(DSERR_BADFORMAT, name, "not PCM data");
    if (f.nChannels != 1 && f.nChannels != 2)
        fail(DSERR_BADFORMAT, name, "only mono and stereo are supported");
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
        fail(DSERR_BADFORMAT, name, "only 8- and 16-bit samples are supported");
    if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX)
        fail(DSERR_BADFORMAT, name, "sample rate out of range");
    f.nBlockAlign = static_cast<WORD>(f.nChannels * f.wBitsPerSample / 8);
    if (read16(p + 12) != f.nBlockAlign)
        fail(DSERR_BADFORMAT, name, "block size does not match the sample format");
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

// How much a chunk header at p looks like one: 2 for a chunk the reader
// looks for, 1 for another id of printable characters whose size fits in
// the file, 0 otherwise (or no room for a header).
int chunkLikeness(const BYTE* p, std::size_t left)
{
    if (left < 8)
        return 0;
    if (std::memcmp(p, "fmt ", 4) == 0 || std::memcmp(p, "data", 4) == 0)
        return 2;
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E)
            return 0;
    return read32(p + 4) <= left - 8 ? 1 : 0;
}

// Where the chunk after the one at pos (of size chunkSize) starts. An
// odd-sized chunk is followed by a pad byte, which some writers leave out:
// the chunk is taken right after the body when a header stands there and
// not one byte on.
std::size_t nextChunk(const BYTE* bytes, std::size_t end, std::size_t pos, std::uint32_t chunkSize)
{
    const std::size_t unpadded = pos + 8 + chunkSize;
    if (!(chunkSize & 1) || unpadded >= end)
        return unpadded + (chunkSize & 1);
    const std::size_t padded = unpadded + 1;
    return chunkLikeness(bytes + unpadded, end - unpadded) > chunkLikeness(bytes + padded, end - padded) ? unpadded
                                                                                                       : padded;
}

// A size that a writer which could not seek back left in place of the
// real one.
bool unfilled(std::uint32_t size) { return size == 0 || size == 0xFFFFFFFF; }

// Whether the bytes from pos to end are whole chunks one after another
// (printable ids, sizes that fit), as after a data chunk that is empty.
bool wholeChunks(const BYTE* bytes, std::size_t end, std::size_t pos)
{
    while (pos < end) {
        if (end - pos < 8)
            return false;
        for (int i = 0; i < 4; ++i)
            if (bytes[pos + i] < 0x20 || bytes[pos + i] > 0x7E)
                return false;
        const std::uint32_t chunkSize = read32(bytes + pos + 4);
        if (chunkSize > end - pos - 8)
            return false;
        pos = nextChunk(bytes, end, pos, chunkSize);
    }
    return true;
}

} // namespace

WaveData readWave(const void* data, std::size_t size, std::string_view name)
{
    const BYTE* bytes = static_cast<const BYTE*>(data);
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        fail(E_FAIL, name, "not a RIFF WAVE file");
    // A truncated file may claim more than it holds; only what is there is
    // read. A size left unfilled reads to the end of the file.
    const std::uint32_t riffSize = read32(bytes + 4);
    const std::size_t end = unfilled(riffSize) ? size : std::min<std::size_t>(size, std::size_t(riffSize) + 8);
    if (end < 12)
        fail(E_FAIL, name, "not a RIFF WAVE file");

    std::optional<WAVEFORMATEX> format;
    WaveData wave;
    bool haveData = false;
    std::size_t pos = 12;
    while (end - pos >= 8) {
        const BYTE* chunk = bytes + pos;
        const std::uint32_t chunkSize = read32(chunk + 4);
        const std::size_t left = end - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !format) {
            if (chunkSize > left)
                fail(E_FAIL, name, "format chunk runs past the end of the file");
            format = readFormat(chunk + 8, chunkSize, name);
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            // A claim past the end of the file is read as far as the file
            // goes, and so is a size of 0 left unfilled: one followed by
            // whole chunks only is an empty data chunk.
            const bool streamed = chunkSize == 0 && !wholeChunks(bytes, end, pos + 8);
            const std::size_t held = streamed ? left : std::min<std::size_t>(chunkSize, left);
            if (held > DSBSIZE_MAX)
                fail(E_FAIL, name, "data chunk larger than a sound buffer can be");
            haveData = true;
            wave.size = DWORD(held);
            wave.samples = chunk + 8;
            wave.available = held;
            if (streamed)
                break; // the samples run to the end
        }
        if (chunkSize > left)
            break; // the last chunk, cut short
        pos = nextChunk(bytes, end, pos, chunkSize);
        if (pos > end)
            break;
    }
    if (!format)
        fail(E_FAIL, name, "no format chunk");
    if (!haveData)
        fail(E_FAIL, name, "no data chunk");
    // Whole sample frames only: a cut file's last partial frame is dropped.
    wave.size -= wave.size % format->nBlockAlign;
    wave.available = wave.size;
    if (wave.size == 0)
        fail(E_FAIL, name, "no samples");
    if (wave.size < DSBSIZE_MIN)
        fail(E_FAIL, name, "fewer samples than a sound buffer holds");
    wave.format = *format;
    return wave;
}

void copyWaveSamples(const WaveData& wave, void* buffer, std::size_t bytes)
{
    const std::size_t n = std::min(bytes, wave.available);
    if (n)
        std::memcpy(buffer, wave.samples, n);
    std::memset(static_cast<BYTE*>(buffer) + n, wave.format.wBitsPerSample == 8 ? 0x80 : 0, bytes - n);
}

} // namespace Brak::dsound
