/*
 * Builds, hands out and releases the one record of resources that a flight's effects share.
 * initGameEffects fills it from the image, scene and sound loaders: the flame scene first, whose
 * material gets an animated map, then the smoke maps, the table of particle materials, the hit
 * sounds and the effects object. Each slot is assigned as soon as its resource is made, so a throw
 * midway leaves a mixture of new and earlier entries. Until a preload has finished, and again
 * after a release, getGameEffects may give null.
 */
#include "game/objects/effects/SharedEffects.h"

#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/AlphaController.h"
#include "engine/render/material/ImageSequence.h"
#include "engine/render/model/ModelGroup.h"
#include "game/objects/sound/GameSound3D.h"

#include <array>
#include <stdexcept>
#include <string>

using namespace Brak;

namespace {

constexpr const char* kGunFlameScene = "Models/Fx/GunFlame.scn";
// D3DTSS_TCI_CAMERASPACENORMAL, and two transformed coordinates.
constexpr std::uint32_t kCameraSpaceNormal = 0x10000;
constexpr std::uint32_t kTwoCoordinates = 2;
constexpr std::uint32_t kLinear = 2;
constexpr std::uint32_t kPoint = 1;
// The flame's two frames over one 300 ms period.
constexpr std::int32_t kFlamePeriodMs = 300;

// The temporary returned by loadImage lives to the end of the full expression, so the image is
// still held while the map's constructor runs.
CRefPtr<JModelTextureMap> imageMap(const char* name)
{
    return CRefPtr<JModelTextureMap>(new JModelTextureMap(loadImage(name, nullptr).get()));
}

// u = 0.5 nz + 0.5 from the camera-space normal (nx, ny, nz, 1).
CMatrix normalFadeTransform()
{
    // Written for row vectors: the third row scales nz and the fourth adds the offset. So nz = 1
    // gives u = 1, nz = 0 gives 0.5 and nz = -1 gives 0, while v stays 0.
    return {0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 1};
}

struct CMaterialRecipe {
    // A pointer to member, so that the table can be constexpr and name a slot before the record
    // exists.
    CRefPtr<JMaterial2> CSharedEffects::*slot;
    const char* image;
    bool linearFilters;
    // Read only when linearFilters is set; the rows without it carry 0 as filler.
    std::uint32_t mipFilter;
    bool lit;
    std::uint32_t blend;
};

// The particle materials, in the order they are made.
constexpr std::array<CMaterialRecipe, 9> kMaterials{{
    {&CSharedEffects::flamePuffMaterial, "FX\\FLAMPUFF.TGA", true, kLinear, false, 1},
    {&CSharedEffects::blackPuffMaterial, "FX\\SMOKPUFFBLACK.TGA", true, kLinear, false, 1},
    {&CSharedEffects::whitePuffMaterial, "FX\\SMOKPUFFWHITE.TGA", true, kLinear, true, 1},
    {&CSharedEffects::torpedoWakeMaterial, "FX\\water.TGA", true, kLinear, true, 1},
    {&CSharedEffects::komMaterial, "FX\\kom.TGA", true, kPoint, true, 0},
    {&CSharedEffects::shockwaveMaterial, "FX\\shockwave.TGA", false, 0, false, 1},
    {&CSharedEffects::waterRingMaterial, "FX\\watercircle.TGA", false, 0, true, 1},
    {&CSharedEffects::waterSplashMaterial, "FX\\water.TGA", false, 0, true, 1},
    {&CSharedEffects::swirlMaterial, "FX\\swirl.tga", false, 0, true, 1},
}};

CRefPtr<JMaterial2> makeMaterial(const CMaterialRecipe& recipe)
{
    CRefPtr<JMaterial2> material(new JMaterial2());
    material->setModeWord(JMaterial2::BlendMode, recipe.blend);
    material->setModeWord(JMaterial2::CullMode, 1);
    CRefPtr<JModelTextureMap> map = imageMap(recipe.image);
    // Without the flag the map keeps the filters it was constructed with.
    if (recipe.linearFilters)
        map->setFilters(kLinear, kLinear, recipe.mipFilter);
    material->connectParameter("mainMap", map.get());
    if (recipe.lit)
        material->setLightingFactor(1.0f);
    return material;
}

// The first material of the scene's model group "Flame".
JMaterial2& flameMaterial(const JScene& scene)
{
    const std::string prefix = std::string("Gun flame scene \"") + kGunFlameScene + "\": ";
    CRefPtr<JModelGroup> flame;
    try {
        scene.find("Flame", flame);
    } catch (const JScene::exception& e) {
        // Rethrown with the scene's path in front, since the scene's own error need not say which
        // file was being searched.
        throw std::runtime_error(prefix + e.what());
    }
    // An empty list and a null first entry are both refused here, because the return below
    // dereferences the first entry.
    if (flame->getMaterials().empty() || !flame->getMaterials().front())
        throw std::runtime_error(prefix + "model group \"Flame\" has no material");
    return *flame->getMaterials().front();
}

} // namespace

