// The effect preload on a test media folder: what it builds, the flame's
// timing, its failures, and what release and a second preload leave.
#include "EffectsFixture.h"

#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Clock.h"
#include "engine/render/material/ImageSequence.h"
#include "engine/render/sound/Sound3D.h"
#include "game/objects/sound/GameSound3D.h"
#include "support/WaveFiles.h"

#include <filesystem>

using namespace Brak;

namespace {

using Map = CRefPtr<JModelTextureMap>;
using Material = CRefPtr<JMaterial2>;

// Finds a material's texture map by its name. A missing key and a null entry both throw with the
// name in the message, so the test fails there and no null is dereferenced. The reference belongs
// to the material and is good only while that material keeps the map.
JModelTextureMap& mapOf(const JMaterial2& material, const char* name)
{
    const auto& maps = material.getTextureMaps();
    const auto it = maps.find(name);
    if (it == maps.end() || !it->second)
        throw std::runtime_error(std::string("no ") + name);
    return *it->second;
}

// Reads the flame's first material out of the loaded scene. It needs a successful initGameEffects
// first, because gunFlameScene is dereferenced unchecked. The local group pointer is gone on
// return, so the reference relies on the scene still holding the group. After a second preload it
// has to be fetched again.
JMaterial2& flameMaterial()
{
    CRefPtr<JModelGroup> flame;
    getSharedEffects().gunFlameScene->find("Flame", flame);
    return *flame->getMaterials().at(0);
}

struct CFilters {
    std::uint32_t mag, min, mip;
};

CFilters filtersOf(const JModelTextureMap& map) { return {map.getMagFilter(), map.getMinFilter(), map.getMipFilter()}; }

bool operator==(const CFilters& a, const CFilters& b) { return a.mag == b.mag && a.min == b.min && a.mip == b.mip; }

// The order is mag, min, mip. The two sets share the mip value 2 and differ in mag and min.
constexpr CFilters kDefaultFilters{3, 3, 2};
constexpr CFilters kLinear{2, 2, 2};

} // namespace

TEST_F(EffectsFixture, PreloadSetsEveryGlobalAndAnEmptyEffectsObject)
{
    // The fixture's reset in SetUp has dropped whatever an earlier test left, so this sees the
    // state before a preload.
    EXPECT_EQ(getGameEffects(), nullptr);
    initGameEffects(2);
    const CSharedEffects& s = getSharedEffects();
    // The resources have different types, so the loop compares them through their common base
    // JClass. The three hit sounds are not in this list; they depend on a sound table and have
    // their own test below.
    for (const JClass* held : std::initializer_list<const JClass*>{s.gunFlameScene.get(), s.smokeTrailMap.get(),
             s.whitePuffMap.get(), s.flamePuffMaterial.get(), s.blackPuffMaterial.get(), s.whitePuffMaterial.get(),
             s.torpedoWakeMaterial.get(), s.komMaterial.get(), s.shockwaveMaterial.get(), s.waterRingMaterial.get(),
             s.waterSplashMaterial.get(), s.swirlMaterial.get()})
        EXPECT_NE(held, nullptr);
    ASSERT_NE(getGameEffects(), nullptr);
    // The getter hands out the object that the shared set owns, not a second one.
    EXPECT_EQ(getGameEffects(), s.effects.get());
    EXPECT_EQ(getGameEffects()->maxFlashLights, 4);
    EXPECT_TRUE(getGameEffects()->flashLights.empty());
    EXPECT_TRUE(getGameEffects()->litNodes.empty());
    EXPECT_EQ(getGameEffects()->lastUpdateMs, 0u);
    // The smoke maps: their images, default filters.
    EXPECT_EQ(s.smokeTrailMap->getTextureSlot().get(), loadImage("FX/SMOKETRAIL.TGA", nullptr).get());
    // Comparing pointers is enough to identify the image: loading the same name again returns the
    // object already in the cache.
    EXPECT_EQ(s.whitePuffMap->getTextureSlot().get(), loadImage("FX/SMOKPUFFWHITE.TGA", nullptr).get());
    EXPECT_TRUE(filtersOf(*s.smokeTrailMap) == kDefaultFilters);
    EXPECT_TRUE(filtersOf(*s.whitePuffMap) == kDefaultFilters);
}

