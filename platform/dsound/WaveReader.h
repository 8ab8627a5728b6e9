// Reader of RIFF WAVE files in memory: PCM, 8 or 16 bits, mono or stereo.
// Chunk sizes are checked against the bytes given, odd-sized chunks are
// padded and unknown chunks skipped. The samples are not copied.
#pragma once

#include "platform/com/ComSupport.h"
#include "platform/dsound/DSoundInterfaces.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Brak::dsound {

// The COM error of an unreadable wave file: E_FAIL, or DSERR_BADFORMAT for a
// format other than the one above; the description names the file.
class CWaveError : public _com_error {
public:
    CWaveError(HRESULT hr, std::string description) : _com_error(hr), text(std::move(description)) {}
    const std::string& description() const { return text; }
    std::string Description() const override { return text; }

private:
    std::string text;
};

struct WaveData {
    WAVEFORMATEX format{};
    // The bytes of whole sample frames the data chunk holds: the buffer to make.
    DWORD size = 0;
    // The sample bytes in the file (size of them).
    const BYTE* samples = nullptr;
    std::size_t available = 0;
};

// Parses the file; throws CWaveError. A data chunk that claims more than the
// file holds is read as far as the file goes; one that holds more than
// DSBSIZE_MAX is refused. A size of 0 or 0xFFFFFFFF, as a writer that could
// not seek back leaves it, in the RIFF header or the data chunk, reads as
// far as the file goes too; a data chunk of size 0 followed by whole chunks
// only is empty. An odd-sized chunk written without its pad byte is stepped
// over all the same.
WaveData readWave(const void* data, std::size_t size, std::string_view name);

// The format alone, as readWave checks it: for callers that need the rate
// of a wave that gets no buffer (no sound device).
inline WAVEFORMATEX readWaveFormat(const void* data, std::size_t size, std::string_view name)
{
    return readWave(data, size, name).format;
}

// Copies the samples into a buffer of bytes bytes and fills the rest with
// silence (0x80 for 8-bit data, 0 otherwise).
void copyWaveSamples(const WaveData& wave, void* buffer, std::size_t bytes);

} // namespace Brak::dsound
