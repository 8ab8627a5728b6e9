#include "tools/demodata/DemoScenes.h"

#include "engine/render/scenefile/RenderSceneWriter.h"
#include "tools/demodata/TerraTiles.h"
#include "tools/demodata/Airfield.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;
using Q = CQuaternion<float>;

CMatrix translation(float x, float y, float z)
{
    CMatrix m = CMatrix::identity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// One turn about the vertical axis in quarter-turn keys over alpha 0..1.
CRefPtr<JPath<Q>> turnPath()
{
    CRefPtr<JPath<Q>> path(new JPath<Q>());
    const float pi = 3.14159265f;
    for (int i = 0; i <= 4; ++i) {
        const float half = 0.25f * pi * static_cast<float>(i);
        path->changeKeys().push_back({0.25f * static_cast<float>(i), Q(0, std::sin(half), 0, std::cos(half))});
    }
    return path;
}

// A world group with a camera looking at a spinning marker, lit by the sun;
// the scene's alpha drives the spin (one turn in four seconds).
CRefPtr<JScene> buildDemo()
{
    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JAlpha> alpha(new JAlpha(-1, 4000, 0));
    scene->alpha = alpha;

    CRefPtr<JGroup> world(new JGroup(CMatrix::identity()));
    world->setName("World");
    scene->addChild(world.get());

    CRefPtr<JCamera> camera(new JCamera(0.7853982f, 0.5f, 1000.0f));
    camera->setName("Camera");
    camera->setTransform(translation(0, 2, -10));
    world->addChild(camera.get());

    CRefPtr<JDirectionalLight> sun(new JDirectionalLight(V3(0.2f, 0.2f, 0.25f), V3(1, 0.95f, 0.85f), V3(1, 1, 1)));
    sun->setName("Sun");
    sun->setTransform(translation(0, 10, 0));
    sun->addLitNode(*world);
    world->addChild(sun.get());

    CRefPtr<JPRSTransform> spin(new JPRSTransform());
    spin->connectRotation(CRefPtr<JPathInterpolator<Q>>(new JPathInterpolator<Q>(alpha.get(), turnPath().get())).get());
    CRefPtr<JGroup> spinner(new JGroup(spin.get()));
    spinner->setName("Spinner");
    world->addChild(spinner.get());

    CRefPtr<JNode> marker(new JNode(translation(1, 0, 0)));
    marker->setName("Marker");
    spinner->addChild(marker.get());

    scene->namedNodes["Camera"] = camera;
    scene->namedNodes["Sun"] = sun;
    scene->namedNodes["Spinner"] = spinner;
    scene->namedNodes["Marker"] = marker;
    return scene;
}

void writeAtomically(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = path.string() + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    std::error_code ec;
    if (out)
        std::filesystem::rename(temporary, path, ec);
    if (!out || ec) {
        std::filesystem::remove(temporary, ec);
        throw std::runtime_error("can't write \"" + path.string() + "\"");
    }
}

} // namespace

const std::vector<CDemoScene>& demoScenes()
{
    static const std::vector<CDemoScene> scenes{
        {"Scenes/demo.scn", buildDemo, {}},
        {"terra/tiles3D.scn", {}, buildTerraTiles},
        {"Scenes/airfield.scn", {}, buildAirfield},
    };
    return scenes;
}

void writeDemoScenes(const std::filesystem::path& media)
{
    registerRenderSceneWriter();
    for (const CDemoScene& demo : demoScenes()) {
        const std::filesystem::path path = media / demo.name;
        std::vector<CSceneExternal> externals;
        CRefPtr<JScene> scene = demo.buildWithExternals ? demo.buildWithExternals(externals) : demo.build();
        std::ostringstream bytes(std::ios::binary);
        saveSceneFile(*scene, bytes, externals, path.string());
        writeAtomically(path, bytes.str());
    }
}

} // namespace demodata
