#include "tools/flyover/FlyoverScene.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "tools/common/ToolMain.h"
#include "tools/psdview/Viewer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>

namespace flyover {

using namespace Brak;

namespace {

constexpr float speed = 40.0f;        // units per frame
constexpr float approach = 2500.0f;   // the straight run ends this far short of the first airfield
constexpr float turnRadius = 4000.0f; // of the climbing turn
constexpr float climb = 3.0f;         // units per frame in the turn
constexpr float pitch = -0.15f;       // looking slightly down

bool parseInt(const std::string& text, long low, long high, int& out)
{
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || n < low || n > high)
        return false;
    out = int(n);
    return true;
}

} // namespace

void printUsage(std::ostream& out)
{
    out << "usage: flyover <game folder> [--frames N] [--size WxH] [--tiled] [--shot-every K --out-prefix PATH]\n"
           "\n"
           "Flies the terrain of area \"map1\" of <game folder> headless along a fixed path, 300 units above\n"
           "the ground with a 20 ms step: north over a village towards the first airfield for the first half\n"
           "of the frames (the middle frame looks at the airfield from 2.5 km), then a climbing turn to the\n"
           "west. Prints the median and 95th-percentile frame times in milliseconds (\"median 4.20 ms, p95\n"
           "5.10 ms\") and the triangles per frame. --tiled reads the maps as tiles.\n"
           "--shot-every K saves every K-th frame as PATH<frame>.png. Frames are presented at once (no\n"
           "pacing to the display), so the times are the drawing's own.\n";
}

void openTimedDevice(viewer::CViewerDevice& view, std::uint32_t width, std::uint32_t height)
{
    view.open("flyover", width, height, true, D3DPRESENT_INTERVAL_IMMEDIATE);
}

CScene buildScene(const CWorldOptions& options)
{
    CScene s;
    s.terrain = setUpWorld(options);
    // The sun: turned down towards the ground, a child of the terrain.
    CRefPtr<JGroup> sunFrame(new JGroup(CMatrix(1, 0, 0, 0, 0, 0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0, 0, 0, 0, 1)));
    s.sun = new JDirectionalLight(CVector3<float>(0.35f, 0.35f, 0.4f), CVector3<float>(0.9f, 0.85f, 0.75f),
                                  CVector3<float>(1.0f, 0.95f, 0.8f));
    sunFrame->insertChildAt(s.sun.get(), 0);
    s.terrain->insertChildAt(sunFrame.get(), 0);
    s.terrain->setSunLight(s.sun.get());
    s.sun->addLitNode(*s.terrain);

    s.viewport = new JViewport();
    s.viewport->setClearColour(CVector4<float>(0.53f, 0.72f, 0.92f, 1.0f));
    s.viewport->setClearDepth(1.0f);
    s.viewport->setRenderMode(JViewport::StateSorted);
    s.camera = new JCamera(0.7853982f, 1.0f, 65536.0f);
    s.cameraFrame = new JGroup(CMatrix::identity());
    s.cameraFrame->insertChildAt(s.camera.get(), 0);
    s.viewport->setCamera(s.camera.get());
    s.viewport->insertChildAt(s.cameraFrame.get(), 0);
    s.viewport->insertChildAt(s.terrain.get(), 1);
    return s;
}

CMatrix cameraAt(int frame, int count)
{
    // Path coordinates: a along the run (north, +z), b to its left (west,
    // -x). The run ends approach units south of the first airfield (world
    // 0, 0), so the middle frame looks at it whatever the count.
    const int half = std::max(1, count / 2);
    float a, b = 0, heading = 0, rise = 0;
    if (frame < half) {
        a = float(frame - half) * speed - approach;
    } else {
        heading = float(frame - half) * speed / turnRadius;
        a = turnRadius * std::sin(heading) - approach;
        b = turnRadius - turnRadius * std::cos(heading);
        rise = float(frame - half) * climb;
    }
    const float x = -b, z = a;
    const float y = JTerra::groundHeight(x, z) + pathHeight + rise;
    // Forward along the heading (from +z towards -x), pitched down.
    const float fx = -std::sin(heading) * std::cos(pitch), fy = std::sin(pitch),
                fz = std::cos(heading) * std::cos(pitch);
    // right = up x forward, up = forward x right (left-handed).
    float rx = fz, ry = 0, rz = -fx;
    const float rl = std::sqrt(rx * rx + rz * rz);
    rx /= rl;
    rz /= rl;
    const float ux = fy * rz - fz * ry, uy = fz * rx - fx * rz, uz = fx * ry - fy * rx;
    return CMatrix(rx, ry, rz, 0, ux, uy, uz, 0, fx, fy, fz, 0, x, y, z, 1);
}

