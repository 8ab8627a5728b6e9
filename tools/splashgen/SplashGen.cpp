// splashgen <folder>: writes the demo game's loading-screen pictures as
// uncompressed TGA files: two landscapes under a dawn and a dusk sky, and
// the progress-bar strip. Everything is computed: gradients, a noise
// horizon, a sun, a small aircraft silhouette.
#include "engine/core/math/Noise.h"
#include "tools/common/TgaWriter.h"
#include "tools/common/ToolMain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t)
{
    // Callers may pass t beyond 1: landscape's sky term is about 1.71 at the bottom row, and the
    // clamp holds it at b instead of overshooting the colour.
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

class Image {
public:
    Image(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h) {}
    // Row-major with no bounds check, so callers must keep 0 <= x < width and 0 <= y < height.
    Rgb& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }

    bool writeTga(const std::string& path) const
    {
        return tool::writeTga(path, width, height, false, [this](int x, int y) {
            const Rgb& p = pixels[std::size_t(y) * width + x];
            return tool::CTgaColour{p.r, p.g, p.b};
        });
    }

    int width, height;

private:
    std::vector<Rgb> pixels;
};

// sunX and sunY are fractions of the picture's width and height, measured from the top left; seed
// shifts the noise, giving each scene its own clouds and hills.
struct Scene {
    Rgb skyTop, skyHorizon, sun, hillNear, hillFar;
    float sunX, sunY, seed;
};

// Paints back to front, each layer blending over or replacing c: sky, sun, clouds, far hills, near
// hills. The aircraft goes on last, over the finished pixels.
Image landscape(const Scene& s)
{
    Image img(640, 480);
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const float u = float(x) / img.width, v = float(y) / img.height;
            Rgb c = mix(s.skyTop, s.skyHorizon, std::pow(v / 0.7f, 1.5f));
            // Sun with a soft glow.
            const float d = std::hypot(u - s.sunX, (v - s.sunY) * 0.75f);
            // The 0.75 above is 480 / 640, so d is in picture widths and the sun stays round. The
            // glow's share falls from 0.8 at the centre to about 0.33 at d = 0.1.
            c = mix(c, s.sun, std::exp(-d * 9.0f) * 0.8f);
            if (d < 0.035f)
                c = s.sun;
            // Thin clouds.
            const float point[3] = {u * 6.0f, v * 18.0f, s.seed};
            const float cloud = Brak::noise3(point) * 0.5f + 0.5f;
            if (v < 0.6f)
                c = mix(c, Rgb{1.0f, 0.95f, 0.9f}, std::max(0.0f, cloud - 0.62f) * 1.6f);
            // Two ranges of hills.
            const float far = 0.62f + 0.06f * Brak::noise1(u * 5.0f + s.seed);
            // Tested after the far range, so the near hills win wherever both cover a pixel.
            const float near = 0.74f + 0.08f * Brak::noise1(u * 3.0f + s.seed + 7.0f);
            if (v > far)
                c = mix(s.hillFar, s.skyHorizon, 0.25f);
            if (v > near)
                c = mix(s.hillNear, Rgb{0, 0, 0}, (v - near) * 1.5f);
            img.at(x, y) = c;
        }
    }
    // An aircraft silhouette: fuselage and wings.
    const int cx = int(img.width * 0.3f), cy = int(img.height * 0.28f);
    // Integer division tapers the fuselage in steps: 7 rows thick for |dx| < 14, 5 up to 27, then
    // 3 out to the tips.
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -40; dx <= 40; ++dx)
            if (std::abs(dy) <= 3 - std::abs(dx) / 14)
                img.at(cx + dx, cy + dy) = Rgb{0.08f, 0.08f, 0.1f};
    // The second write mirrors the first through (cx, cy), so both wings form one slanted band, 4
    // pixels right at dy = 14 and 4 left at dy = -14.
    for (int dx = -6; dx <= 6; ++dx)
        for (int dy = -2; dy <= 14; ++dy)
            img.at(cx + dx + dy / 3, cy + dy) = img.at(cx + dx - dy / 3, cy - dy) = Rgb{0.08f, 0.08f, 0.1f};
    return img;
}

Image progressStrip()
{
    Image img(256, 16);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Dividing by height - 1 lets the last row reach v = 1, the full dark end of the
            // gradient.
            const float v = float(y) / (img.height - 1);
            const Rgb base = mix(Rgb{0.95f, 0.8f, 0.35f}, Rgb{0.65f, 0.4f, 0.1f}, v);
            // Darkening every 16th column by 30 % splits the 256 pixels into 16 segments.
            img.at(x, y) = (x % 16 == 0) ? mix(base, Rgb{0, 0, 0}, 0.3f) : base;
        }
    return img;
}

void usage(std::ostream& out)
{
    out << "usage: splashgen <folder>\n"
           "       splashgen --help\n"
           "\n"
           "Writes the demo game's loading-screen pictures into <folder> (made when\n"
           "missing): menu_dawn.tga, menu_dusk.tga and progress.tga.\n";
}

void write(const std::string& folder)
{
    // The values are positional and must follow Scene's member order.
    const Scene dawn{{0.25f, 0.35f, 0.6f}, {0.95f, 0.7f, 0.45f}, {1.0f, 0.95f, 0.8f}, {0.12f, 0.2f, 0.1f}, {0.3f, 0.35f, 0.4f},
        0.72f, 0.5f, 1.5f};
    const Scene dusk{{0.1f, 0.08f, 0.25f}, {0.85f, 0.35f, 0.2f}, {1.0f, 0.75f, 0.4f}, {0.08f, 0.1f, 0.08f}, {0.25f, 0.2f, 0.3f},
        0.25f, 0.55f, 11.25f};
    const struct {
        const char* name;
        Image image;
    } outputs[] = {{"menu_dawn.tga", landscape(dawn)}, {"menu_dusk.tga", landscape(dusk)}, {"progress.tga", progressStrip()}};
    // The trailing slash makes folder itself the parent to be created.
    tool::makeParentFolder(folder + "/");
    for (const auto& out : outputs) {
        tool::COutputFile file(folder + "/" + out.name);
        if (!out.image.writeTga(file.path()))
            throw std::runtime_error("can not write \"" + file.path() + "\"");
        // Reached only after a successful write; the throw above skips it.
        file.keep();
    }
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("splashgen", argc, argv, &usage, [](const std::vector<std::string>& args) {
        // An empty name would turn the paths into "/menu_dawn.tga" and the like, at the root.
        if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
            throw tool::CUsageError("");
        tool::concerning(args[0]);
        write(args[0]);
        return 0;
    }, std::cout, std::cerr);
}
