// Small files whose headers claim huge sizes, one per platform reader that
// allocates from a size or count it reads: each is refused, or read within
// a memory bounded by the file. Under a sanitizer every allocation made
// while a reader runs is counted (libstb's too), so a reader that allocates
// first and finds the bytes missing afterwards fails here.
#include "platform/d3dx9/D3DXTex.h"
#include "platform/d3dx9/EffectParser.h"
#include "platform/d3dx9/EffectPreprocessor.h"
#include "platform/dsound/WaveReader.h"
#include "platform/dxfile/DXFile.h"
#include "support/ByteWriters.h"
#include "support/HeapUse.h"
#include "support/ImageHeaders.h"
#include "support/PngStreams.h"
#include "support/TextureFiles.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::be32;
using testsupport::le16;
using testsupport::le32;

// The most memory held at once while run runs, beyond what was held before;
// -1 when allocations cannot be counted.
std::int64_t peakBytes(const std::function<void()>& run) { return testsupport::heapUse(run).peak; }

constexpr const char* kName = "claims/huge";
constexpr std::uint32_t kWide = 16384, kHigh = 4096; // 64 Mi pixels: within the image limits

std::string pngClaim()
{
    std::string s = testsupport::pngHeader(kWide, kHigh);
    be32(s, 16);
    s += "IDAT";
    s += std::string("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01\x00\x00\x00\x00\x00\x00", 16);
    be32(s, 0);
    be32(s, 0);
    s += "IEND";
    be32(s, 0);
    return s;
}

std::string jpegClaim()
{
    // Start, frame header, then an end: the decoder plans every component
    // at the frame header.
    return testsupport::jpegHeader(kWide, kHigh) + std::string("\xFF\xD9", 2);
}

std::string tgaClaim(unsigned type)
{
    std::string s;
    s += char(0);
    s += char(0);
    s += char(type);
    s.append(5, '\0');
    le16(s, 0);
    le16(s, 0);
    le16(s, kWide);
    le16(s, kHigh);
    s += char(32);
    s += char(0x28);
    for (int i = 0; i < 4; ++i) {
        s += char(0xFF); // a run of 128 pixels
        le32(s, 0xFF336699u);
    }
    return s;
}

std::string psdClaim()
{
    std::string s = "8BPS";
    s += std::string("\0\x01", 2);
    s.append(6, '\0');
    s += std::string("\0\x03", 2);
    be32(s, kHigh);
    be32(s, kWide);
    s += std::string("\0\x08\0\x03", 4);
    s.append(16, '\0');
    return s;
}

std::string gifClaim()
{
    std::string s = "GIF89a";
    le16(s, kWide);
    le16(s, kHigh);
    s += std::string("\0\0\0", 3);
    s += ",";
    s.append(8, '\0');
    s += std::string("\0\x02\x02\x44\x01\0;", 7);
    return s;
}

std::string waveClaim()
{
    // 60 bytes whose data chunk claims 256 MiB less a byte: the largest
    // sound buffer.
    using namespace testsupport;
    return riffWave(waveChunk("fmt ", waveFormatBody(1, 16, 22050)) + waveChunk("data", std::string(16, '\x10'), 0x0FFFFFFF));
}

std::string effectClaim()
{
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += "float4x4 m" + std::to_string(i) + "[4096];\n";
    return s;
}

std::string xClaim()
{
    return "xof 0303txt 0032\nMesh m {\n 268435456;\n 0.0; 0.0; 0.0;;\n 268435456;\n 3; 0, 0, 0;;\n}\n";
}

// Reads through the image loaders' device-free half as texture loading
// does: the header first, then the pixels.
bool readImage(const std::string& file, std::string& error)
{
    D3DXIMAGE_INFO info{};
    if (!Brak::d3dx9::probeImage(file.data(), file.size(), kName, info, &error))
        return false;
    Brak::d3dx9::ArgbImage image;
    return Brak::d3dx9::decodeImage(file.data(), file.size(), kName, image, &error);
}

// A wave read as the sound buffer and music segment are made of it.
bool readSound(const std::string& file, std::string& error)
{
    try {
        const auto wave = Brak::dsound::readWave(file.data(), file.size(), kName);
        std::vector<BYTE> buffer(wave.size);
        Brak::dsound::copyWaveSamples(wave, buffer.data(), buffer.size());
        return true;
    } catch (const Brak::dsound::CWaveError& e) {
        error = e.description();
        return false;
    }
}

// An effect parsed, and the values its parameters are given as the effect
// object is made.
bool readEffect(const std::string& file, std::string& error)
{
    namespace fx = Brak::d3dx9::fx;
    fx::Preprocessed pre;
    fx::Effect effect;
    if (!fx::preprocess(file, nullptr, nullptr, pre, error) || !fx::parseEffect(pre, effect, error))
        return false;
    std::vector<std::vector<DWORD>> values;
    for (const fx::Parameter& p : effect.parameters)
        values.emplace_back(std::size_t(p.valuesPerElement()) * p.count(), 0);
    return true;
}

