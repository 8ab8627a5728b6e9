// Texture creation's device-free half for the fuzz targets: an image file
// planned into a few textures (as stored, scaled and converted, colour-keyed,
// compressed by the block encoder with whole mip chains) and volumes, whose
// levels are written into plain memory of their exact sizes.
#pragma once

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXTex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzztexture {

class MemoryLevels final : public Brak::d3dx9::TextureLevels {
public:
    explicit MemoryLevels(const Brak::d3dx9::TexturePlan& plan) : plan_(plan), levels_(plan.levels) {}
    BYTE* lock(UINT level, std::ptrdiff_t& pitch) override
    {
        if (level >= levels_.size())
            __builtin_trap();
        const UINT w = std::max(1u, plan_.width >> level), h = std::max(1u, plan_.height >> level);
        pitch = Brak::d3d9::formatPitch(plan_.format, w);
        levels_[level].assign(std::size_t(pitch) * Brak::d3d9::formatRows(plan_.format, h), 0);
        return levels_[level].data();
    }
    void unlock(UINT) override {}

private:
    Brak::d3dx9::TexturePlan plan_;
    std::vector<std::vector<BYTE>> levels_;
};

class MemoryVolume final : public Brak::d3dx9::VolumeLevels {
public:
    explicit MemoryVolume(const Brak::d3dx9::VolumePlan& plan) : plan_(plan), levels_(plan.levels) {}
    BYTE* lock(UINT level, std::ptrdiff_t& rowPitch, std::ptrdiff_t& slicePitch) override
    {
        if (level >= levels_.size())
            __builtin_trap();
        const UINT w = std::max(1u, plan_.width >> level), h = std::max(1u, plan_.height >> level);
        const UINT d = std::max(1u, plan_.depth >> level);
        rowPitch = Brak::d3d9::formatPitch(plan_.format, w);
        slicePitch = rowPitch * Brak::d3d9::formatRows(plan_.format, h);
        levels_[level].assign(std::size_t(slicePitch) * d, 0);
        return levels_[level].data();
    }
    void unlock(UINT) override {}

private:
    Brak::d3dx9::VolumePlan plan_;
    std::vector<std::vector<BYTE>> levels_;
};

// The block encoder on its own: the decoded picture (or its top-left corner)
// compressed and read back; the same pixels must give the same blocks.
inline void roundTrip(const Brak::d3dx9::ArgbImage& image)
{
    if (!image.pixels)
        return;
    const UINT w = std::min(image.width, 64u), h = std::min(image.height, 64u);
    std::vector<std::uint32_t> pixels(std::size_t(w) * h), back(pixels.size());
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            pixels[std::size_t(y) * w + x] = image.pixels.get()[std::size_t(y) * image.width + x];
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
        const UINT pitch = Brak::d3d9::formatPitch(format, w);
        std::vector<BYTE> blocks(Brak::d3d9::formatImageBytes(format, w, h)), again(blocks.size());
        if (!Brak::d3d9::encodeFromArgb(format, pixels.data(), w, h, blocks.data(), pitch) ||
            !Brak::d3d9::encodeFromArgb(format, pixels.data(), w, h, again.data(), pitch) || blocks != again ||
            !Brak::d3d9::decodeToArgb(format, blocks.data(), pitch, w, h, back.data()))
            __builtin_trap();
    }
}

// Probes, decodes and fills plans of textures and volumes made from the
// bytes.
// Every image the probe accepts is decoded, as its size must be backed by
// its bytes; textures are planned only for images up to maxPixels (the
// limits are the loaders' own; this keeps each run short).
inline void run(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels)
{
    D3DXIMAGE_INFO info{};
    if (!Brak::d3dx9::probeImage(data, size, "fuzz", info, nullptr))
        return;
    Brak::d3dx9::ArgbImage decoded;
    Brak::d3dx9::decodeImage(data, size, "fuzz", decoded, nullptr);
    roundTrip(decoded);
    decoded = {};
    if (std::uint64_t(info.Width) * info.Height * info.Depth > maxPixels)
        return;
    const struct {
        UINT width, height, mips;
        D3DFORMAT format;
        DWORD filter;
        D3DCOLOR key;
    } requests[] = {
        {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, D3DFMT_FROM_FILE, D3DX_DEFAULT, 0},
        {info.Width / 2 + 1, info.Height * 2, D3DX_DEFAULT, D3DFMT_X1R5G5B5, D3DX_FILTER_LINEAR, 0xFF000000u},
        {3, 5, 2, D3DFMT_DXT5, D3DX_FILTER_POINT, 0},
        {info.Width / 3 + 1, info.Height / 2 + 1, D3DX_DEFAULT, D3DFMT_DXT1, D3DX_FILTER_TRIANGLE, 0},
        {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_DXT5, D3DX_DEFAULT, 0xFF000000u},
    };
    for (const auto& r : requests) {
        const auto plan = Brak::d3dx9::planTexture(info, r.width, r.height, r.mips, r.format, r.filter, r.key);
        MemoryLevels target(plan);
        Brak::d3dx9::fillTextureLevels(data, size, "fuzz", plan, target, nullptr);
    }
    const struct {
        UINT width, height, depth, mips;
        D3DFORMAT format;
        DWORD filter;
    } volumes[] = {
        {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, D3DFMT_FROM_FILE, D3DX_DEFAULT},
        {info.Width / 2 + 1, 3, info.Depth * 2 + 1, D3DX_DEFAULT, D3DFMT_DXT1, D3DX_FILTER_LINEAR},
    };
    if (std::uint64_t(info.Width) * info.Height * info.Depth * 2 <= maxPixels) {
        for (const auto& v : volumes) {
            const auto plan = Brak::d3dx9::planVolume(info, v.width, v.height, v.depth, v.mips, v.format, v.filter, 0);
            if (std::uint64_t(plan.width) * plan.height * plan.depth > maxPixels)
                continue;
            MemoryVolume target(plan);
            Brak::d3dx9::fillVolumeLevels(data, size, "fuzz", plan, target, nullptr);
        }
    }
}

} // namespace fuzztexture
