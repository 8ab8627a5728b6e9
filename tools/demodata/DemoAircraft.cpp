#include "tools/demodata/DemoAircraft.h"
#include "tools/demodata/DemoScenes.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/scene/Light.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/SkinnedModel.h"
#include "engine/render/sound/MappedSoundData.h"
#include "engine/render/sound/Sound3D.h"
#include "tests/core/scenefile/ModelBlockBytes.h"
#include "tests/render/model/SkinBlockBytes.h"
#include "tools/common/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;
using Q = CQuaternion<float>;

constexpr float kPi = 3.14159265f;
// Model units per unit of the box list below: a wingspan of about 20, to
// match the particle effects, which are made for the game's world.
constexpr float kScale = 4.0f;
// The propeller hub, in the aircraft's frame (nose towards +z).
constexpr float kHubZ = 1.95f * kScale;
// Turns of the propeller in the scene's four seconds.
constexpr int kPropellerTurns = 5;

CMatrix translation(float x, float y, float z)
{
    CMatrix m = CMatrix::identity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// One second of a mono 16-bit engine drone at 22050 Hz: a 90 Hz tone with
// its harmonics, a whole number of cycles so that it loops without a click.
std::string engineSound()
{
    constexpr std::uint32_t rate = 22050;
    std::vector<std::int16_t> samples;
    samples.reserve(rate);
    for (std::uint32_t i = 0; i < rate; ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin(2 * 3.14159265358979 * 90.0 * h * t) / h;
        samples.push_back(std::int16_t(std::lround(v * 6000.0)));
    }
    return tool::monoWave16(rate, samples);
}

// A 32 x 32 uncompressed 32-bit TGA: a white glow fading to transparent.
std::string flarePicture()
{
    constexpr int size = 32;
    return tgaImage(size, size, [](int x, int y) {
        const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
        const float r = std::sqrt(dx * dx + dy * dy);
        const float a = r >= 1 ? 0.0f : (1 - r) * (1 - r);
        const auto level = std::uint32_t(std::lround(255 * a));
        return level << 24 | level << 16 | level << 8 | level;
    });
}

// A box from lo to hi as 6 quads of lit vertices (position, normal, white,
// no texture pair use), every face in subset attribute.
void addBox(modelbytes::CGeometry& g, V3 lo, V3 hi, std::uint32_t attribute)
{
    struct Face {
        V3 normal;
        V3 corners[4];
    };
    const Face faces[6] = {
        {{0, 0, -1}, {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}}},
        {{0, 0, 1}, {{hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}}},
        {{-1, 0, 0}, {{lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}}},
        {{1, 0, 0}, {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}},
        {{0, 1, 0}, {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}}},
        {{0, -1, 0}, {{lo.x, lo.y, hi.z}, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}}},
    };
    for (const Face& f : faces) {
        const auto base = std::uint16_t(g.vertices.size() / g.floatsPerVertex);
        for (const V3& c : f.corners)
            g.vertices.insert(g.vertices.end(),
                {c.x, c.y, c.z, f.normal.x, f.normal.y, f.normal.z, modelbytes::colour(0xFFFFFFFFu), 0, 0});
        for (std::uint16_t i : {0, 1, 2, 0, 2, 3})
            g.indices.push_back(std::uint16_t(base + i));
        g.attributes.insert(g.attributes.end(), {attribute, attribute});
    }
}

} // namespace

CRefPtr<JModelGroupData> boxModel(const std::vector<CBox>& boxes, std::uint32_t subsets)
{
    modelbytes::CBlock block;
    block.parts.resize(1);
    modelbytes::CGeometry& g = block.parts[0];
    g.fvf = modelbytes::kFvfLit;
    g.floatsPerVertex = 9;
    for (const CBox& box : boxes)
        addBox(g, box.lo * kScale, box.hi * kScale, box.subset);
    block.subsets.resize(subsets);
    for (std::uint32_t i = 0; i < subsets; ++i)
        block.subsets[i].material = i;
    CRefPtr<JMemoryStreamBlock> bytes(new JMemoryStreamBlock());
    const std::string data = modelbytes::buildBlock(block);
    bytes->write(data.data(), static_cast<std::streamsize>(data.size()));
    return CRefPtr<JModelGroupData>(new JModelGroupData(bytes.get()));
}

