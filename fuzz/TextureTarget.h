// Texture creation's device-free half for the fuzz targets: an image file
// planned into a few textures (as stored, scaled and converted, colour-keyed)
// whose levels are written into plain memory of their exact sizes.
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

// Probes, decodes and fills three plans of textures made from the bytes.
// Images above maxPixels are only probed (the limits are the loaders'
// own; this keeps each run short).
inline void run(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels)
{
    D3DXIMAGE_INFO info{};
    if (!Brak::d3dx9::probeImage(data, size, "fuzz", info, nullptr))
        return;
    if (std::uint64_t(info.Width) * info.Height > maxPixels)
        return;
    Brak::d3dx9::ArgbImage decoded;
    Brak::d3dx9::decodeImage(data, size, "fuzz", decoded, nullptr);
    const struct {
        UINT width, height, mips;
        D3DFORMAT format;
        DWORD filter;
        D3DCOLOR key;
    } requests[] = {
        {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, D3DFMT_FROM_FILE, D3DX_DEFAULT, 0},
        {info.Width / 2 + 1, info.Height * 2, D3DX_DEFAULT, D3DFMT_X1R5G5B5, D3DX_FILTER_LINEAR, 0xFF000000u},
        {3, 5, 2, D3DFMT_DXT5, D3DX_FILTER_POINT, 0},
    };
    for (const auto& r : requests) {
        const auto plan = Brak::d3dx9::planTexture(info, r.width, r.height, r.mips, r.format, r.filter, r.key);
        MemoryLevels target(plan);
        Brak::d3dx9::fillTextureLevels(data, size, "fuzz", plan, target, nullptr);
    }
}

} // namespace fuzztexture
