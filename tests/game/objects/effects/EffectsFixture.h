// The effect preload's tests: a mounted test media folder, the scene types
// registered, and every shared effect released after each test.
#pragma once

#include "game/support/EffectMedia.h"
#include "support/WaveFiles.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/sound/SoundTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class EffectsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        Brak::registerRenderSceneTypes();
        effectmedia::writeEffectMedia(dir);
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        reset();
        Brak::setSceneFileTypes(nullptr);
    }
    static void reset()
    {
        releaseAllSharedEffects();
        resetSoundTable();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::resetFrameState();
    }
    // The message of initGameEffects' failure ("" when it succeeds).
    static std::string preloadError()
    {
        try {
            initGameEffects(2);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // A 4x4 white texture, a puff material and each of the particle
    // descriptions (puffs for 400 ms, living 1 s); a sound table whose three
    // hit sounds play waves of their own names.
    void writeExplosionMedia(const std::vector<const char*>& descriptions)
    {
        using testsupport::texturefiles::tga;
        dir.write("particles/white.tga", tga(4, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0xFFFFFFFFu; }));
        dir.write("particles/puff.fx", "technique t {}");
        dir.write("particles/puff_mat.txt", "\"puff.fx\"\ntexture puff \"white.tga\"\n");
        for (const char* name : descriptions)
            dir.write(std::string("particles/") + name,
                      "Material \"puff_mat.txt\"\nParticle { Emit { Stop 400 } LifeTime { Base 1000 } }\n");
        dir.write("sounds/sounds.txt", "{ defaultDir \"sounds\" }\n"
                                       "1 airHit { fname \"air.wav\" }\n"
                                       "2 groundHit { fname \"ground.wav\" }\n"
                                       "3 waterHit { fname \"water.wav\" }\n");
        for (const char* wave : {"sounds/air.wav", "sounds/ground.wav", "sounds/water.wav"})
            dir.write(wave, testsupport::toneWave(1, 16, 22050, 441, 2205));
    }

    testsupport::TempDir dir;
};
