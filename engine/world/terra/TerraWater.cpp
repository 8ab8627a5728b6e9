// JTerra: the water resources made on device creation (noise colour map,
// bump map, Fresnel lookup, crater buffers), the generated waves and the
// frame description "terra/water.txt".
#include "engine/world/terra/Terra.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Interpolator.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/core/DirectXException.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/TextureSettings.h"
#include "engine/render/material/ImageSequence.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/ModelGroupData.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "platform/d3dx9/D3DXTex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace Brak {

namespace {

// Makes the textures and buffers that water and craters need once a device exists, and hands the
// textures to the surface materials. onCreateDevice runs the chain: a fractal height field becomes
// the noise colours, createBumpMap picks a bump source, a Fresnel table is filled, and
// bindWaterParameters follows because it reads the slots the others set. stepWaves later advances
// a generated bump map through three tables that take turns, and does nothing when another source
// was chosen. releaseWater drops what was created here.
constexpr const char* waterFile = "terra/water.txt";
constexpr int noiseSize = 1024;

using TextureValuePtr = CRefPtr<JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>>;

TextureValuePtr ownTexture(IDirect3DBaseTexture9* texture)
{
    return TextureValuePtr(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>(texture)));
}

_com_ptr_t<IDirect3DSurface9> levelZero(IDirect3DTexture9& texture)
{
    IDirect3DSurface9* surface = nullptr;
    checkDirectX(texture.GetSurfaceLevel(0, &surface));
    _com_ptr_t<IDirect3DSurface9> out;
    // Attach takes over the reference GetSurfaceLevel already added; a plain assignment would add
    // a second one and leak the surface.
    out.Attach(surface);
    return out;
}

_com_ptr_t<IDirect3DTexture9> createTexture(IDirect3DDevice9& device, UINT width, UINT height, UINT levels,
                                            DWORD usage, D3DFORMAT format)
{
    IDirect3DTexture9* texture = nullptr;
    // Zero levels asks for the full mip chain. D3DX may adjust size and format to the device, so
    // the result can differ from the request.
    checkDirectX(D3DXCreateTexture(&device, width, height, levels, usage, format, D3DPOOL_MANAGED, &texture));
    _com_ptr_t<IDirect3DTexture9> out;
    out.Attach(texture);
    return out;
}

// Loads rows of texels into level 0 and filters the rest of the chain.
void loadTexels(IDirect3DTexture9& texture, const void* texels, D3DFORMAT format, UINT pitch, UINT width, UINT height,
                DWORD filter, bool filterChain)
{
    const RECT rect{0, 0, LONG(width), LONG(height)};
    checkDirectX(
        D3DXLoadSurfaceFromMemory(levelZero(texture), nullptr, nullptr, texels, format, pitch, nullptr, &rect, filter, 0));
    if (filterChain)
        checkDirectX(D3DXFilterTexture(&texture, nullptr, 0, D3DX_FILTER_BOX));
}

[[noreturn]] void waterError(const std::string& text) { throw std::runtime_error(text); }

} // namespace

// ---- "terra/water.txt" ----

bool JTerra::isSafeFramePattern(const std::string& pattern)
{
    // Scans the pattern as printf would, since frameFile passes it one int and nothing else.
    // "wave%03d.dds" and "100%%" pass; "%s", "%*d", "%ld" and "%d_%d" are refused, because each
    // would read an argument that is absent or of another type.
    int conversions = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (++i >= pattern.size())
            return false;
        if (pattern[i] == '%')
            continue;
        while (i < pattern.size() && std::string_view("-+ #0").find(pattern[i]) != std::string_view::npos)
            ++i;
        // Width and precision: digits only, small enough to stay a name.
        auto number = [&]() {
            int value = 0;
            while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
                value = value * 10 + (pattern[i++] - '0');
                // Tested after each digit, so value cannot pass 2559 and overflow, however many
                // digits follow. A width of 255 passes, 256 does not.
                if (value > 255)
                    return false;
            }
            return true;
        };
        if (!number())
            return false;
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            if (!number())
                return false;
        }
        if (i >= pattern.size() || std::string_view("diouxXc").find(pattern[i]) == std::string_view::npos)
            return false;
        if (++conversions > 1)
            return false;
    }
    return true;
}