CSharedEffects& getSharedEffects()
{
    // Made on the first call, with null pointers in each slot.
    static CSharedEffects effects;
    return effects;
}

JGameEffects* getGameEffects() { return getSharedEffects().effects.get(); }

void initGameEffects(int)
{
    CSharedEffects& shared = getSharedEffects();

    CRefPtr<JModelTextureMap> normalFade = imageMap("Textures/normFade.tga");
    normalFade->setCoordSource(kCameraSpaceNormal);
    normalFade->setCoordTransformFlags(kTwoCoordinates);
    normalFade->setTransform(normalFadeTransform());
    normalFade->setFilters(kLinear, kLinear, kLinear);

    // Stored in the record before flameMaterial runs: that returns a bare reference into the
    // scene, which must stay held while the maps are connected below.
    shared.gunFlameScene = loadScene(kGunFlameScene, nullptr);
    JMaterial2& flame = flameMaterial(*shared.gunFlameScene);
    std::array<CRefPtr<JModelTextureMap::TextureValue>, 2> frames;
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = loadImage("FX\\flame" + std::to_string(i) + ".tga", nullptr);
    CRefPtr<JAlpha> alpha(new JAlpha(-1, kFlamePeriodMs, 0));
    // Bare pointers for the sequence's constructor; the frames array keeps both images alive until
    // the function returns.
    JModelTextureMap::TextureValue* const frameValues[] = {frames[0].get(), frames[1].get()};
    CRefPtr<JImageSequence> sequence(new JImageSequence(alpha.get(), 2, frameValues));
    CRefPtr<JModelTextureMap> flameMap(new JModelTextureMap(sequence.get()));
    flameMap->setFilters(kLinear, kLinear, kLinear);
    flame.connectParameter("mainMap", flameMap.get());
    flame.connectParameter("detailMap", normalFade.get());

    shared.smokeTrailMap = imageMap("FX/SMOKETRAIL.TGA");
    shared.whitePuffMap = imageMap("FX/SMOKPUFFWHITE.TGA");
    // Each recipe names its own slot, and assigning to it drops the record's reference to the
    // material of an earlier preload.
    for (const CMaterialRecipe& recipe : kMaterials)
        shared.*recipe.slot = makeMaterial(recipe);

    // The table's own instances: the explosions' copies do not loop either.
    // A name the table lacks gives its silent default sound.
    for (const auto& [slot, name] : {std::pair{&CSharedEffects::airHitSound, "airHit"},
             std::pair{&CSharedEffects::waterHitSound, "waterHit"}, std::pair{&CSharedEffects::groundHitSound, "groundHit"}}) {
        JGameSound3D* sound = createGameSound(name, nullptr);
        if (sound) {
            sound->setLooping(false);
            sound->setVolume(1.0f);
        }
        // Stored even when null, so users of the slot have to check it.
        shared.*slot = sound;
    }

    // The new object is complete before the assignment destroys the one from an earlier preload.
    shared.effects = std::make_unique<JGameEffects>();

    // Named now, so that the flight makes them as it loads.
    loadImage(kGunTrailImage, nullptr);
    loadImage(kFlakTrailImage, nullptr);
}

void releaseSharedEffects()
{
    CSharedEffects& shared = getSharedEffects();
    // Clearing a slot gives up only the record's reference; a material held elsewhere lives on.
    shared.flamePuffMaterial = nullptr;
    shared.blackPuffMaterial = nullptr;
    shared.whitePuffMaterial = nullptr;
    shared.gunFlameScene = nullptr;
    shared.torpedoWakeMaterial = nullptr;
    shared.smokeTrailMap = nullptr;
    shared.whitePuffMap = nullptr;
    // Only the pointer is cleared, as the sound is not the record's to delete.
    shared.airHitSound = nullptr;
    shared.waterHitSound = nullptr;
    shared.groundHitSound = nullptr;
    shared.effects.reset();
}

void releaseAllSharedEffects()
{
    releaseSharedEffects();
    // Assigning an empty record drops the five materials that the call above leaves: kom,
    // shockwave, water ring, water splash and swirl.
    getSharedEffects() = CSharedEffects();
}
