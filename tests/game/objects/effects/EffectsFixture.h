// The effect preload's tests: a mounted test media folder, the scene types
// registered, and every shared effect released after each test.
#pragma once

#include "game/support/EffectMedia.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/sound/SoundTable.h"

#include <gtest/gtest.h>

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

    testsupport::TempDir dir;
};
