// The model-group data block check over arbitrary bytes: the block is read
// as version 7 to 12 data, and what passes is also checked as a merge
// source. Refusals are runtime errors; anything else is a fault.
#include "engine/render/model/ModelBlock.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const Brak::CModelBlock block = Brak::readModelBlock(data, size, "fuzz.bsc");
        // Everything the layout points at lies in the window.
        volatile std::uint8_t sink = 0;
        for (const Brak::CBlockGeometry& part : block.parts)
            if (part.hasFaces())
                sink = sink + data[part.faceAttributes + std::size_t(part.faceCount) * 4 - 1];
        for (const Brak::CBlockSortNode& node : block.sortNodes) {
            if (node.frontCount)
                sink = sink + data[node.frontList + std::size_t(node.frontCount) * 2 - 1];
            if (node.backCount)
                sink = sink + data[node.backList + std::size_t(node.backCount) * 2 - 1];
        }
        for (const Brak::CBlockLightmap& map : block.lightmaps)
            if (map.width && map.height)
                sink = sink + data[map.texels + std::size_t(map.width) * map.height * 4 - 1];
        Brak::checkMergeSource(block, "fuzz.bsc");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