CRefPtr<JMaterial2> paint(JMaterial2::EffectValue* effect, float r, float g, float b)
{
    CRefPtr<JMaterial2> material(new JMaterial2(effect));
    D3DMATERIAL9 lighting{};
    lighting.Diffuse = {r, g, b, 1};
    lighting.Ambient = {r, g, b, 1};
    lighting.Specular = {0.3f, 0.3f, 0.3f, 1};
    lighting.Power = 20;
    material->setGouraudLighting(lighting);
    return material;
}

namespace {

// The propeller's turns about the z axis over alpha 0..1, a key every
// quarter turn.
CRefPtr<JPath<Q>> propellerTurns()
{
    CRefPtr<JPath<Q>> path(new JPath<Q>());
    constexpr int keys = 4 * kPropellerTurns;
    for (int i = 0; i <= keys; ++i) {
        const float half = 0.25f * kPi * static_cast<float>(i);
        path->changeKeys().push_back({static_cast<float>(i) / keys, Q(0, 0, std::sin(half), std::cos(half))});
    }
    return path;
}

// One turn about the vertical axis over alpha 0..1, a key every quarter.
CRefPtr<JPath<Q>> circuit()
{
    CRefPtr<JPath<Q>> path(new JPath<Q>());
    for (int i = 0; i <= 4; ++i) {
        const float half = 0.25f * kPi * static_cast<float>(i);
        path->changeKeys().push_back({0.25f * static_cast<float>(i), Q(0, std::sin(half), 0, std::cos(half))});
    }
    return path;
}

// The banner: a sheet in the x = 0 plane from z = kBannerFront back over
// kBannerBones bones two units apart, its columns one unit apart, each
// weighted between the bones on either side (the last ones on the last
// bone).
constexpr float kBannerFront = -6.0f;
constexpr float kBannerLow = 4.2f;
constexpr float kBannerHigh = 6.6f;
constexpr std::uint32_t kBannerColour = 0xFFF0C818u;
constexpr int kBannerBones = 4;
constexpr int kBannerColumns = 9;

CRefPtr<JSkinnedMesh> bannerMesh()
{
    skinbytes::CSkin skin;
    skin.fvf = skinbytes::kFvfColoured;
    skin.floatsPerVertex = 7;
    for (int column = 0; column < kBannerColumns; ++column) {
        const float z = kBannerFront - float(column);
        std::uint16_t corners[2];
        for (int row = 0; row < 2; ++row) {
            corners[row] = std::uint16_t(skin.vertices.size() / 7);
            skin.vertices.insert(skin.vertices.end(),
                {0, row ? kBannerHigh : kBannerLow, z, 1, 0, 0, modelbytes::colour(kBannerColour)});
        }
        const int bone = std::min(column / 2, kBannerBones - 1);
        const float w = bone + 1 < kBannerBones ? 0.5f * float(column - 2 * bone) : 0.0f;
        for (std::uint16_t v : corners) {
            skin.influence(std::uint32_t(bone), v, 1 - w);
            if (w > 0)
                skin.influence(std::uint32_t(bone + 1), v, w);
        }
    }
    for (int q = 0; q + 1 < kBannerColumns; ++q) {
        const auto v = std::uint16_t(2 * q);
        skin.addFace(v, std::uint16_t(v + 1), std::uint16_t(v + 3));
        skin.addFace(v, std::uint16_t(v + 3), std::uint16_t(v + 2));
    }
    for (int b = 0; b < kBannerBones; ++b)
        skin.bones[std::size_t(b)].bind = skinbytes::translationMatrix(0, 0, kBannerFront - 2.0f * float(b));
    CRefPtr<JMemoryStreamBlock> bytes(new JMemoryStreamBlock());
    const std::string data = skinbytes::buildSkin(skin);
    bytes->write(data.data(), static_cast<std::streamsize>(data.size()));
    return CRefPtr<JSkinnedMesh>(new JSkinnedMesh(bytes.get()));
}

// A wave about the vertical axis: four swings of amplitude radians in the
// alpha's span, phase turns late, a key every 1/64.
CRefPtr<JPath<Q>> wave(float amplitude, float phase)
{
    CRefPtr<JPath<Q>> path(new JPath<Q>());
    for (int i = 0; i <= 64; ++i) {
        const float t = static_cast<float>(i) / 64.0f;
        const float half = 0.5f * amplitude * std::sin(2 * kPi * (4 * t - phase));
        path->changeKeys().push_back({t, Q(0, std::sin(half), 0, std::cos(half))});
    }
    return path;
}

CRefPtr<JMemoryStreamBlock> placeholder() { return CRefPtr<JMemoryStreamBlock>(new JMemoryStreamBlock()); }

} // namespace