TEST_F(EffectsFixture, TheNineMaterialsHaveTheirImagesFiltersModesAndLighting)
{
    initGameEffects(2);
    const CSharedEffects& s = getSharedEffects();
    const struct {
        const JMaterial2* material;
        const char* image;
        CFilters filters;
        std::uint32_t blend;
        // True expects a lighting factor slot that holds the plain value 1 with nothing connected;
        // false expects a slot that is empty altogether.
        bool lit;
    } cases[] = {
        {s.flamePuffMaterial.get(), "FX/FLAMPUFF.TGA", kLinear, 1, false},
        {s.blackPuffMaterial.get(), "FX/SMOKPUFFBLACK.TGA", kLinear, 1, false},
        {s.whitePuffMaterial.get(), "FX/SMOKPUFFWHITE.TGA", kLinear, 1, true},
        {s.torpedoWakeMaterial.get(), "FX/water.TGA", kLinear, 1, true},
        {s.komMaterial.get(), "FX/kom.TGA", {2, 2, 1}, 0, true},
        {s.shockwaveMaterial.get(), "FX/shockwave.TGA", kDefaultFilters, 1, false},
        {s.waterRingMaterial.get(), "FX/watercircle.TGA", kDefaultFilters, 1, true},
        {s.waterSplashMaterial.get(), "FX/water.TGA", kDefaultFilters, 1, true},
        {s.swirlMaterial.get(), "FX/swirl.tga", kDefaultFilters, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        ASSERT_NE(c.material, nullptr);
        const JModelTextureMap& map = mapOf(*c.material, "mainMap");
        EXPECT_EQ(map.getTextureSlot().get(), loadImage(c.image, nullptr).get());
        EXPECT_TRUE(filtersOf(map) == c.filters);
        EXPECT_EQ(c.material->getModeWord(JMaterial2::BlendMode), c.blend);
        EXPECT_EQ(c.material->getModeWord(JMaterial2::CullMode), 1u);
        // One map in total, so "mainMap" is the only one and these materials have no detail map,
        // unlike the flame's.
        EXPECT_EQ(c.material->getTextureMaps().size(), 1u);
        if (c.lit) {
            EXPECT_FALSE(c.material->getLightingFactorSlot().isConnected());
            // The fallback 0 differs from the expected 1, so an empty slot can't pass as a lit
            // one.
            EXPECT_EQ(c.material->getLightingFactorSlot().getValueOr(0.0f), 1.0f);
        } else {
            EXPECT_TRUE(c.material->getLightingFactorSlot().isEmpty());
        }
        EXPECT_EQ(c.material->getEffect(), loadShader("Shaders/default.fx", nullptr).get());
    }
    // The water image gets a map of its own in each of its two materials.
    EXPECT_NE(&mapOf(*s.torpedoWakeMaterial, "mainMap"), &mapOf(*s.waterSplashMaterial, "mainMap"));
}

TEST_F(EffectsFixture, TheNormalFadeMapTurnsTheCameraSpaceNormalIntoU)
{
    initGameEffects(2);
    const JModelTextureMap& fade = mapOf(flameMaterial(), "detailMap");
    EXPECT_EQ(fade.getTextureSlot().get(), loadImage("Textures/normFade.tga", nullptr).get());
    EXPECT_EQ(fade.getCoordSource(), 0x10000u);
    EXPECT_EQ(fade.getCoordTransformFlags(), 2u);
    EXPECT_TRUE(filtersOf(fade) == kLinear);
    // Only the first column of the matrix feeds u. The four checks together fit u = 0.5 * nz +
    // 0.5: a normal with z of 1 gives 1, one with z of -1 gives 0, and one lying sideways gives
    // 0.5.
    const CMatrix m = fade.getTransform();
    // u of the row vector (nx, ny, nz, 1).
    auto u = [&m](float nx, float ny, float nz) { return nx * m._11 + ny * m._21 + nz * m._31 + m._41; };
    EXPECT_FLOAT_EQ(u(0, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(u(0, 0, -1), 0.0f);
    EXPECT_FLOAT_EQ(u(0, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(u(1, 1, 0), 0.5f) << "x and y do not move u";
}

TEST_F(EffectsFixture, TheFlameFlipsBetweenItsTwoFramesEvery150Ms)
{
    initGameEffects(2);
    const JModelTextureMap& flameMap = mapOf(flameMaterial(), "mainMap");
    EXPECT_TRUE(filtersOf(flameMap) == kLinear);
    auto* sequence = dynamic_cast<JImageSequence*>(flameMap.getTextureSlot().get());
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->getFrames().size(), 2u);
    EXPECT_EQ(sequence->getFrames()[0].get(), loadImage("FX/flame0.tga", nullptr).get());
    EXPECT_EQ(sequence->getFrames()[1].get(), loadImage("FX/flame1.tga", nullptr).get());
    auto* alpha = dynamic_cast<JAlpha*>(sequence->getAlphaSlot().get());
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->getLoopCount(), -1);
    // One pass of the alpha covers both frames, so each gets 300 / 2 = 150 ms. With a loop count
    // of -1 the passes repeat without end.
    EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 300);
    // The alpha starts at its first read.
    std::uint32_t at = 0;
    // Times are counted from the first read, so the row for 0 ms has to come first. At 149 ms the
    // alpha is 149/300, and times two frames that is 0.99, still frame 0; 150 ms gives exactly 1.
    // The row for 310 ms lies 10 ms into the second pass and is back at frame 0, and 460 ms lies
    // 160 ms into it.
    for (const auto& [ms, frame] : {std::pair{0u, 0u}, std::pair{149u, 0u}, std::pair{150u, 1u}, std::pair{299u, 1u},
             std::pair{310u, 0u}, std::pair{460u, 1u}}) {
        // The clock takes steps while the table holds absolute times, so each step is the
        // difference from the row before, such as 150 - 149 = 1 ms.
        advanceClock(ms - at);
        at = ms;
        EXPECT_EQ(JImageSequence::frameIndex(2, alpha->getValue()), frame) << ms << " ms";
    }
}

TEST_F(EffectsFixture, AMissingImageFailsNamingItAndKeepsWhatWasBuilt)
{
    // The rows follow the order in which the preload builds things. Each missing file stops it at
    // a later point, and the flags tell what was already stored by then: the fade image is needed
    // before the scene is kept, the second flame frame only after it, the white puff image after
    // the trail map, and the shockwave image after the kom material.
    const struct {
        const char* file;
        const char* named;
        bool sceneLoaded, trailMap, whitePuff, kom;
    } cases[] = {
        {"Textures/normFade.tga", "Textures/normFade.tga", false, false, false, false},
        {"FX/flame1.tga", "FX/flame1.tga", true, false, false, false},
        {"FX/SMOKPUFFWHITE.TGA", "FX/SMOKPUFFWHITE.TGA", true, true, false, false},
        {"FX/shockwave.TGA", "FX/shockwave.TGA", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // SetUp has already mounted a complete folder. Without this reset the file deleted below
        // could still come from there or from the caches.
        reset();
        testsupport::TempDir media;
        effectmedia::writeEffectMedia(media);
        std::filesystem::remove(media.path() / c.file);
        ASSERT_TRUE(mountResourceComponent(media.path().string().c_str()));
        // On success preloadError returns an empty string, in which neither search below finds
        // anything, so a preload that wrongly succeeds fails the test too.
        const std::string error = preloadError();
        EXPECT_NE(error.find("Can not open resource file"), std::string::npos) << error;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        const CSharedEffects& s = getSharedEffects();
        EXPECT_EQ(s.gunFlameScene != nullptr, c.sceneLoaded);
        EXPECT_EQ(s.smokeTrailMap != nullptr, c.trailMap);
        EXPECT_EQ(s.whitePuffMaterial != nullptr, c.whitePuff);
        EXPECT_EQ(s.komMaterial != nullptr, c.kom);
        // No row gets past the shockwave image, so this material and the effects object stay null
        // in all of them.
        EXPECT_EQ(s.shockwaveMaterial, nullptr);
        EXPECT_EQ(getGameEffects(), nullptr);
    }
}

TEST_F(EffectsFixture, ABrokenGunFlameSceneFailsWithItsReason)
{
    using effectmedia::FlameScene;
    const struct {
        FlameScene kind;
        const char* reason;
    } cases[] = {
        {FlameScene::NoFlame, "No such object - \"Flame\""},
        {FlameScene::FlameNotModelGroup, "Can't cast object \"Flame\" to \"Brak::JModelGroup\""},
        {FlameScene::NoMaterial, "model group \"Flame\" has no material"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        reset();
        testsupport::TempDir media;
        effectmedia::writeEffectMedia(media, c.kind);
        ASSERT_TRUE(mountResourceComponent(media.path().string().c_str()));
        // The whole message is compared: a prefix with the scene's path, then the reason for this
        // kind of broken scene.
        EXPECT_EQ(preloadError(), std::string("Gun flame scene \"Models/Fx/GunFlame.scn\": ") + c.reason);
        EXPECT_NE(getSharedEffects().gunFlameScene, nullptr) << "the scene stays loaded";
        // The preload stops at the flame, before it makes the first smoke map.
        EXPECT_EQ(getSharedEffects().smokeTrailMap, nullptr);
    }
}

TEST_F(EffectsFixture, ReleaseDropsTheFlightsResourcesAndKeepsTheOtherMaterials)
{
    initGameEffects(2);
    CSharedEffects& s = getSharedEffects();
    // These references keep the five materials alive through the release. A rebuilt material
    // therefore can't land on an old address and pass the pointer comparison below.
    const std::vector<Material> kept{
        s.komMaterial, s.shockwaveMaterial, s.waterRingMaterial, s.waterSplashMaterial, s.swirlMaterial};
    releaseSharedEffects();
    EXPECT_EQ(s.gunFlameScene, nullptr);
    EXPECT_EQ(s.smokeTrailMap, nullptr);
    EXPECT_EQ(s.whitePuffMap, nullptr);
    EXPECT_EQ(s.flamePuffMaterial, nullptr);
    EXPECT_EQ(s.blackPuffMaterial, nullptr);
    EXPECT_EQ(s.whitePuffMaterial, nullptr);
    EXPECT_EQ(s.torpedoWakeMaterial, nullptr);
    EXPECT_EQ(s.airHitSound, nullptr);
    EXPECT_EQ(s.waterHitSound, nullptr);
    EXPECT_EQ(s.groundHitSound, nullptr);
    EXPECT_EQ(getGameEffects(), nullptr);
    EXPECT_EQ(std::vector<Material>({s.komMaterial, s.shockwaveMaterial, s.waterRingMaterial, s.waterSplashMaterial,
                  s.swirlMaterial}),
        kept);
    // This is the call that also clears the five materials releaseSharedEffects leaves in place.
    releaseAllSharedEffects();
    EXPECT_EQ(s.komMaterial, nullptr);
    EXPECT_EQ(s.swirlMaterial, nullptr);
}

TEST_F(EffectsFixture, ASecondPreloadReplacesEveryGlobalAndDropsTheFirstSet)
{
    // Both ways round: after a release, and straight over a live set.
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "after release" : "without release");
        initGameEffects(2);
        CSharedEffects& s = getSharedEffects();
        // Holding the first set has two uses: no new object can reuse an old address, and the
        // reference counts can be read afterwards. The scene itself is not compared; its flame's
        // two maps are.
        const std::vector<CRefPtr<JClass>> first{s.smokeTrailMap, s.whitePuffMap, s.flamePuffMaterial,
            s.blackPuffMaterial, s.whitePuffMaterial, s.torpedoWakeMaterial, s.komMaterial, s.shockwaveMaterial,
            s.waterRingMaterial, s.waterSplashMaterial, s.swirlMaterial, Map(&mapOf(flameMaterial(), "mainMap")),
            Map(&mapOf(flameMaterial(), "detailMap"))};
        // A bare pointer that keeps nothing alive. After a release the new object may get the same
        // address, so the two are compared only in the round without one.
        const JGameEffects* firstEffects = getGameEffects();
        if (released)
            releaseSharedEffects();
        initGameEffects(2);
        const std::vector<CRefPtr<JClass>> second{s.smokeTrailMap, s.whitePuffMap, s.flamePuffMaterial,
            s.blackPuffMaterial, s.whitePuffMaterial, s.torpedoWakeMaterial, s.komMaterial, s.shockwaveMaterial,
            s.waterRingMaterial, s.waterSplashMaterial, s.swirlMaterial, Map(&mapOf(flameMaterial(), "mainMap")),
            Map(&mapOf(flameMaterial(), "detailMap"))};
        ASSERT_NE(getGameEffects(), nullptr);
        if (!released) {
            EXPECT_NE(getGameEffects(), firstEffects);
        }
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_NE(first[i], second[i]) << i;
            // A count of 1 shows that neither the globals nor the flame's material still refer to
            // the old object. In the released round this matters for the five materials the
            // release keeps, as only the second preload can drop them.
            EXPECT_EQ(first[i]->getRefCount(), 1u) << "only the test holds " << i;
        }
        releaseAllSharedEffects();
    }
}

TEST_F(EffectsFixture, TheHitSoundsAreTheTablesOwnSetNotToLoopAtFullOwnVolume)
{
    dir.write("sounds/sounds.txt", "{ defaultDir \"sounds\" }\n"
                                   "1 airHit { fname \"hit_air.wav\" min 60 }\n"
                                   "2 groundHit { fname \"hit_ground.wav\" min 60 }\n");
    for (const char* wave : {"sounds/hit_air.wav", "sounds/hit_ground.wav"})
        dir.write(wave, testsupport::toneWave(1, 16, 22050, 441, 2205));
    // The table has to be loaded before the preload, which looks its hit sounds up there by name.
    loadSoundTable();
    JGameSound3D* air = createGameSound("airHit", nullptr);
    ASSERT_NE(air, nullptr);
    ASSERT_NE(air->getSoundNode(), nullptr);
    // Looping and a volume of 0.25 are set on purpose, so the checks below can tell that the
    // preload put both back.
    air->setLooping(true);
    air->setVolume(0.25f);

    initGameEffects(2);
    const CSharedEffects& s = getSharedEffects();
    // The same pointer, so the shared effect is the table's sound itself and the changes made
    // above were made to it.
    EXPECT_EQ(s.airHitSound, air);
    EXPECT_EQ(s.groundHitSound, getGameSoundById(2));
    EXPECT_EQ(s.waterHitSound, getSoundTable().defaultSound.get()) << "a name the table lacks";
    for (JGameSound3D* sound : {s.airHitSound, s.groundHitSound}) {
        EXPECT_FALSE(sound->getSoundNode()->isLooping());
        // The second factor of the product is the sound's own volume, which was 0.25 for the air
        // hit before the preload.
        EXPECT_EQ(sound->getVolumeProduct()->getSecond()->getValue(), 1.0f);
    }
    // Copies of the table's sound do not loop.
    CRefPtr<JSceneGraphObject> copy;
    air->clone(copy, nullptr);
    EXPECT_FALSE(static_cast<JGameSound3D&>(*copy).getSoundNode()->isLooping());
}