// The checks wait until all four values are read, so the place of each one is saved before its
// read. Later code relies on them: durationMs divides by fps, and frameFile hands fileName to
// snprintf.
JTerra::CWaterFrames JTerra::readWaterFrames(CStructuredDataText& reader)
{
    CWaterFrames frames;
    // A value refused is refused at its place in the file.
    CStructuredDataText lastAt, fpsAt, nameAt;
    const auto refuse = [](const CStructuredDataText& at, const std::string& text) {
        if (at.getFileName().empty())
            waterError(text);
        at.fail(text);
    };
    reader.expectKeyword("firstFrame");
    reader.readInt(frames.firstFrame);
    reader.expectKeyword("lastFrame");
    lastAt.initEmptyAt(reader);
    reader.readInt(frames.lastFrame);
    reader.expectKeyword("FPS");
    fpsAt.initEmptyAt(reader);
    reader.readInt(frames.fps);
    reader.expectKeyword("fileName");
    nameAt.initEmptyAt(reader);
    frames.fileName = reader.readString();
    if (frames.count() < 1)
        refuse(lastAt, "Number of frames is < 1 in terra/water.txt");
    if (frames.fps <= 0)
        refuse(fpsAt, "FPS must be positive in terra/water.txt");
    if (!isSafeFramePattern(frames.fileName))
        refuse(nameAt, "Invalid fileName pattern \"" + quotedToken(frames.fileName) + "\" in terra/water.txt");
    // Each frame is a texture of a file of its own, so the count can claim
    // no more frames than there are files. With at most one conversion the
    // names repeat within 257 frames or never (none repeats at once, %c
    // after 256), so the first 257 tell.
    std::map<std::string, std::int64_t> names;
    const std::int64_t checked = std::min<std::int64_t>(frames.count(), 257);
    // A pattern without a conversion repeats at the second frame, so it passes only with a single
    // frame. With "%c" and firstFrame 0, frame 256 repeats frame 0 and is the 257th name checked.
    for (std::int64_t n = frames.firstFrame; n < frames.firstFrame + checked; ++n) {
        const auto [at, added] = names.emplace(frames.frameFile(int(n)), n);
        if (!added)
            refuse(nameAt, "Frames " + std::to_string(at->second) + " and " + std::to_string(n) +
                               " name the same file in terra/water.txt");
    }
    return frames;
}

std::string JTerra::CWaterFrames::frameFile(int frame) const
{
    // The pattern was checked: at most one integer conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(nullptr, 0, fileName.c_str(), frame);
    // The first snprintf only measured. The extra byte holds the terminator of the second, and
    // resize drops it again; an error counts as length zero.
    std::string name(std::size_t(std::max(length, 0)) + 1, '\0');
    std::snprintf(name.data(), name.size(), fileName.c_str(), frame);
#pragma GCC diagnostic pop
    name.resize(std::size_t(std::max(length, 0)));
    return "terra/" + name;
}

int JTerra::CWaterFrames::durationMs() const
{
    // Time for one run of the whole sequence, rounded down: 32 frames at 15 FPS give 32000 / 15 =
    // 2133 ms.
    return static_cast<int>(std::min<std::int64_t>(count() * 1000 / fps, 0x7FFFFFFF));
}

// ---- the generators ----

