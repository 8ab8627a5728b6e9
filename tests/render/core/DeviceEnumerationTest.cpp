/*
 * Checks how display modes, depth formats, vertex processing flags and the device to use are
 * chosen. The functions under test work on plain structures and a predicate, so no Direct3D device
 * is created. The selection test builds a small adapter list and reads the outcome partly from the
 * returned index and partly from fields written into that list.
 */
#include "engine/render/core/DeviceEnumeration.h"

#include <gtest/gtest.h>

#include <set>

using namespace Brak;

namespace {

TEST(DeviceEnumerationTest, ModesAreFilteredDedupedAndSorted)
{
    // Eight modes go in and four come out. 320x240, 640x399 and 639x480 are too small, while
    // exactly 640x480 stays, and 800x600 at 75 Hz falls to the earlier entry of the same size and
    // format.
    const std::vector<D3DDISPLAYMODE> modes = filterDisplayModes({
        {1280, 1024, 60, D3DFMT_X8R8G8B8},
        {800, 600, 60, D3DFMT_X8R8G8B8},
        {320, 240, 60, D3DFMT_X8R8G8B8},
        {800, 600, 75, D3DFMT_X8R8G8B8}, // same size and format: once
        {640, 399, 60, D3DFMT_X8R8G8B8},
        {639, 480, 60, D3DFMT_X8R8G8B8},
        {800, 480, 60, D3DFMT_X8R8G8B8},
        {640, 480, 60, D3DFMT_R5G6B5},
    });
    // D3DFMT_R5G6B5 has the value 23 and D3DFMT_X8R8G8B8 has 22, so the 16-bit mode leads although
    // it is the smallest.
    ASSERT_EQ(modes.size(), 4u);
    // Higher format code first, then width, then height.
    EXPECT_EQ(modes[0].Format, D3DFMT_R5G6B5);
    EXPECT_EQ(modes[1].Width, 800u);
    EXPECT_EQ(modes[1].Height, 480u);
    EXPECT_EQ(modes[2].Height, 600u);
    EXPECT_EQ(modes[2].RefreshRate, 60u) << "the first of the duplicates stays";
    EXPECT_EQ(modes[3].Width, 1280u);
}

TEST(DeviceEnumerationTest, DepthFormatPriorityAndBehaviour)
{
    const D3DFORMAT order[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        // Step i accepts only the formats from position i on, so the answer must be the first of
        // the remainder. With i = 2 both D32 and D24X8 are refused and D24S8 is chosen.
        const std::set<D3DFORMAT> accepted(order + i, std::end(order));
        EXPECT_EQ(chooseDepthStencilFormat([&](D3DFORMAT f) { return accepted.count(f) > 0; }), order[i]);
    }
    EXPECT_EQ(chooseDepthStencilFormat([](D3DFORMAT) { return false; }), D3DFMT_UNKNOWN);

    D3DCAPS9 caps{};
    EXPECT_EQ(behaviorFlagsFor(caps), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    EXPECT_EQ(behaviorFlagsFor(caps), D3DCREATE_HARDWARE_VERTEXPROCESSING);
    // The pure device bit is added to the transform-and-light bit, and the result then carries
    // both creation flags.
    caps.DevCaps |= D3DDEVCAPS_PUREDEVICE;
    EXPECT_EQ(behaviorFlagsFor(caps), D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
    EXPECT_FALSE(acceptsBehavior(D3DCREATE_MIXED_VERTEXPROCESSING));
    EXPECT_TRUE(acceptsBehavior(D3DCREATE_HARDWARE_VERTEXPROCESSING));
}

// Both adapters are alike, with a HAL and a REF device sharing one mode list: index 0 is 640x480
// and 1 is 1024x768, both 16-bit, and 2 is 1024x768 in 32-bit. REF is a copy that differs in its
// name and in having no windowed support.
std::vector<CD3DAdapterInfo> sampleAdapters()
{
    CD3DDeviceInfo hal;
    hal.name = "HAL";
    hal.canDoWindowed = true;
    hal.modes = {{640, 480, 60, D3DFMT_R5G6B5, 0, D3DFMT_D16}, {1024, 768, 60, D3DFMT_R5G6B5, 0, D3DFMT_D16},
        {1024, 768, 60, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8}};
    CD3DDeviceInfo ref = hal;
    ref.name = "REF";
    ref.canDoWindowed = false;
    CD3DAdapterInfo adapter;
    adapter.devices = {hal, ref};
    return {adapter, adapter};
}

TEST(DeviceEnumerationTest, SelectionFollowsTheSettings)
{
    struct {
        CDeviceSettings settings;
        UINT adapter, device, mode;
        bool windowed;
    } const cases[] = {
        {{1, 0, 1024, 768, 32, 1}, 1, 0, 2, true},
        {{0, 0, 1024, 768, 16, 0}, 0, 0, 1, false},
        {{0, 0, 1280, 1024, 32, 1}, 0, 0, 0, true}, // no such mode: the first
        {{0, 1, 1024, 768, 32, 1}, 0, 1, 2, false}, // REF cannot render in a window
        {{0, 5, 1024, 768, 32, 1}, 0, 0, 0, true},  // no such device: device 0, mode 0
        {{7, 0, 1024, 768, 32, 0}, 0, 0, 2, false}, // no such adapter: adapter 0
    };
    for (const auto& c : cases) {
        // The list is built anew for each case because selectDevice writes the current device,
        // mode and windowed flag into it.
        std::vector<CD3DAdapterInfo> adapters = sampleAdapters();
        const UINT index = selectDevice(adapters, 2, c.settings);
        EXPECT_EQ(index, c.adapter);
        const CD3DAdapterInfo& adapter = adapters[index];
        EXPECT_EQ(adapter.currentDevice, c.device);
        EXPECT_EQ(adapter.devices[adapter.currentDevice].currentMode, c.mode);
        EXPECT_EQ(adapter.devices[adapter.currentDevice].windowed, c.windowed);
    }
}

} // namespace