// A DirectX File walked to every data object's body.
bool readXFile(const std::string& file, std::string& error)
{
    IDirectXFile* dx = nullptr;
    if (FAILED(DirectXFileCreate(&dx)))
        return false;
    DXFILELOADMEMORY memory{const_cast<char*>(file.data()), DWORD(file.size())};
    IDirectXFileEnumObject* objects = nullptr;
    const HRESULT hr = dx->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &objects);
    dx->Release();
    if (FAILED(hr)) {
        error = std::string(kName) + ": not read";
        return false;
    }
    IDirectXFileData* data = nullptr;
    while (SUCCEEDED(objects->GetNextDataObject(&data))) {
        DWORD size = 0;
        void* body = nullptr;
        data->GetData(nullptr, &size, &body);
        data->Release();
    }
    objects->Release();
    return true;
}

TEST(ClaimedSizes, EachReaderRefusesOrReadsWithinItsFile)
{
    using Reader = bool (*)(const std::string&, std::string&);
    const struct {
        const char* what;
        std::string file;
        Reader read;
    } cases[] = {
        {"wave whose data chunk claims 256 MiB", waveClaim(), readSound},
        {"PNG whose 16 bytes of data claim 16384 x 4096", pngClaim(), readImage},
        {"PNG of 1 x 1 whose data inflates to 16 MiB", testsupport::pngOfStream({}, std::string(16 << 20, '\0')),
         readImage},
        {"interlaced PNG of 7 x 5 16-bit grey whose data inflates to 16 MiB",
         testsupport::pngOfStream({7, 5, 16, 0, true}, std::string(16 << 20, '\0')), readImage},
        {"JPEG frame of 16384 x 4096 without data", jpegClaim(), readImage},
        {"run-length TGA of 16384 x 4096 in four runs", tgaClaim(10), readImage},
        {"uncompressed TGA of 16384 x 4096", tgaClaim(2), readImage},
        {"BMP of 16384 x 4096", testsupport::bmpHeader(kWide, kHigh), readImage},
        {"BMP of 16384 x 4096 at 12 bits a pixel", testsupport::bmpHeader(kWide, kHigh, 12), readImage},
        {"BMP of 16384 x 4096 at 40 bits a pixel", testsupport::bmpHeader(kWide, kHigh, 40), readImage},
        {"top-down BMP of 16384 x 4096 at 16152 bits a pixel", testsupport::bmpHeader(kWide, 0u - kHigh, 16152),
         readImage},
        {"BMP of 16384 x 4096 run-length coded", testsupport::bmpHeader(kWide, kHigh, 8, 1), readImage},
        {"BMP of 16384 x 4096 of an unknown compression", testsupport::bmpHeader(kWide, kHigh, 24, 0xFF000034u), readImage},
        {"BMP of 16384 x 4096 with bit fields at 24 bits", testsupport::bmpHeader(kWide, kHigh, 24, 3), readImage},
        {"DDS of 8192 x 8192", testsupport::texturefiles::ddsHeader({8192, 8192}), readImage},
        {"PNM of 16384 x 4096", "P6\n16384 4096\n255\n\x01\x02\x03", readImage},
        {"PSD of 16384 x 4096", psdClaim(), readImage},
        {"GIF of 16384 x 4096", gifClaim(), readImage},
        {"HDR of 16384 x 4096", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4096 +X 16384\n\x02\x02\x40\x00", readImage},
        {"effect of forty 4096-element matrix arrays", effectClaim(), readEffect},
        {"DirectX File mesh claiming 256 Mi vertices", xClaim(), readXFile},
    };
    // What a reader may hold at once for a file of a few kilobytes.
    constexpr std::int64_t kBound = 2 << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.file.size(), 32u << 10);
        std::string error;
        bool read = false;
        const std::int64_t bytes = peakBytes([&] { read = c.read(c.file, error); });
        if (bytes >= 0) {
            EXPECT_LE(bytes, kBound) << (read ? "read" : "refused: " + error);
        }
        if (!read && c.read != readEffect) {
            EXPECT_NE(error.find(kName), std::string::npos) << error;
        } else if (!read) {
            EXPECT_NE(error, "");
        }
    }
}

TEST(ClaimedSizes, AWaveReadsAsFarAsItsFileGoes)
{
    using namespace testsupport;
    const std::string fmt = waveChunk("fmt ", waveFormatBody(2, 16, 22050));
    const struct {
        const char* what;
        std::string file;
        DWORD size;
    } cases[] = {
        {"data claiming 256 MiB", riffWave(fmt + waveChunk("data", std::string(16, '\x10'), 0x0FFFFFFF)), 16},
        {"data claiming 4 GiB", riffWave(fmt + waveChunk("data", std::string(16, '\x10'), 0xFFFFFFFF)), 16},
        {"data cut inside a frame", riffWave(fmt + waveChunk("data", std::string(18, '\x10'), 400)), 16},
        {"odd data chunk last, without its pad byte", riffWave(fmt + waveChunk("data", std::string(13, '\x10'))).substr(0, 44 + 13), 12},
        {"odd chunk after the data, without its pad byte",
         riffWave(fmt + waveChunk("data", std::string(8, '\x10')) + waveChunk("LIST", "abcde")).substr(0, 44 + 8 + 13), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto wave = Brak::dsound::readWave(c.file.data(), c.file.size(), "a.wav");
        EXPECT_EQ(wave.size, c.size);
        EXPECT_EQ(wave.available, c.size);
    }
}

} // namespace