int flyFrame(CScene& scene, int frame, int count)
{
    scene.terrain->makeCurrent();
    scene.cameraFrame->setTransform(cameraAt(frame, count));
    getRenderStats() = CRenderStats();
    frameMove(frameStep);
    renderFrame();
    return getRenderStats().primitives;
}

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t at = std::min(samples.size() - 1, std::size_t(fraction * double(samples.size() - 1) + 0.5));
    return samples[at];
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string folder;
    std::string prefix;
    int frames = 300, width = 800, height = 600, shotEvery = 0;
    CWorldOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            printUsage(out);
            return 0;
        } else if (a == "--frames" && hasValue) {
            if (!parseInt(args[++i], 1, 1000000, frames)) {
                err << "flyover: bad frame count \"" << args[i] << "\"\n";
                printUsage(err);
                return 2;
            }
        } else if (a == "--size" && hasValue) {
            const std::string& v = args[++i];
            const std::size_t x = v.find('x');
            if (x == std::string::npos || !parseInt(v.substr(0, x), 1, viewer::kMaxSide, width) ||
                !parseInt(v.substr(x + 1), 1, viewer::kMaxSide, height)) {
                err << "flyover: bad size \"" << v << "\" (WxH, at most " << viewer::kMaxSide << ")\n";
                printUsage(err);
                return 2;
            }
        } else if (a == "--tiled") {
            options.tiled = true;
        } else if (a == "--shot-every" && hasValue) {
            if (!parseInt(args[++i], 1, 1000000, shotEvery)) {
                err << "flyover: bad shot interval \"" << args[i] << "\"\n";
                printUsage(err);
                return 2;
            }
        } else if (a == "--out-prefix" && hasValue) {
            prefix = args[++i];
        } else if (folder.empty() && !a.empty() && a[0] != '-') {
            folder = a;
        } else {
            printUsage(err);
            return 2;
        }
    }
    if (folder.empty() || (shotEvery > 0) != !prefix.empty()) {
        printUsage(err);
        return 2;
    }
    if (!viewer::mountGameFolder(folder)) {
        err << "flyover: \"" << folder << "\" has no Media, data####.bpk or Storage to mount\n";
        return 2;
    }
    int code = 0;
    {
        viewer::CViewerDevice view;
        try {
            registerRenderSceneTypes();
            openTimedDevice(view, std::uint32_t(width), std::uint32_t(height));
            tool::throwIfInterrupted();
            CScene scene = buildScene(options);
            setSceneRoot(CRefPtr<JNode>(scene.viewport.get()));
            std::vector<double> times;
            std::vector<int> triangles;
            for (int frame = 0; frame < frames; ++frame) {
                tool::throwIfInterrupted();
                const auto start = std::chrono::steady_clock::now();
                triangles.push_back(flyFrame(scene, frame, frames));
                view.present();
                const auto end = std::chrono::steady_clock::now();
                times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                if (shotEvery > 0 && frame % shotEvery == 0) {
                    char name[32];
                    std::snprintf(name, sizeof name, "%05d.png", frame);
                    view.saveShot(prefix + name);
                }
            }
            std::vector<double> counts(triangles.begin(), triangles.end());
            char line[256];
            std::snprintf(line, sizeof line,
                          "median %.2f ms, p95 %.2f ms, %.0f triangles per frame (median), %d frames at %dx%d\n",
                          percentile(times, 0.5), percentile(times, 0.95), percentile(counts, 0.5), frames, width,
                          height);
            out << line;
        } catch (...) {
            tool::sayError(err, "flyover: " + tool::describe(std::current_exception(), folder));
            code = 1;
        }
        setSceneRoot(nullptr);
    }
    viewer::unmountAll();
    return code;
}

} // namespace flyover
