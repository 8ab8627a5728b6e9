#include "tools/skyshot/SkyShot.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/material/Material2.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/sky/Horizon.h"
#include "platform/win32/PrintableText.h"
#include "tools/common/ToolMain.h"
#include "tools/psdview/Viewer.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace skyshot {

namespace {

constexpr float pi = 3.1415927f;

struct COptions {
    std::string folder;
    std::string out;
    std::string weather = "clear";
    float sunDegrees = 60.0f;
    std::uint32_t width = 128;
    std::uint32_t height = 96;
    float eyeHeight = 100.0f;
    float headingDegrees = 0.0f;
};

bool parseFloat(const std::string& text, float& out)
{
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool parseSize(const std::string& text, std::uint32_t& w, std::uint32_t& h)
{
    const auto x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == text.size())
        return false;
    const std::string first = text.substr(0, x);
    const std::string second = text.substr(x + 1);
    for (const std::string* part : {&first, &second})
        if (part->find_first_not_of("0123456789") != std::string::npos || part->size() > 5)
            return false;
    const unsigned long a = std::stoul(first);
    const unsigned long b = std::stoul(second);
    if (a < 1 || b < 1 || a > viewer::kMaxSide || b > viewer::kMaxSide)
        return false;
    w = std::uint32_t(a);
    h = std::uint32_t(b);
    return true;
}

// Stands in for the terrain: draws the horizon's batches in distance order.
class CTerrainStandIn : public Brak::JGroup {
public:
    void render(bool effectPass, Brak::IRenderContext&) override
    {
        Brak::COrderSorter ordered;
        for (const Brak::CRefPtr<Brak::JNode>& child : getChildren())
            child->render(effectPass, ordered);
        ordered.drawOrderedBatches();
    }
};

void draw(const COptions& o, viewer::CViewerDevice& view)
{
    using namespace Brak;
    // As the world set-up builds the sky: the moon image and the star
    // catalogue, the weather, the sun and the moon at 170 degrees.
    CRefPtr<JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>> moon = loadImage("MOON.TGA", "Sky");
    CRefPtr<JMappedMemory> catalogue;
    openResourceFile(catalogue, "Zvezdy.dat", "Sky");
    if (!catalogue)
        throw std::runtime_error("File Sky/Zvezdy.dat not found");
    CStructuredDataText stars(catalogue.get());
    CRefPtr<JHorizon> horizon(new JHorizon(moon.get(), stars));
    try {
        horizon->setWeather(o.weather);
    } catch (const std::runtime_error&) {
        // With the weathers read, an unknown name is the command line's fault.
        if (horizon->getWeathers().empty() || horizon->getWeathers().count(o.weather))
            throw;
        std::string known;
        for (const auto& [name, weather] : horizon->getWeathers())
            known += (known.empty() ? "" : ", ") + name;
        throw tool::CUsageError("no weather \"" + o.weather + "\" in sky/weather.txt; it has " + known);
    }
    horizon->setSunAngle(o.sunDegrees * pi / 180.0f);
    horizon->setMoonAngle(2.9670596f);
    CRefPtr<JGroup> world(new JGroup(CMatrix::identity()));
    world->addChild(horizon.get());
    world->attachChild(*horizon);
    CRefPtr<CTerrainStandIn> terrain(new CTerrainStandIn);
    terrain->addChild(horizon.get());

    // Level, heading 0 toward -x, a vertical field of view of 90 degrees.
    const float turn = (o.headingDegrees - 90.0f) * pi / 180.0f;
    CRefPtr<JGroup> holder(new JGroup(CMatrix::createRotationY(turn) *
        CMatrix::createTranslation(D3DVECTOR{0.0f, o.eyeHeight, 0.0f})));
    CRefPtr<JCamera> camera(new JCamera(pi / 2.0f, 1.0f, 100000.0f));
    holder->insertChildAt(camera.get(), 0);

    advanceRenderFrame();
    camera->makeCurrent();
    D3DVIEWPORT9 viewport{0, 0, o.width, o.height, 0, 1};
    setViewport(viewport);
    view.clear(0xFF000000);
    beginScene();
    IRenderContext plain;
    world->render(true, plain);
    terrain->render(true, plain);
    endScene();
}

} // namespace

void printUsage(std::ostream& out)
{
    out << "usage: skyshot <game folder> --out FILE.png [--weather NAME] [--sun DEGREES]\n"
           "               [--size WxH] [--height H] [--heading DEGREES]\n"
           "       skyshot --help\n"
           "\n"
           "Draws the sky of <game folder> (mounted as the game mounts it) once off\n"
           "screen and saves it as a PNG: the weather NAME of sky/weather.txt (clear),\n"
           "the sun DEGREES from the zenith (60; -180 to 180: above 90 it is below the\n"
           "horizon, negative on the other side), a level view from height H (100) toward\n"
           "heading DEGREES (0 looks along -x, 90 along +z), WxH pixels (128x96).\n"
           "\n"
           "examples:\n"
           "  skyshot build/game --out /tmp/sky.png\n"
           "  skyshot build/game --out /tmp/dusk.png --weather broken1 --sun 95 --height 2750\n";
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        printUsage(out);
        return 0;
    }
    COptions o;
    bool ok = !args.empty() && !args[0].empty() && args[0][0] != '-';
    if (ok)
        o.folder = args[0];
    for (std::size_t i = 1; ok && i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            err << "skyshot: " << args[i] << " needs a value\n";
            ok = false;
            break;
        }
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        bool good = true;
        if (key == "--out")
            o.out = value;
        else if (key == "--weather")
            o.weather = value;
        else if (key == "--sun")
            good = parseFloat(value, o.sunDegrees) && o.sunDegrees >= -180.0f && o.sunDegrees <= 180.0f;
        else if (key == "--size")
            good = parseSize(value, o.width, o.height);
        else if (key == "--height")
            good = parseFloat(value, o.eyeHeight);
        else if (key == "--heading")
            good = parseFloat(value, o.headingDegrees);
        else {
            err << "skyshot: unknown option " << key << "\n";
            ok = false;
            break;
        }
        if (!good) {
            err << "skyshot: bad value for " << key << ": \"" << value << "\"\n";
            ok = false;
        }
    }
    if (ok && o.out.empty()) {
        err << "skyshot: --out FILE.png is required\n";
        ok = false;
    }
    if (!ok) {
        printUsage(err);
        return 2;
    }
    if (!viewer::mountGameFolder(o.folder)) {
        err << "skyshot: \"" << o.folder << "\" has no Media, data####.bpk or Storage to mount\n";
        return 2;
    }
    int code = 0;
    {
        viewer::CViewerDevice view;
        try {
            Brak::registerRenderSceneTypes();
            Brak::installMaterialTables();
            view.open("skyshot", o.width, o.height, true);
            draw(o, view);
            tool::throwIfInterrupted();
            view.saveShot(o.out);
        } catch (const tool::CUsageError& e) {
            tool::sayError(err, std::string("skyshot: ") + e.what());
            printUsage(err);
            code = 2;
        } catch (...) {
            tool::sayError(err, "skyshot: " + platform::printableText(tool::describe(std::current_exception(), o.folder)));
            code = 1;
        }
    }
    viewer::unmountAll();
    return code;
}

} // namespace skyshot