JTerra::BumpSource JTerra::chooseBumpSource(const D3DCAPS9& caps, bool haveWaterText)
{
    // Volume filtering wins whatever else is present; the last of its three tests is met by either
    // of two bits. Failing that, the text file matters only if the device can do bump mapping.
    const DWORD volume = caps.VolumeTextureFilterCaps;
    if ((volume & 0x2000000) && (volume & 0x200) && (volume & 0x30000))
        return BumpSource::Volume;
    const bool bumps = (caps.TextureOpCaps & D3DTEXOPCAPS(D3DTOP_BUMPENVMAP)) && caps.MaxSimultaneousTextures > 2;
    if (!bumps)
        return BumpSource::None;
    return haveWaterText ? BumpSource::FrameSequence : BumpSource::Generated;
}

void JTerra::buildNoiseField(std::vector<float>& H)
{
    // Midpoint displacement on a grid that wraps. The filler value does not survive: seeds sit
    // every 32 texels and each pass fills the remaining multiples of h, down to h = 1. Coarse
    // passes must come first because finer ones average their results.
    H.assign(std::size_t(noiseSize) * noiseSize, -32768.0f);
    const auto& R = randomTable();
    // Masking wraps both axes, so at x = 1008 with h = 16 the right neighbour is column 0 and the
    // map tiles. It needs a noiseSize that is a power of two.
    auto at = [&H](int x, int z) -> float& { return H[std::size_t(z & (noiseSize - 1)) * noiseSize + std::size_t(x & (noiseSize - 1))]; };
    auto noise = [&R](int x, int z, int h) {
        // The table repeats every 32 * h texels, which divides 1024 at each step size and so keeps
        // the tiling. The factor shrinks from 1.12 at h = 16 to 0.07 at h = 1.
        return R[std::size_t((x / h) & 31) * 32 + std::size_t((z / h) & 31)] * float(h) * 0.07f;
    };
    for (int z = 0; z < noiseSize; z += 32)
        for (int x = 0; x < noiseSize; x += 32)
            at(x, z) = 0.0f;
    for (int h = 16; h >= 1; h /= 2) {
        // Square step: centres from their four diagonal neighbours.
        for (int z = h; z < noiseSize; z += 2 * h)
            for (int x = h; x < noiseSize; x += 2 * h)
                at(x, z) = 0.25f * (at(x - h, z - h) + at(x + h, z - h) + at(x - h, z + h) + at(x + h, z + h)) +
                           noise(x, z, h);
        // Edge steps: along the rows, then along the columns.
        for (int z = 0; z < noiseSize; z += 2 * h)
            for (int x = h; x < noiseSize; x += 2 * h)
                at(x, z) = 0.5f * (at(x - h, z) + at(x + h, z)) + noise(x, z, h);
        for (int z = h; z < noiseSize; z += 2 * h)
            for (int x = 0; x < noiseSize; x += 2 * h)
                at(x, z) = 0.5f * (at(x, z - h) + at(x, z + h)) + noise(x, z, h);
    }
}

std::uint32_t JTerra::noiseColour(float h)
{
    // The clamp keeps the integer conversion in range. The mask then wraps rather than saturates:
    // h = 1.7 gives 127 + 129 = 256, which becomes 0.
    const float scaled = std::clamp(75.71429f * h, -1.0e6f, 1.0e6f);
    const int a = (127 + static_cast<int>(std::nearbyint(scaled))) & 0xFF;
    // f runs from 0.9 at a = 0 to 1.1 at a = 255. For h = 0, a is 127, alpha is 381 / 4 = 95 and
    // the colour comes out as 0x5F1E2D1E.
    const float f = 0.9f + float(a) * 0.0007843137f;
    const std::uint32_t alpha = std::uint32_t(3 * a / 4);
    const auto channel = [](float v) { return std::uint32_t(std::nearbyint(v)) & 0xFF; };
    return (alpha << 24) | (channel(30.0f * f) << 16) | (channel(45.0f * f) << 8) | channel(30.0f * f);
}

