/*
 * Builds small RIFF/WAVE images in memory and checks what readWave makes of them: either a format
 * with a range of samples, or a CWaveError. The tables pair a labelled file with its expected
 * result, and the loops put the label in a scoped trace so that a failure names its case. A
 * returned wave points into the bytes it was read from, so the file string has to outlive it.
 * Chunks are assembled first and wrapped by riffWave last; sizes are then overwritten in the
 * finished bytes where a header is meant to disagree with its contents. The last test passes a
 * wave on to copyWaveSamples and checks how a buffer larger than the samples is filled.
 */
#include "platform/dsound/WaveReader.h"

#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using Brak::dsound::CWaveError;
using Brak::dsound::readWave;

const std::string kFmtMono16 = waveChunk("fmt ", waveFormatBody(1, 16, 22050));
// 100 mono frames of 2 bytes make 200 bytes, the size that the tables below expect wherever this
// data is read whole.
const std::string kSamples = toneSamples(1, 16, 22050, 440, 100);

TEST(WaveReader, GoodFiles)
{
    // size is what the wave reports as its length and available is how many bytes can be read from
    // samples. They are equal in all these cases, because a claim beyond the end of the file is
    // expected to lower both.
    struct Case {
        const char* what;
        std::string file;
        WORD channels, bits;
        DWORD size;
        std::size_t available;
    };
    const std::string odd = "abc"; // odd-sized unknown chunk, padded
    // Sizes are frames * channels * bits / 8, so 50 stereo 16-bit frames give 200. In the cut
    // file, 44 is the RIFF header (12), the fmt chunk (24) and the data header (8). The 51 bytes
    // left after it hold 25 whole frames, so 50 is expected and the odd byte is dropped. The
    // claims 0x0FFFFFFF and 0x10000000 stand on either side of the buffer limit and must give the
    // same result.
    const Case cases[] = {
        {"mono 8", toneWave(1, 8, 11025, 440, 50), 1, 8, 50, 50},
        {"mono 16", toneWave(1, 16, 22050, 440, 50), 1, 16, 100, 100},
        {"stereo 8", toneWave(2, 8, 22050, 440, 50), 2, 8, 100, 100},
        {"stereo 16", toneWave(2, 16, 44100, 440, 50), 2, 16, 200, 200},
        {"data before fmt", riffWave(waveChunk("data", kSamples) + kFmtMono16), 1, 16, 200, 200},
        {"unknown chunks skipped, odd one padded",
         riffWave(waveChunk("LIST", odd) + kFmtMono16 + waveChunk("fact", "1234") + waveChunk("data", kSamples)),
         1, 16, 200, 200},
        {"longer fmt chunk", riffWave(waveChunk("fmt ", waveFormatBody(1, 16, 22050) + std::string("\0\0", 2)) +
                                      waveChunk("data", kSamples)),
         1, 16, 200, 200},
        // A claim past the end of the file is read as far as the file goes.
        {"data claims more than the file holds", riffWave(kFmtMono16 + waveChunk("data", kSamples, 1000)), 1, 16,
         200, 200},
        {"data claims up to the largest buffer", riffWave(kFmtMono16 + waveChunk("data", kSamples, 0x0FFFFFFF)), 1, 16,
         200, 200},
        {"data claims more than the largest buffer", riffWave(kFmtMono16 + waveChunk("data", kSamples, 0x10000000)), 1,
         16, 200, 200},
        {"data claims 4 GB", riffWave(kFmtMono16 + waveChunk("data", kSamples, 0xFFFFFFFF)), 1, 16, 200, 200},
        {"file cut inside the data, in a sample frame", toneWave(1, 16, 22050, 440, 100).substr(0, 44 + 51), 1, 16, 50,
         50},
        {"trailing bytes after the RIFF chunk", toneWave(1, 16, 22050, 440, 100) + "junk", 1, 16, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto wave = readWave(c.file.data(), c.file.size(), "a.wav");
        EXPECT_EQ(wave.format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(wave.format.nChannels, c.channels);
        EXPECT_EQ(wave.format.wBitsPerSample, c.bits);
        EXPECT_EQ(wave.format.nBlockAlign, c.channels * c.bits / 8);
        // The table holds no sample rate, so this checks only that the byte rate agrees with the
        // rate and block size that were read.
        EXPECT_EQ(wave.format.nAvgBytesPerSec, wave.format.nSamplesPerSec * wave.format.nBlockAlign);
        EXPECT_EQ(wave.size, c.size);
        EXPECT_EQ(wave.available, c.available);
        // A fatal assertion returns from the whole test, so the remaining cases do not run after a
        // null pointer.
        ASSERT_NE(wave.samples, nullptr);
        // Together with the next check this pins the samples inside the caller's bytes: no copy is
        // made, and samples + available may reach the end of the file but not pass it.
        EXPECT_GE(wave.samples, reinterpret_cast<const BYTE*>(c.file.data()));
        EXPECT_LE(wave.samples + wave.available, reinterpret_cast<const BYTE*>(c.file.data()) + c.file.size());
    }
}

TEST(WaveReader, BadFilesRaiseTheComErrorNamingTheFile)
{
    // hr separates two kinds of refusal: E_FAIL where the chunks or their sizes are unusable,
    // DSERR_BADFORMAT where a complete fmt chunk describes a format that is not accepted.
    struct Case {
        const char* what;
        std::string file;
        HRESULT hr;
    };
    const std::string data = waveChunk("data", kSamples);
    std::string noWave = toneWave(1, 16, 22050, 440, 10);
    // Byte 8 is the first letter of the "WAVE" form type, after the 4-byte "RIFF" and the 4-byte
    // size.
    noWave[8] = 'X';
    std::string tinyRiff = toneWave(1, 16, 22050, 440, 10);
    // Bytes 4 to 7 are the little-endian RIFF size. A size of 2 does not even cover the four
    // letters of "WAVE" that it has to count.
    tinyRiff[4] = 2, tinyRiff[5] = tinyRiff[6] = tinyRiff[7] = 0;
    // The substr calls on data chunks keep the 8-byte header and a few bytes of body: 11 leaves
    // three samples, 9 leaves half of a 2-byte frame. The claimed 200 is thus cut down by the end
    // of the file before the data is judged. A fmt body of 14 bytes stops just before the bits per
    // sample.
    const Case cases[] = {
        {"empty", "", E_FAIL},
        {"short", "RIFF", E_FAIL},
        {"not RIFF", "RIFX" + toneWave(1, 16, 22050, 440, 10).substr(4), E_FAIL},
        {"not WAVE", noWave, E_FAIL},
        {"RIFF size below the header", tinyRiff, E_FAIL},
        {"no fmt", riffWave(data), E_FAIL},
        {"no data", riffWave(kFmtMono16), E_FAIL},
        {"empty data", riffWave(kFmtMono16 + waveChunk("data", "")), E_FAIL},
        {"fmt too short", riffWave(waveChunk("fmt ", waveFormatBody(1, 16, 22050).substr(0, 14)) + data), E_FAIL},
        {"fmt past the end", riffWave(waveChunk("fmt ", waveFormatBody(1, 16, 22050), 400)), E_FAIL},
        {"data of three 8-bit samples",
         riffWave(waveChunk("fmt ", waveFormatBody(1, 8, 22050)) + waveChunk("data", "\x80\x80\x80", 200).substr(0, 11)),
         E_FAIL},
        {"data cut inside the first sample frame", riffWave(kFmtMono16 + waveChunk("data", "\x01", 200).substr(0, 9)), E_FAIL},
        {"compressed", riffWave(waveChunk("fmt ", waveFormatBody(1, 16, 22050, 2)) + data), DSERR_BADFORMAT},
        {"float", riffWave(waveChunk("fmt ", waveFormatBody(1, 32, 22050, 3)) + data), DSERR_BADFORMAT},
        {"24 bits", riffWave(waveChunk("fmt ", waveFormatBody(1, 24, 22050)) + data), DSERR_BADFORMAT},
        {"no channels", riffWave(waveChunk("fmt ", waveFormatBody(0, 16, 22050)) + data), DSERR_BADFORMAT},
        {"six channels", riffWave(waveChunk("fmt ", waveFormatBody(6, 16, 22050)) + data), DSERR_BADFORMAT},
        {"rate 0", riffWave(waveChunk("fmt ", waveFormatBody(1, 16, 0)) + data), DSERR_BADFORMAT},
        {"block size wrong",
         [&] {
             std::string f = waveFormatBody(2, 16, 22050);
             // Offset 12 is the low byte of the block size, after the tag (2), channels (2), rate
             // (4) and byte rate (4). Stereo 16-bit needs 4, so 2 contradicts the other fields.
             f[12] = 2;
             return riffWave(waveChunk("fmt ", f) + data);
         }(),
         DSERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            readWave(c.file.data(), c.file.size(), "sounds/bad.wav");
            // Reached only when readWave returns. An exception of another type is not caught here
            // and fails the test through the framework.
            ADD_FAILURE() << "no error";
        } catch (const CWaveError& e) {
            EXPECT_EQ(e.Error(), c.hr);
            EXPECT_NE(e.description().find("'sounds/bad.wav'"), std::string::npos) << e.description();
        }
    }
}

// An odd chunk with and without its pad byte, wherever it stands. The
// data's size (100) has a letter for its low byte and its first sample is
// 0: the data header one byte on looks like a chunk too.
TEST(WaveReader, AnOddChunkIsSteppedOverWithOrWithoutItsPadByte)
{
    const std::string fmt = waveChunk("fmt ", waveFormatBody(1, 16, 22050));
    // 50 frames make 100 bytes, and 100 is 0x64, the letter 'd'. Read one byte late, the header
    // gives the id "atad", then three zero bytes and the zero first sample byte as a size of 0: a
    // plausible empty chunk that would hide the data.
    const std::string samples = toneSamples(1, 16, 22050, 440, 50);
    const std::string data = waveChunk("data", samples);
    const std::string junk = waveChunk("junk", "abc");
    const std::string list = waveChunk("LIST", "abcde");
    // The odd chunk goes where "%" stands.
    const struct {
        const char* what;
        std::string odd;
        std::string chunks;
    } layouts[] = {
        {"before the data", junk, "%" + data + fmt},
        {"between the format and the data", junk, fmt + "%" + data},
        {"before the format", junk, "%" + fmt + data},
        {"before another unknown chunk", list, fmt + "%" + waveChunk("fact", "1234") + data},
    };
    for (const auto& layout : layouts) {
        for (const bool pad : {true, false}) {
            SCOPED_TRACE(std::string(layout.what) + (pad ? ", padded" : ", without its pad byte"));
            std::string chunks = layout.chunks;
            // The last byte of an odd chunk is its pad, so dropping it leaves the body whole:
            // "abc" takes 12 bytes with the pad and 11 without. find takes the first '%', so a
            // layout must not put sample data before the mark, as a sample byte could have the
            // same value.
            chunks.replace(chunks.find('%'), 1, pad ? layout.odd : layout.odd.substr(0, layout.odd.size() - 1));
            const std::string file = riffWave(chunks);
            try {
                const auto wave = readWave(file.data(), file.size(), "a.wav");
                EXPECT_EQ(wave.format.nSamplesPerSec, 22050u);
                EXPECT_EQ(wave.format.wBitsPerSample, 16u);
                ASSERT_EQ(wave.size, 100u);
                ASSERT_EQ(wave.available, 100u);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(wave.samples), wave.available), samples);
            } catch (const CWaveError& e) {
                ADD_FAILURE() << e.description();
            }
        }
    }
}