void writeAircraftFiles(const std::filesystem::path& media)
{
    writeFileAtomically(media / "Sounds" / "propeller.wav", engineSound());
    writeFileAtomically(media / "textures" / "flare.tga", flarePicture());
}

CRefPtr<JScene> buildAircraftScene(std::vector<CSceneExternal>& externals)
{
    // The outside objects stand for their files: the file only needs their
    // names.
    CRefPtr<JMappedShader> effect(new JMappedShader(placeholder().get(), ""));
    CRefPtr<JMappedSoundData> sound(new JMappedSoundData(placeholder().get()));
    CRefPtr<JMappedImage> flare(new JMappedImage(placeholder().get()));
    CRefPtr<JMappedImage> trail(new JMappedImage(placeholder().get()));
    externals.push_back({effect.get(), "/Shaders/default.fx"});
    externals.push_back({sound.get(), "/Sounds/propeller.wav"});
    externals.push_back({flare.get(), "/textures/flare.tga"});
    externals.push_back({trail.get(), "/fx/SMOKETRAIL.TGA"});

    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JAlpha> alpha(new JAlpha(-1, 4000, 0));
    scene->alpha = alpha;

    CRefPtr<JGroup> world(new JGroup(CMatrix::identity()));
    world->setName("World");
    scene->addChild(world.get());

    // A low sun ahead of the usual view (from the front left): the
    // aircraft against the light, the flare in the picture.
    CRefPtr<JDirectionalLight> sun(new JDirectionalLight(V3(0.5f, 0.5f, 0.55f), V3(1, 0.95f, 0.85f), V3(1, 1, 1)));
    sun->setName("Sun");
    CMatrix sunFrame = CMatrix::identity();
    // The light shines along its frame's z axis.
    const V3 z = V3(-0.416f, -0.122f, 0.901f).getNormalized();
    const V3 x = V3(0, 1, 0).cross(z).getNormalized();
    const V3 y = z.cross(x);
    sunFrame._11 = x.x, sunFrame._12 = x.y, sunFrame._13 = x.z;
    sunFrame._21 = y.x, sunFrame._22 = y.y, sunFrame._23 = y.z;
    sunFrame._31 = z.x, sunFrame._32 = z.y, sunFrame._33 = z.z;
    sun->setTransform(sunFrame);
    sun->addLitNode(*world);
    world->addChild(sun.get());

    CRefPtr<JGroup> aircraft(new JGroup(CMatrix::identity()));
    aircraft->setName("Aircraft");
    world->addChild(aircraft.get());

    const std::vector<CBox> parts{
        {{-0.3f, -0.3f, -2.0f}, {0.3f, 0.3f, 1.8f}, 0},     // fuselage
        {{-0.25f, 0.3f, 0.2f}, {0.25f, 0.5f, 0.9f}, 0},     // canopy
        {{-2.6f, -0.06f, -0.1f}, {2.6f, 0.06f, 0.8f}, 1},   // wings
        {{-1.0f, -0.04f, -2.0f}, {1.0f, 0.04f, -1.55f}, 1}, // tailplane
        {{-0.04f, 0.3f, -2.0f}, {0.04f, 1.0f, -1.5f}, 1},   // fin
        {{-0.1f, -0.1f, 1.8f}, {0.1f, 0.1f, 1.95f}, 2},     // hub
    };
    CRefPtr<JModelGroup> body(new JModelGroup(boxModel(parts, 3).get()));
    body->setName("Body");
    body->changeMaterials() = {paint(effect.get(), 0.75f, 0.78f, 0.8f), paint(effect.get(), 0.8f, 0.15f, 0.1f),
        paint(effect.get(), 0.2f, 0.2f, 0.2f)};
    aircraft->addChild(body.get());

    // The propeller: two blades turning about the hub.
    CRefPtr<JPRSTransform> spin(new JPRSTransform());
    spin->setPosition(V3(0, 0, kHubZ));
    spin->connectRotation(
        CRefPtr<JPathInterpolator<Q>>(new JPathInterpolator<Q>(alpha.get(), propellerTurns().get())).get());
    CRefPtr<JGroup> propeller(new JGroup(spin.get()));
    propeller->setName("Propeller");
    aircraft->addChild(propeller.get());
    CRefPtr<JModelGroup> blades(
        new JModelGroup(boxModel({{{-0.09f, -1.0f, 0.0f}, {0.09f, 1.0f, 0.05f}, 0}}, 1).get()));
    blades->setName("Blades");
    blades->changeMaterials() = {paint(effect.get(), 0.15f, 0.12f, 0.1f)};
    propeller->addChild(blades.get());

    // The banner on the fin: a chain of bones, the first fixed at the fin
    // top, each further one swinging a little later and further.
    std::vector<CRefPtr<JNode>> bones;
    JGroup* holder = aircraft.get();
    for (int b = 0; b < kBannerBones; ++b) {
        CRefPtr<JPRSTransform> swing(new JPRSTransform());
        swing->setPosition(V3(0, 0, b == 0 ? kBannerFront : -2.0f));
        if (b > 0)
            swing->connectRotation(CRefPtr<JPathInterpolator<Q>>(
                new JPathInterpolator<Q>(alpha.get(), wave(0.35f, 0.15f * float(b)).get())).get());
        CRefPtr<JGroup> bone(new JGroup(swing.get()));
        bone->setName("Banner bone " + std::to_string(b));
        holder->addChild(bone.get());
        holder = bone.get();
        bones.push_back(bone);
    }
    CRefPtr<JSkinnedModel> banner(new JSkinnedModel());
    banner->setName("Banner");
    CRefPtr<JMaterial2> cloth = paint(effect.get(), 0.95f, 0.8f, 0.1f);
    cloth->setModeWord(JMaterial2::CullMode, D3DCULL_NONE);
    banner->changeMaterials() = {cloth};
    banner->changeBones() = bones;
    banner->setMesh(bannerMesh().get());
    aircraft->addChild(banner.get());

    CRefPtr<JSound3D> engine(new JSound3D(sound.get(), true));
    engine->setName("Engine sound");
    engine->setTransform(translation(0, 0, kHubZ));
    engine->setVolume(1.0f);
    engine->setMinDistance(5.0f * kScale);
    aircraft->addChild(engine.get());

    // Emitters: a fire on the left wing, its smoke rising above it.
    CRefPtr<JNode> fire(new JNode(translation(-1.9f * kScale, 0.1f * kScale, 0.35f * kScale)));
    fire->setName(kFireEffect);
    aircraft->addChild(fire.get());
    CRefPtr<JNode> smoke(new JNode(translation(-1.9f * kScale, 1.2f * kScale, 0.35f * kScale)));
    smoke->setName(kSmokeEffect);
    aircraft->addChild(smoke.get());

    // The smoke trail's source: once round the aircraft in the alpha's four
    // seconds, above the wings.
    CRefPtr<JPRSTransform> round(new JPRSTransform());
    round->connectRotation(CRefPtr<JPathInterpolator<Q>>(new JPathInterpolator<Q>(alpha.get(), circuit().get())).get());
    CRefPtr<JGroup> circling(new JGroup(round.get()));
    circling->setName("Circuit");
    world->addChild(circling.get());
    CRefPtr<JNode> trailSource(new JNode(translation(0, 1.0f * kScale, 3.2f * kScale)));
    trailSource->setName(kTrailSource);
    circling->addChild(trailSource.get());

    scene->namedNodes["Sun"] = sun;
    scene->namedNodes["Aircraft"] = aircraft;
    scene->namedNodes["Propeller"] = propeller;
    scene->namedNodes["Engine sound"] = engine;
    scene->namedNodes[kFireEffect] = fire;
    scene->namedNodes[kSmokeEffect] = smoke;
    scene->namedNodes[kTrailSource] = trailSource;
    scene->namedNodes["Banner"] = banner;
    scene->namedTextureMaps["Flare"] = CRefPtr<JNodeComponent>(new JModelTextureMap(flare.get()));
    scene->namedTextureMaps[kTrailSource] = CRefPtr<JNodeComponent>(new JModelTextureMap(trail.get()));
    return scene;
}

} // namespace demodata