std::uint8_t JTerra::fresnelLookupTexel(int i)
{
    // The index is the cosine of the view angle times 255. A grazing view, i = 0, gives 255;
    // straight on, i = 255, the term falls to about 0.0255.
    return static_cast<std::uint8_t>(std::nearbyint(255.0f * D3DXFresnelTerm(float(i) / 255.0f, 1.38f)));
}

// Takes central differences over a height picture, with the edges wrapped so that the result
// tiles. Half the difference of two bytes lies within -127 to 127 and fits a signed byte.
void JTerra::bumpFromLuminance(const std::uint8_t* L, int width, int height, std::uint16_t* out)
{
    auto lum = [&](int c, int r) {
        return int(L[std::size_t((r + height) % height) * std::size_t(width) + std::size_t((c + width) % width)]);
    };
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const int du = (lum(c + 1, r) - lum(c - 1, r)) / 2;
            const int dv = (lum(c, r - 1) - lum(c, r + 1)) / 2;
            // V8U8 keeps U in the low byte and V in the high one. The trip through uint8_t stops a
            // negative du from spreading sign bits over dv: du = 50 and dv = -5 pack to 0xFB32.
            out[std::size_t(r) * std::size_t(width) + std::size_t(c)] =
                std::uint16_t(std::uint8_t(std::int8_t(du)) | (std::uint8_t(std::int8_t(dv)) << 8));
        }
    }
}

namespace {

// std::nearbyint for |v| < 2^22 in the default rounding mode (to nearest,
// ties to even), without the library call that saves and restores the
// floating-point environment: adding 1.5 * 2^23 leaves no fraction bits.
// NaN stays NaN.
inline float roundSmall(float v)
{
    // The extra half keeps the sum between 2^23 and 2^24 for negative v too. A build that lets the
    // compiler reassociate floats would cancel the two operations and return v unrounded.
    constexpr float kShift = 12582912.0f;
    return (v + kShift) - kShift;
}

} // namespace

void JTerra::stepWaveTables(std::uint16_t* texels)
{
    int& phase = wavePhase();
    // p is the table to overwrite, p + 2 the newest and p + 1 the one before it. Once phase moves
    // on by one, the table written here is read as current and the present current as old. The
    // double modulo accepts a negative phase.
    const int p = ((phase % 3) + 3) % 3;
    std::array<float, 128 * 128>& next = waveTable(p);
    const std::array<float, 128 * 128>& current = waveTable((p + 2) % 3);
    const std::array<float, 128 * 128>& old = waveTable((p + 1) % 3);
    for (int r = 0; r < 128; ++r) {
        for (int c = 0; c < 128; ++c) {
            const std::size_t i = std::size_t(r) * 128 + std::size_t(c);
            const float N = current[std::size_t((r + 127) & 127) * 128 + std::size_t(c)];
            const float S = current[std::size_t((r + 1) & 127) * 128 + std::size_t(c)];
            const float W = current[std::size_t(r) * 128 + std::size_t((c + 127) & 127)];
            const float E = current[std::size_t(r) * 128 + std::size_t((c + 1) & 127)];
            // The weights sum to one, 4 * 0.01 + 1.96 - 1, so still water at a constant height
            // stays there. Changing one factor alone makes the surface drift or grow.
            next[i] = 0.01f * (N + S + E + W) + 1.96f * current[i] - old[i];
            // The slope comes from current, not next, so the texels show the state before this
            // step. The 16 keeps the root above zero and both results within 127: W - E = 3 with N
            // = S gives k = 1 / 5 and du = 76.
            const float k = 1.0f / std::sqrt((N - S) * (N - S) + (W - E) * (W - E) + 16.0f);
            const int du = static_cast<int>(roundSmall(127.0f * (W - E) * k));
            const int dv = static_cast<int>(roundSmall(127.0f * (N - S) * k));
            texels[i] = std::uint16_t(std::uint8_t(std::int8_t(du)) | (std::uint8_t(std::int8_t(dv)) << 8));
        }
    }
    phase = (p + 1) % 3;
}

