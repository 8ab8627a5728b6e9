#include "tools/demodata/AircraftModels.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

#include <cmath>
#include <stdexcept>

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;
using Q = CQuaternion<float>;

// Model units per unit of the boxes below.
constexpr float kScale = 4.0f;
// The propeller disc's opacity: the view shows through it.
constexpr float kDiscOpacity = 0.3f;

CMatrix translation(float x, float y, float z)
{
    return CMatrix::createTranslation(V3(x * kScale, y * kScale, z * kScale));
}

struct CBuilder {
    CRefPtr<JScene> scene{new JScene()};
    CRefPtr<JMappedShader> effect;
    // The translucent surfaces' effect, named when the first one is made.
    CRefPtr<JMappedShader> discEffect;
    std::vector<CSceneExternal>& externals;

    explicit CBuilder(std::vector<CSceneExternal>& externals) : externals(externals)
    {
        CRefPtr<JMemoryStreamBlock> empty(new JMemoryStreamBlock());
        effect = new JMappedShader(empty.get(), "");
        externals.push_back({effect.get(), "/Shaders/default.fx"});
    }

    // A named group at (x, y, z) under parent.
    JGroup* group(JGroup& parent, const std::string& name, float x = 0, float y = 0, float z = 0)
    {
        CRefPtr<JGroup> node(new JGroup(translation(x, y, z)));
        node->setName(name);
        parent.addChild(node.get());
        scene->namedNodes[name] = node;
        return node.get();
    }
    // A named model of boxes (in its own frame) at (x, y, z) under parent,
    // each subset in one colour.
    JModelGroup* boxes(JGroup& parent, const std::string& name, const std::vector<CBox>& list,
                       const std::vector<V3>& colours, float x = 0, float y = 0, float z = 0)
    {
        CRefPtr<JModelGroup> model(new JModelGroup(boxModel(list, std::uint32_t(colours.size()), kScale).get()));
        model->setName(name);
        model->setTransform(translation(x, y, z));
        for (const V3& c : colours)
            model->changeMaterials().push_back(paint(effect.get(), c.x, c.y, c.z));
        parent.addChild(model.get());
        scene->namedNodes[name] = model;
        return model.get();
    }
    JModelGroup* box(JGroup& parent, const std::string& name, const V3& lo, const V3& hi, const V3& colour,
                     float x = 0, float y = 0, float z = 0)
    {
        return boxes(parent, name, {{lo, hi, 0}}, {colour}, x, y, z);
    }
    // A named translucent grey disc of radius facing +z at z, seen from both
    // sides: the blur of the turning blades. Its effect blends it even where
    // the pass draws ordered faces with blending off, as the terrain's does.
    JModelGroup* disc(JGroup& parent, const std::string& name, float radius, float z)
    {
        CRefPtr<JModelGroup> model(new JModelGroup(modelData(discBlock(radius * kScale, z * kScale)).get()));
        model->setName(name);
        // With a child the group sorts its blended faces itself when the
        // context does not.
        CRefPtr<JNode> child(new JNode());
        model->addChild(child.get());
        model->attachChild(*child);
        if (!discEffect) {
            CRefPtr<JMemoryStreamBlock> empty(new JMemoryStreamBlock());
            discEffect = new JMappedShader(empty.get(), "");
            externals.push_back({discEffect.get(), "/Shaders/disc.fx"});
        }
        CRefPtr<JMaterial2> material(new JMaterial2(discEffect.get()));
        D3DMATERIAL9 lighting{};
        lighting.Diffuse = {0.4f, 0.4f, 0.4f, kDiscOpacity};
        lighting.Ambient = {0.4f, 0.4f, 0.4f, 1};
        material->setGouraudLighting(lighting);
        material->setModeWord(JMaterial2::BlendMode, 1);
        material->setModeWord(JMaterial2::CullMode, 1);
        model->changeMaterials().push_back(material);
        parent.addChild(model.get());
        scene->namedNodes[name] = model;
        return model.get();
    }
    // A box that rounds strike: its model has a collision tree.
    JModelGroup* solidBox(JGroup& parent, const std::string& name, const V3& lo, const V3& hi, const V3& colour)
    {
        CRefPtr<JModelGroup> model(new JModelGroup(modelData(solidBoxBlock(lo * kScale, hi * kScale)).get()));
        model->setName(name);
        model->changeMaterials().push_back(paint(effect.get(), colour.x, colour.y, colour.z));
        parent.addChild(model.get());
        scene->namedNodes[name] = model;
        return model.get();
    }
};

