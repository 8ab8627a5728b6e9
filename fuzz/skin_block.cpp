// The skinned-mesh block check and the triangle split over arbitrary
// bytes, for palettes and blend-matrix counts taken from the first byte.
// Refusals are runtime errors; anything else is a fault.
#include "engine/render/model/SkinBlock.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t caps = data[0];
    try {
        const Brak::CSkinBlock block = Brak::readSkinBlock(data + 1, size - 1, "fuzz.scn");
        const std::uint32_t maxIndex = (caps & 1) ? 63 : (caps & 2) ? 11 : 0;
        const std::uint32_t palette = Brak::skinPaletteSize(maxIndex, block.boneCount());
        const Brak::CSkinSplit split = Brak::splitSkin(block, palette, (caps >> 2) & 7);
        // Every part index names a part vertex, every influence a part
        // vertex, every software bone a block bone.
        for (const Brak::CSkinPart* part : {&split.hardware, &split.software}) {
            for (std::uint16_t i : part->indices)
                if (i >= part->vertices.size())
                    __builtin_trap();
            for (const auto& list : part->influences)
                for (const Brak::CSkinInfluence& influence : list)
                    if (influence.vertex >= part->vertices.size())
                        __builtin_trap();
            for (std::uint32_t neighbour : part->adjacency)
                if (neighbour != Brak::kNoNeighbour && neighbour >= part->faces.size())
                    __builtin_trap();
        }
        for (std::uint32_t bone : split.softwareBones)
            if (bone >= block.boneCount())
                __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