void JTerra::stepWaves()
{
    if (!generatedBump)
        return;
    static std::array<std::uint16_t, 128 * 128> texels;
    stepWaveTables(texels.data());
    // The pitch is 128 texels of 2 bytes. Without automatic mip levels the chain is filtered after
    // each update, or distant water would show old waves.
    loadTexels(*generatedBump, texels.data(), D3DFMT_V8U8, 256, 128, 128, D3DX_FILTER_LINEAR,
               generatedBump->GetAutoGenFilterType() == D3DTEXF_NONE);
}

// ---- device creation ----

void JTerra::createBumpMap(IDirect3DDevice9& device)
{
    const D3DCAPS9& caps = getDeviceCaps();
    const BumpSource source = chooseBumpSource(caps, resourceFileExists(waterFile, nullptr));
    switch (source) {
    case BumpSource::None: return;
    case BumpSource::Volume: {
        bumpMap = new JModelTextureMap(loadImage("waterNMap.dds", "Terra").get());
        bumpMap->setCoordSource(1);
        bumpMap->setCoordTransformFlags(3);
        CRefPtr<JPRSTransform> transform(new JPRSTransform());
        CRefPtr<JAlpha> alpha(new JAlpha(-1, 512000, 0));
        CRefPtr<JInterpolator<CVector3<float>>> position(new JInterpolator<CVector3<float>>(
            alpha.get(), CVector3<float>(0, 0, 0), CVector3<float>(0, 0, 16)));
        transform->connectPosition(position.get());
        D3DXQUATERNION rotation;
        const D3DXVECTOR3 axis(1, 0, 0);
        D3DXQuaternionRotationAxis(&rotation, &axis, 1.5707964f);
        transform->setRotation(CQuaternion<float>(rotation));
        // 1/256 on X and Z makes 256 units one repeat of the texture, and zero on Y drops the
        // height. The animated position moves 16 units along Z in 512000 ms, one unit in 32
        // seconds.
        transform->setScale(CVector3<float>(0.00390625f, 0.0f, 0.00390625f));
        bumpMap->connectTransform(transform.get());
        bumpMap->setFilters(2, 2, 2);
        return;
    }
    case BumpSource::FrameSequence: {
        CRefPtr<JMappedMemory> text;
        openResourceFile(text, waterFile, nullptr);
        CStructuredDataText reader(text.get());
        const CWaterFrames frames = readWaterFrames(reader);
        std::vector<TextureValuePtr> values;
        for (std::int64_t n = frames.firstFrame; n <= frames.lastFrame; ++n) {
            const std::string name = frames.frameFile(int(n));
            CRefPtr<JMappedMemory> file;
            openResourceFile(file, name, nullptr);
            // The file's own size is read first so that the scratch surface matches it and the
            // load needs no filter. L8 gives one brightness byte per texel.
            D3DXIMAGE_INFO info{};
            checkTextureFile(D3DXGetImageInfoFromFileInMemory(file->getData(), UINT(file->getSize()), &info), *file);
            IDirect3DSurface9* scratch = nullptr;
            checkDirectX(device.CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_L8, D3DPOOL_SCRATCH,
                                                            &scratch, nullptr));
            _com_ptr_t<IDirect3DSurface9> surface;
            surface.Attach(scratch);
            checkTextureFile(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, file->getData(),
                                                             UINT(file->getSize()), nullptr, D3DX_FILTER_NONE, 0,
                                                             nullptr),
                             *file);
            // Allocated before the lock, so a failed allocation cannot leave the surface locked.
            std::vector<std::uint8_t> luminance(std::size_t(info.Width) * info.Height);
            D3DLOCKED_RECT locked{};
            checkDirectX(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY));
            // Copied row by row, because Pitch may be wider than Width and the padding must not
            // reach luminance.
            for (UINT r = 0; r < info.Height; ++r)
                std::copy_n(static_cast<const std::uint8_t*>(locked.pBits) + std::ptrdiff_t(r) * locked.Pitch,
                            info.Width, luminance.begin() + std::ptrdiff_t(r) * info.Width);
            surface->UnlockRect();
            std::vector<std::uint16_t> bump(luminance.size());
            bumpFromLuminance(luminance.data(), int(info.Width), int(info.Height), bump.data());

            UINT width = info.Width, height = info.Height, levels = 0;
            D3DFORMAT format = D3DFMT_V8U8;
            const HRESULT check =
                checkTextureRequirements(&width, &height, &levels, D3DUSAGE_AUTOGENMIPMAP, &format, D3DPOOL_MANAGED);
            // D3DOK_NOAUTOGEN is a success code as well, so only D3D_OK itself counts; otherwise
            // loadTexels filters the chain. The check may also change format.
            const bool autoGen = check == D3D_OK;
            _com_ptr_t<IDirect3DTexture9> texture =
                createTexture(device, info.Width, info.Height, 0, autoGen ? D3DUSAGE_AUTOGENMIPMAP : 0, format);
            loadTexels(*texture, bump.data(), D3DFMT_V8U8, info.Width * 2, info.Width, info.Height, D3DX_FILTER_TRIANGLE,
                       !autoGen);
            values.push_back(ownTexture(texture));
        }
        std::vector<TextureValue*> raw;
        for (const TextureValuePtr& v : values)
            raw.push_back(v.get());
        CRefPtr<JAlpha> alpha(new JAlpha(-1, frames.durationMs(), 0));
        CRefPtr<JImageSequence> sequence(new JImageSequence(alpha.get(), std::uint32_t(raw.size()), raw.data()));
        bumpMap = new JModelTextureMap(sequence.get());
        bumpMap->setCoordTransformFlags(2);
        bumpMap->setTransform(CMatrix::createScaling(D3DVECTOR{40.0f, 40.0f, 40.0f}));
        return;
    }
    case BumpSource::Generated: {
        generatedBump = createTexture(device, 128, 128, 0,
                                      getTextureSettings().autoGenMipMaps ? D3DUSAGE_AUTOGENMIPMAP : 0, D3DFMT_V8U8);
        bumpMap = new JModelTextureMap();
        bumpMap->setTexture(generatedBump);
        bumpMap->setCoordTransformFlags(2);
        bumpMap->setTransform(CMatrix::createScaling(D3DVECTOR{40.0f, 40.0f, 40.0f}));
        // Fills the new texture before its first use. It must follow the assignment of
        // generatedBump, since stepWaves returns at once without it.
        stepWaves();
        return;
    }
    }
}

