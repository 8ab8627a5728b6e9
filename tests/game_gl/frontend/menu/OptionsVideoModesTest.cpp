// The options page's video mode list over the Direct3D stand-in itself: the
// desktop and the usual sizes in its formats, each with its depth, and the
// anti-aliasing choices its multisample answers give.
#include "engine/render/core/DeviceEnumeration.h"
#include "game/frontend/menu/OptionsPage.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(OptionsVideoModes, StandInModesFillTheSelectors)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    const std::vector<CVideoModeOffer> offers = offeredVideoModes(*d3d);
    ASSERT_FALSE(offers.empty());
    const CVideoModeList list = buildVideoModeList(offers, 1024, 768, 32, "off", "on");
    ASSERT_EQ(list.items.size(), offers.size());
    bool sixteen = false, thirtyTwo = false;
    int levels = 0;
    for (std::size_t i = 0; i < offers.size(); ++i) {
        const CVideoModeEntry& entry = list.entries[i];
        EXPECT_GE(entry.width, 640);
        EXPECT_GE(entry.height, 400);
        EXPECT_EQ(entry.bitDepth, bitDepthOf(offers[i].format));
        EXPECT_EQ(list.items[i], std::to_string(entry.width) + " x " + std::to_string(entry.height) + " x " +
                                     std::to_string(entry.bitDepth));
        (entry.bitDepth == 16 ? sixteen : thirtyTwo) = true;
        levels = std::max(levels, entry.levels);
    }
    EXPECT_TRUE(sixteen);
    EXPECT_TRUE(thirtyTwo);
    // The usual 1024 x 768 x 32 is offered and chosen.
    ASSERT_TRUE(list.selected);
    EXPECT_EQ(list.entries[std::size_t(*list.selected)], (CVideoModeEntry{1024, 768, 32, list.entries[std::size_t(*list.selected)].levels}));
    EXPECT_EQ(list.antialiasItems.size(), std::size_t(levels) + 1);
    EXPECT_EQ(list.antialiasItems[0], "off");
    d3d->Release();
    Brak::getAdapterList().clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