const V3 kMetal{0.62f, 0.66f, 0.6f};
const V3 kDark{0.18f, 0.18f, 0.18f};
const V3 kRed{0.8f, 0.15f, 0.1f};
const V3 kGlass{0.5f, 0.7f, 0.85f};

// A gear leg swinging up by a quarter turn about x over the alpha's
// second: the path's start is gear down.
void gearLeg(CBuilder& b, JGroup& parent, const std::string& name, float x, float z, JAlpha* alpha, int wheel)
{
    CRefPtr<JPath<Q>> path(new JPath<Q>());
    const float half = 0.25f * 3.14159265f;
    path->changeKeys().push_back({0.0f, Q(0, 0, 0, 1)});
    path->changeKeys().push_back({1.0f, Q(-std::sin(half), 0, 0, std::cos(half))});
    CRefPtr<JPRSTransform> swing(new JPRSTransform());
    swing->setPosition(V3(x * kScale, -0.25f * kScale, z * kScale));
    swing->connectRotation(CRefPtr<JPathInterpolator<Q>>(new JPathInterpolator<Q>(alpha, path.get())).get());
    CRefPtr<JGroup> leg(new JGroup(swing.get()));
    leg->setName(name);
    parent.addChild(leg.get());
    b.scene->namedNodes[name] = leg;
    b.box(*leg, name + " strut", {-0.03f, -0.45f, -0.03f}, {0.03f, 0.0f, 0.03f}, kDark);
    if (wheel > 0)
        b.box(*leg, "wh" + std::to_string(wheel), {-0.05f, -0.12f, -0.12f}, {0.05f, 0.12f, 0.12f}, kDark, 0, -0.5f,
              0);
}