void JTerra::onCreateDevice()
{
    IDirect3DDevice9& device = requireDevice();

    std::vector<float> field;
    buildNoiseField(field);
    std::vector<std::uint32_t> colours(field.size());
    // Swaps the axes: the field is stored by rows of z, the picture by rows of x.
    for (int x = 0; x < noiseSize; ++x)
        for (int z = 0; z < noiseSize; ++z)
            colours[std::size_t(x) * noiseSize + std::size_t(z)] = noiseColour(field[std::size_t(z) * noiseSize + std::size_t(x)]);
    {
        // Frees the 4 MB field before the texture is made; clear() would keep the memory.
        std::vector<float>().swap(field);
        _com_ptr_t<IDirect3DTexture9> texture = createTexture(device, noiseSize, noiseSize, 0, 0, D3DFMT_A8R8G8B8);
        loadTexels(*texture, colours.data(), D3DFMT_A8R8G8B8, noiseSize * 4, noiseSize, noiseSize, D3DX_FILTER_TRIANGLE,
                   true);
        noiseMap = new JModelTextureMap();
        noiseMap->setTexture(texture);
    }

    createBumpMap(device);

    {
        std::uint8_t lookup[256];
        for (int i = 0; i < 256; ++i)
            lookup[i] = fresnelLookupTexel(i);
        _com_ptr_t<IDirect3DTexture9> texture = createTexture(device, 256, 1, 1, 0, D3DFMT_A8);
        loadTexels(*texture, lookup, D3DFMT_A8, 256, 256, 1, D3DX_FILTER_TRIANGLE, true);
        fresnelLookup = ownTexture(texture);
    }

    // An inside-out box, so the first union with a real one yields exactly that one. Without a
    // usable group it stays inside out, even though terrainBoxBuilt is set.
    const CBoundingBox<float> empty{CVector3<float>(FLT_MAX, FLT_MAX, FLT_MAX),
                                    CVector3<float>(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    terrainBox = empty;
    for (CSurface& surface : surfaces) {
        surface.objectBox = empty;
        for (const CRefPtr<JNode>& object : surface.objects) {
            const auto* group = dynamic_cast<const JModelGroup*>(object.get());
            if (!group || !group->getData())
                continue;
            const CBoundingBox<float>& box = group->getData()->getWholeBox();
            for (CBoundingBox<float>* target : {&surface.objectBox, &terrainBox}) {
                target->min = CVector3<float>(std::min(target->min.x, box.min.x), std::min(target->min.y, box.min.y),
                                              std::min(target->min.z, box.min.z));
                target->max = CVector3<float>(std::max(target->max.x, box.max.x), std::max(target->max.y, box.max.y),
                                              std::max(target->max.z, box.max.z));
            }
        }
    }
    terrainBoxBuilt = true;

    bindWaterParameters();

    IDirect3DVertexBuffer9* vertices = nullptr;
    // Position, normal and one pair of texture coordinates take 32 bytes, so 25600 bytes hold 800
    // vertices. The 2400 bytes of the index buffer hold 1200 indices.
    checkDirectX(device.CreateVertexBuffer(25600, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, D3DPOOL_MANAGED,
                                           &vertices, nullptr));
    craterVertices.Attach(vertices);
    IDirect3DIndexBuffer9* indices = nullptr;
    checkDirectX(
        device.CreateIndexBuffer(2400, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr));
    craterIndices.Attach(indices);
    craterRing.vertexPosition = 0;
    craterRing.indexPosition = 0;
    craterRing.changed = false;
}

void JTerra::bindWaterParameters()
{
    auto mapValue = [](const CRefPtr<JModelTextureMap>& map) -> TextureValue* {
        return map ? map->getTextureSlot().get() : nullptr;
    };
    // The order must match names below. A missing value is sent as null, so that a material does
    // not keep the texture it was given before.
    TextureValue* const values[5] = {mapValue(noiseMap), mapValue(reflectionMap), mapValue(bumpMap),
                                     reflectionTex2.get(), fresnelLookup.get()};
    static const char* const names[5] = {"noiseMap", "reflectionMap", "bumpMap", "reflectionTex2", "fresnelTex"};
    for (CSurface& surface : surfaces) {
        if (!surface.material)
            continue;
        for (int i = 0; i < 5; ++i) {
            if (values[i])
                surface.material->setTextureParameter(names[i], values[i]);
            else
                surface.material->setTextureParameterValue(names[i], nullptr);
        }
        // The moving placement of the wave volume, for effects that read it.
        if (JAbstractValue<CMatrix>* placement = bumpMap ? bumpMap->getTransformSlot().get() : nullptr)
            surface.material->connectMatrixParameter("bumpTransform", placement);
        else
            surface.material->setMatrixParameter("bumpTransform", bumpMap ? bumpMap->getTransform() : CMatrix::identity());
    }
}

void JTerra::releaseWater()
{
    // Clearing generatedBump also makes stepWaves return at once until the next createBumpMap. The
    // wave tables and their phase are left alone.
    noiseMap = nullptr;
    bumpMap = nullptr;
    generatedBump = nullptr;
    fresnelLookup = nullptr;
    craterVertices = nullptr;
    craterIndices = nullptr;
}

} // namespace Brak