// file with the 32-bit value at offset at replaced.
std::string withSize(std::string file, std::size_t at, std::uint32_t value)
{
    std::string bytes;
    le32(bytes, value);
    // Exactly four bytes are exchanged, so the length and all later offsets stay valid. The file
    // is a by-value copy, and replace throws std::out_of_range if at lies beyond its end.
    return file.replace(at, 4, bytes);
}

// The sizes a writer that cannot seek back leaves (0 or 0xFFFFFFFF), in the
// RIFF header, the data chunk or both: the samples run as far as the file
// goes, a chunk written after them included.
TEST(WaveReader, SizesLeftUnfilledReadAsFarAsTheFileGoes)
{
    const struct {
        const char* what;
        std::string before, after; // around the format and data chunks
    } layouts[] = {
        {"format and data", "", ""},
        {"a chunk before the format", waveChunk("LIST", "abc"), ""},
        {"a chunk after the data", "", waveChunk("LIST", "INFOabcd")},
        {"a byte after the data", "", "\x01"},
    };
    const std::optional<std::uint32_t> sizes[] = {std::nullopt, 0u, 0xFFFFFFFFu}; // none: the real size
    const auto named = [](const std::optional<std::uint32_t>& size) {
        // The first test asks whether a size is present, the second whether it is nonzero. An
        // optional holding 0 counts as present, which keeps "0" apart from "real".
        return !size ? std::string("real") : *size ? std::string("0xFFFFFFFF") : std::string("0");
    };
    for (const auto& layout : layouts) {
        for (const auto& riffSize : sizes) {
            for (const auto& dataSize : sizes) {
                SCOPED_TRACE(std::string(layout.what) + ", RIFF size " + named(riffSize) + ", data size " +
                             named(dataSize));
                std::string file = riffWave(layout.before + kFmtMono16 + waveChunk("data", kSamples) + layout.after);
                if (riffSize)
                    file = withSize(file, 4, *riffSize);
                // The data size lies after the RIFF header (12), the leading chunks, the fmt chunk
                // (24) and the data id (4): offset 40 with nothing before the format, 52 with the
                // 12-byte LIST chunk.
                if (dataSize)
                    file = withSize(file, 12 + layout.before.size() + kFmtMono16.size() + 4, *dataSize);
                // A real data size still ends the samples at the chunk, whatever the RIFF size
                // says. An unfilled one takes in what follows: 200 + 16 = 216 bytes with the LIST
                // chunk, and 201 with the single byte, which the next line trims to 200.
                std::string samples = dataSize ? kSamples + layout.after : kSamples;
                samples.resize(samples.size() & ~std::size_t(1)); // whole 16-bit frames
                try {
                    const auto wave = readWave(file.data(), file.size(), "a.wav");
                    EXPECT_EQ(wave.format.nSamplesPerSec, 22050u);
                    EXPECT_EQ(wave.format.nChannels, 1u);
                    EXPECT_EQ(wave.format.wBitsPerSample, 16u);
                    EXPECT_EQ(wave.size, samples.size());
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wave.samples), wave.available), samples);
                } catch (const CWaveError& e) {
                    ADD_FAILURE() << e.description();
                }
            }
        }
    }
}