CRefPtr<JScene> aircraft(const std::string& type, std::vector<CSceneExternal>& externals)
{
    const bool bomber = type == "demo_bomber";
    const bool jet = type == "demo_jet";
    const float span = bomber ? 4.0f : 2.6f;
    const V3 paintColour = type == "demo_enemy" ? V3(0.45f, 0.48f, 0.35f) : bomber ? V3(0.5f, 0.52f, 0.58f) : kMetal;
    CBuilder b(externals);
    JScene& scene = *b.scene;

    JGroup* high = b.group(scene, "high");
    // Fuselage, wing and tailplane are solid to rounds.
    b.solidBox(*high, "Fuselage1", {-0.3f, -0.3f, -2.0f}, {0.3f, 0.3f, 1.8f}, paintColour);
    b.box(*high, "Pilot", {-0.2f, 0.3f, 0.2f}, {0.2f, 0.5f, 0.8f}, kGlass);
    b.solidBox(*high, "Wing1", {-span, -0.06f, -0.1f}, {span, 0.06f, 0.8f}, paintColour);
    b.box(*high, "Aileron1", {-span, -0.04f, -0.35f}, {-span + 1.0f, 0.04f, -0.1f}, kRed);
    b.box(*high, "Aileron2", {span - 1.0f, -0.04f, -0.35f}, {span, 0.04f, -0.1f}, kRed);
    b.solidBox(*high, "Elevator1", {-1.0f, -0.04f, -2.2f}, {1.0f, 0.04f, -1.6f}, kRed);
    // The fin on the tail, the rudder hinged at its trailing edge: the
    // aircraft turns the rudder's own frame about y, so the model starts at
    // the hinge and reaches back from it.
    b.box(*high, "Fin", {-0.04f, 0.3f, -2.0f}, {0.04f, 1.0f, -1.5f}, paintColour);
    JGroup* hinge = b.group(*high, "RudderHinge", 0, 0, -2.0f);
    b.box(*hinge, "Rudder1", {-0.04f, 0.3f, -0.4f}, {0.04f, 1.0f, 0.0f}, kRed);

    // Propellers: blades, the disc shown while spinning, the spinner.
    const std::vector<float> engines = bomber ? std::vector<float>{-1.5f, 1.5f} : std::vector<float>{0.0f};
    if (!jet)
        for (std::size_t i = 0; i < engines.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            const float x = engines[i];
            const float z = bomber ? 1.0f : 1.85f;
            // The parts sit at the hub's origin: the aircraft resets their transforms.
            JGroup* hub = b.group(*high, "Hub" + n, x, 0, z);
            b.box(*hub, "Propeller" + n, {-0.08f, -0.9f, 0.0f}, {0.08f, 0.9f, 0.05f}, kDark);
            b.disc(*hub, "Propeller_" + n, 0.9f, 0.06f);
            b.box(*hub, "kolpak" + n, {-0.12f, -0.12f, 0.0f}, {0.12f, 0.12f, 0.2f}, kRed);
        }
    if (jet) {
        // Two exhaust flames of two materials each, under the tail.
        for (int i = 1; i <= 2; ++i)
            b.boxes(*high, "Fire" + std::to_string(i),
                    {{{-0.12f, -0.12f, -0.4f}, {0.12f, 0.12f, 0.0f}, 0}, {{-0.06f, -0.06f, -0.7f}, {0.06f, 0.06f, -0.4f}, 1}},
                    {V3(1.0f, 0.55f, 0.1f), V3(1.0f, 0.9f, 0.5f)}, i == 1 ? -0.2f : 0.2f, -0.1f, -2.0f);
    }

    // Guns on the wings (the bomber one in the nose).
    if (bomber)
        b.box(*high, "Gun1", {-0.03f, -0.03f, 0.0f}, {0.03f, 0.03f, 0.5f}, kDark, 0, 0, 1.8f);
    else {
        b.box(*high, "Gun1", {-0.03f, -0.03f, 0.0f}, {0.03f, 0.03f, 0.5f}, kDark, -1.2f, 0, 0.8f);
        b.box(*high, "Gun2", {-0.03f, -0.03f, 0.0f}, {0.03f, 0.03f, 0.5f}, kDark, 1.2f, 0, 0.8f);
    }

    // The undercarriage: two main legs and a tail leg, run by one alpha.
    CRefPtr<JAlpha> gear(new JAlpha(1, 1000, 0));
    gearLeg(b, *high, "Shassi1", -1.0f, 0.6f, gear.get(), 1);
    gearLeg(b, *high, "Shassi2", 1.0f, 0.6f, gear.get(), 2);
    gearLeg(b, *high, "Shassi3", 0.0f, -1.8f, gear.get(), 0);

    // The distant model, hidden until the level of detail shows it.
    b.boxes(scene, "low", {{{-0.3f, -0.3f, -2.0f}, {0.3f, 0.3f, 1.8f}, 0}, {{-span, -0.06f, -0.1f}, {span, 0.06f, 0.8f}, 0}},
            {paintColour})->setVisible(false);

    // Hardpoints under the wings.
    for (int i = 0; i < 4; ++i)
        b.group(scene, "Sight" + std::to_string(i + 1), (i - 1.5f) * span * 0.4f, -0.15f, 0.3f);
    // Gun tower mounts on the bomber's back and belly, at the gunner's eye
    // (the tower camera's place): the turret sits below it on the back and
    // above it on the belly, so that the gunner sees out.
    for (int i = 0; i < 2; ++i) {
        const float side = i == 0 ? 1.0f : -1.0f;
        JGroup* tower = b.group(scene, "tow_p" + std::to_string(i + 1), 0, 0.55f * side, i == 0 ? -0.5f : -1.2f);
        if (bomber)
            b.box(*tower, "Turret" + std::to_string(i + 1), {-0.22f, i == 0 ? -0.3f : 0.06f, -0.22f},
                  {0.22f, i == 0 ? -0.06f : 0.3f, 0.22f}, kGlass);
    }

    // Cameras: the chase point behind and above, turned down onto the
    // aircraft's origin; wing, tail and wide cockpit; the cockpit on its
    // mount (the aircraft folds camera 4's placement into the mount).
    const V3 cameraAt[4] = {{0, 1.5f, -6.0f}, {-span, 0.3f, 0.0f}, {0, 1.2f, -2.5f}, {0, 0.6f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        CRefPtr<JCamera> camera(new JCamera(0.8f, 0.5f, 40000.0f));
        camera->setName("Camera" + std::to_string(i));
        CMatrix place = translation(cameraAt[i].x, cameraAt[i].y, cameraAt[i].z);
        if (i == 0) {
            CMatrix down;
            D3DXMatrixRotationX(&down, std::atan2(cameraAt[0].y, -cameraAt[0].z));
            place = down * place;
        }
        camera->setTransform(place);
        scene.addChild(camera.get());
        scene.namedNodes[camera->getName()] = camera;
    }
    JGroup* mount = b.group(scene, "Camera mount", 0, 0.55f, 0.4f);
    CRefPtr<JCamera> cockpit(new JCamera(0.8f, 0.5f, 40000.0f));
    cockpit->setName("Camera4");
    cockpit->setTransform(CMatrix::identity());
    mount->addChild(cockpit.get());
    scene.namedNodes["Camera4"] = cockpit;

    // Collision points at the wing tips and the nose; trail emitters.
    b.group(scene, "c1", -span, 0, 0.3f);
    b.group(scene, "c2", span, 0, 0.3f);
    b.group(scene, "c3", 0, 0, 1.9f);
    b.group(scene, "smoke1", -1.0f, 0.1f, 0.2f);
    b.group(scene, "smoke2", 1.0f, 0.1f, 0.2f);
    b.group(scene, "invsmoke1", -span, 0, 0.0f);
    b.group(scene, "invsmoke2", span, 0, 0.0f);
    b.group(scene, "invsmoke3", 0, 0, -2.0f);
    return b.scene;
}

} // namespace

const std::vector<std::string>& demoAircraftTypes()
{
    static const std::vector<std::string> types{"demo_fighter", "demo_enemy", "demo_jet", "demo_bomber"};
    return types;
}

CRefPtr<JScene> buildAircraftModel(const std::string& type, std::vector<CSceneExternal>& externals)
{
    for (const std::string& known : demoAircraftTypes())
        if (known == type)
            return aircraft(type, externals);
    throw std::invalid_argument("no demo aircraft \"" + type + "\"");
}

CRefPtr<JScene> buildBulletFlash(std::vector<CSceneExternal>& externals)
{
    // A yellow star of three crossed boxes, a unit across.
    CBuilder b(externals);
    const V3 yellow{1.0f, 0.85f, 0.3f};
    b.boxes(*b.scene, "Flash",
            {{{-0.125f, -0.02f, -0.02f}, {0.125f, 0.02f, 0.02f}, 0},
             {{-0.02f, -0.125f, -0.02f}, {0.02f, 0.125f, 0.02f}, 0},
             {{-0.02f, -0.02f, -0.125f}, {0.02f, 0.02f, 0.125f}, 0}},
            {yellow});
    return b.scene;
}

} // namespace demodata
