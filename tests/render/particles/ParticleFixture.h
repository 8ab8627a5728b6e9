// Particle tests: a temporary game folder mounted with the description
// files a test writes into "particles", effect and image loaders that
// accept any name, and a fresh render core, frame and generator.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/Material2Description.h"
#include "engine/render/particles/DepthSort.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/particles/ParticleSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace particletest {

class ParticleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        static const Brak::CMaterialDescriptionLoaders loaders{&anyEffect, &anyImage};
        Brak::setMaterialDescriptionLoaders(&loaders);
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        Brak::srand(1);
    }
    void TearDown() override { reset(); }

    static void reset()
    {
        Brak::clearParticleCaches();
        Brak::setMaterialDescriptionLoaders(nullptr);
        Brak::clearMaterialDescriptionCache();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::resetRenderCore();
        Brak::resetFrameState();
    }

    static Brak::CRefPtr<Brak::EffectValue> anyEffect(const std::string&, const char*)
    {
        return new Brak::JValue<_com_ptr_t<ID3DXEffect>>(nullptr);
    }
    static Brak::CRefPtr<Brak::TextureValue> anyImage(const std::string&, const char*)
    {
        return new Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>(nullptr);
    }

    // Writes "particles/<name>" and loads it through the cache.
    Brak::CRefPtr<Brak::JParticleSystem2> load(const std::string& name, const std::string& text)
    {
        dir.write("particles/" + name, text);
        Brak::CRefPtr<Brak::JParticleSystem2> out;
        Brak::loadParticleSystem(out, name, "particles");
        return out;
    }

    // The error text of loading name with text, or "" when it loads.
    std::string loadError(const std::string& name, const std::string& text)
    {
        try {
            load(name, text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // The name of the opened file, as errors carry it.
    static std::string fileName(const std::string& name)
    {
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, "particles");
        return file->getName();
    }

    testsupport::TempDir dir;
};

} // namespace particletest
