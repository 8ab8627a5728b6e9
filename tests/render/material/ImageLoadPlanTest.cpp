/*
 * Checks how an image load is planned from the file's header data and the texture settings, with
 * no file or device involved. Each test walks a table: it builds a header with imageInfo, sets one
 * setting, calls planImageLoad and compares the resulting plan. One table covers format and
 * filter, the other the reduced size.
 */
#include "engine/render/material/MappedImage.h"

#include <gtest/gtest.h>

using namespace Brak;

namespace {

D3DXIMAGE_INFO imageInfo(UINT w, UINT h, UINT d, D3DFORMAT format)
{
    // Zeroes the fields that are not set below, so a plan cannot depend on stack contents.
    D3DXIMAGE_INFO info{};
    info.Width = w;
    info.Height = h;
    info.Depth = d;
    info.MipLevels = 1;
    info.Format = format;
    info.ResourceType = D3DRTYPE_TEXTURE;
    return info;
}

TEST(ImageLoadPlan, CompressionModesChooseFormatAndFilter)
{
    constexpr DWORD dither = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
    struct Case {
        int mode;
        D3DFORMAT file;
        D3DFORMAT created;
        DWORD filter;
    } cases[] = {
        {0, D3DFMT_R8G8B8, D3DFMT_R8G8B8, dither},
        {0, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, dither},
        {0, D3DFMT_L8, D3DFMT_L8, dither},
        {1, D3DFMT_R8G8B8, D3DFMT_DXT1, dither},
        {1, D3DFMT_A8R8G8B8, D3DFMT_DXT5, dither},
        {1, D3DFMT_L8, D3DFMT_L8, dither},
        {1, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, dither},
        {2, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DX_FILTER_TRIANGLE},
        {2, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DX_FILTER_TRIANGLE},
        {2, D3DFMT_L8, D3DFMT_L8, D3DX_FILTER_TRIANGLE},
        {2, D3DFMT_DXT1, D3DFMT_DXT1, D3DX_FILTER_TRIANGLE},
    };
    for (const Case& c : cases) {
        CTextureSettings settings;
        settings.textureCompression = c.mode;
        const CImageLoadPlan plan = planImageLoad(imageInfo(8, 8, 1, c.file), settings);
        EXPECT_EQ(plan.format, c.created) << "mode " << c.mode << ", format " << c.file;
        EXPECT_EQ(plan.filter, c.filter) << "mode " << c.mode << ", format " << c.file;
    }
}

TEST(ImageLoadPlan, DegradationShiftsEverySideAndKeepsOne)
{
    // Each side is shifted right by the degradation and held at one or more: with 2, width 4 gives
    // 1, and height 2 would give 0 but stays 1. A negative degradation leaves the size as it is.
    // The row with 40 matters because shifting a 32-bit value that far is undefined in C++.
    struct Case {
        UINT w, h, d;
        int degradation;
        UINT rw, rh, rd;
    } cases[] = {
        {4, 2, 1, 0, 4, 2, 1},
        {4, 2, 1, 1, 2, 1, 1},
        {4, 2, 1, 2, 1, 1, 1},
        {256, 128, 1, 1, 128, 64, 1},
        {256, 128, 1, 2, 64, 32, 1},
        {16, 16, 8, 2, 4, 4, 2},
        {256, 128, 4, 40, 1, 1, 1},  // shifts past the width stay in range
        {256, 128, 4, -3, 256, 128, 4},
    };
    for (const Case& c : cases) {
        CTextureSettings settings;
        settings.textureResDegradation = c.degradation;
        const CImageLoadPlan plan = planImageLoad(imageInfo(c.w, c.h, c.d, D3DFMT_A8R8G8B8), settings);
        EXPECT_EQ(plan.width, c.rw) << c.w << "x" << c.h << " >> " << c.degradation;
        EXPECT_EQ(plan.height, c.rh) << c.w << "x" << c.h << " >> " << c.degradation;
        EXPECT_EQ(plan.depth, c.rd) << c.w << "x" << c.h << " >> " << c.degradation;
    }
}

} // namespace
