// The loading-screen description ("ui/intro/splash.txt") and the splash
// sets ("ui/intro/splash_set.txt") read from arbitrary text in a mounted
// scratch folder, then the pictures they name decoded and the text laid out
// and rasterised through the device-free halves the drawing uses. Errors
// are fine; crashes, hangs and leaks are not.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/render/shell/LoadingScreen.h"
#include "game/frontend/loading/SplashSets.h"
#include "platform/d3dx9/D3DXFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// An uncompressed 32-bit TGA, w x h, of one colour.
std::string tga(unsigned w, unsigned h)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w);
    s[14] = char(h);
    s[16] = 32;
    s[17] = 0x28;
    for (unsigned i = 0; i < w * h; ++i)
        s += std::string("\x40\x80\xC0\xFF", 4);
    return s;
}

const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path root = fuzzscratch::folder("splash");
        std::filesystem::create_directories(root / "ui/intro");
        // Pictures the text may name: a broken one and two good ones.
        writeFile(root / "ui/intro/a.tga", std::string(18, '\0'));
        writeFile(root / "ui/intro/b.tga", tga(3, 2));
        writeFile(root / "ui/intro/c.tga", tga(1, 1));
        Brak::mountResourceComponent(root.c_str());
        return root;
    }();
    return path;
}

void write(const std::string& name, const uint8_t* data, size_t size)
{
    std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// What drawing does with the description, without a device.
void drawWithoutDevice()
{
    for (JMappedMemory* picture : {Brak::getLoadingBackground(), Brak::getProgressBarPicture()}) {
        Brak::d3dx9::ArgbImage image;
        if (picture)
            Brak::decodeLoadingPicture(*picture, image, nullptr);
    }
    const Brak::CLoadingScreenLayout& l = Brak::getLoadingScreenLayout();
    if (l.text.empty())
        return;
    D3DXFONT_DESCA desc{};
    desc.Height = l.fontSize;
    desc.Weight = UINT(l.fontWeight);
    desc.Italic = l.fontItalic;
    std::strncpy(desc.FaceName, l.fontName.c_str(), LF_FACESIZE - 1);
    Brak::d3dx9::TextRasteriser text;
    if (FAILED(text.open(desc)))
        return;
    std::u16string wide(l.text.begin(), l.text.end());
    const auto layout = text.layout(wide.c_str(), wide.size(), 0x20 /* DT_SINGLELINE */);
    // A 640 x 480 back buffer: the window of the block that shows on it.
    const float x = float(l.textX) * 640.0f / l.baseWidth, y = float(l.textY) * 480.0f / l.baseHeight;
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    const std::int64_t left = std::int64_t(std::clamp(x, -1.0e9f, 1.0e9f)) - layout.width / 2;
    const std::int64_t top = std::int64_t(std::clamp(y, -1.0e9f, 1.0e9f));
    const std::int64_t x0 = std::max<std::int64_t>(left, 0), y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + layout.width, 640), y1 = std::min<std::int64_t>(top + layout.height, 480);
    if (x1 <= x0 || y1 <= y0)
        return;
    std::vector<std::uint32_t> pixels;
    text.render(layout, 0x1 /* DT_CENTER */, x0 - left, y0 - top, int(x1 - x0), int(y1 - y0), pixels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write("ui/intro/splash.txt", data, size);
    write("ui/intro/splash_set.txt", data, size);
    Brak::clearOpenResourceFiles();
    try {
        Brak::readLoadingScreen("ui/intro", "splash.txt");
        drawWithoutDevice();
    } catch (const std::exception&) {
    }
    try {
        CSplashSets::load();
        CSplashSets::showRandom("menu");
        drawWithoutDevice();
    } catch (const std::exception&) {
    }
    Brak::resetLoadingScreen();
    CSplashSets::clear();
    Brak::clearOpenResourceFiles();
    return 0;
}