// A data chunk of size 0 followed by whole chunks only is empty: the file
// has no samples. Followed by anything else it is a size left unfilled and
// the samples run to the end, even where they begin like a chunk header.
TEST(WaveReader, ADataSizeOf0IsEmptyOnlyWhereWholeChunksFollow)
{
    const std::string empty = waveChunk("data", "");
    const std::string list = waveChunk("LIST", "INFOabcd");
    // The chunk without its pad is kept to 8 + 5 = 13 bytes and still counts as whole. In the last
    // two cases what follows does not divide into whole chunks, so the chunk header itself is read
    // as samples: 16 bytes of LIST plus 200, and 8 bytes of header plus 200.
    const struct {
        const char* what;
        std::string file;
        std::size_t size; // 0: refused for having no samples
    } cases[] = {
        {"nothing after, RIFF size 0", withSize(riffWave(kFmtMono16 + empty), 4, 0), 0},
        {"a chunk after", riffWave(kFmtMono16 + empty + list), 0},
        {"a chunk after, RIFF size 0", withSize(riffWave(kFmtMono16 + empty + list), 4, 0), 0},
        {"the format after", riffWave(empty + kFmtMono16), 0},
        {"the format and a chunk after", riffWave(empty + list + kFmtMono16), 0},
        {"an odd chunk after, without its pad byte",
         riffWave(kFmtMono16 + empty + waveChunk("LIST", "abcde")).substr(0, 12 + kFmtMono16.size() + 8 + 13), 0},
        {"samples that begin like a chunk header", riffWave(kFmtMono16 + empty + list + kSamples), 16 + 200},
        {"a chunk header that claims more than the file holds",
         riffWave(kFmtMono16 + empty + waveChunk("LIST", kSamples, 400)), 208},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const auto wave = readWave(c.file.data(), c.file.size(), "a.wav");
            EXPECT_EQ(wave.size, c.size);
            // The first "data" in these files is the chunk id, and 8 steps over the id and size,
            // so the comparison starts right behind the data header.
            const std::string data = c.file.substr(c.file.find("data") + 8);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(wave.samples), wave.available), data.substr(0, c.size));
        } catch (const CWaveError& e) {
            // An error is right only for the cases with size 0, and its text must give the lack of
            // samples as the reason, so a refusal on other grounds does not pass.
            EXPECT_EQ(c.size, 0u) << e.description();
            EXPECT_NE(e.description().find("no samples"), std::string::npos) << e.description();
        }
    }
}

TEST(WaveReader, CopyFillsTheTailWithSilence)
{
    // Silence depends on the width: 8-bit samples are unsigned with their midpoint at 0x80, 16-bit
    // samples are signed around 0.
    for (unsigned bits : {8u, 16u}) {
        const std::string file =
            riffWave(waveChunk("fmt ", waveFormatBody(1, bits, 22050)) + waveChunk("data", std::string(6, '\x11'), 10));
        const auto wave = readWave(file.data(), file.size(), "a.wav");
        ASSERT_EQ(wave.size, 6u);
        // The chunk claims 10 bytes but holds 6, and the buffer has the claimed 10. Filling it
        // with 0x55 first makes a tail byte that the copy left untouched show up in the
        // comparison.
        std::vector<BYTE> buffer(10, 0x55);
        Brak::dsound::copyWaveSamples(wave, buffer.data(), buffer.size());
        const BYTE silence = bits == 8 ? 0x80 : 0x00;
        EXPECT_EQ(buffer, (std::vector<BYTE>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, silence, silence, silence, silence}))
            << bits << " bits";
    }
}

} // namespace
