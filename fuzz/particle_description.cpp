// Particle descriptions over arbitrary text, loaded through the particle
// cache with a material file "mat.txt" mounted beside them and effect and
// image loaders that accept any name. A description that loads is cloned
// and run for a few frames, so that hostile values also meet emission and
// motion. Every failure must be a clean exception.
//
// The game folder is the target's scratch folder, removed at exit.
#include "MaterialLoaders.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/material/Material2Description.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/particles/ParticleSystem.h"
#include "platform/win32/System.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

using fuzzloaders::gameFolder;
using fuzzloaders::writeFile;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Notes about empty descriptions go nowhere.
    platform::openErrorLog("/dev/null");
    fuzzloaders::openGameFolder(
        "particle_description", {{"particles/mat.txt", "\"particle.fx\" texture puff \"puff.tga\" float Fade 0.5"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    Brak::clearParticleCaches();
    Brak::clearResourceCaches();
    writeFile(gameFolder() / "particles/in.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    Brak::CRefPtr<Brak::JParticleSystem2> system;
    try {
        Brak::loadParticleSystem(system, "in.txt", "particles");
    } catch (const std::exception&) {
    }
    if (system) {
        Brak::CRefPtr<Brak::JSceneGraphObject> copy;
        system->clone(copy, nullptr);
        Brak::CRefPtr<Brak::JGroup> root(new Brak::JGroup());
        root->insertChildAt(static_cast<Brak::JParticleSystem2*>(copy.get()), 0);
        Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(root.get()));
        for (const std::uint32_t step : {16u, 33u, 1000u})
            Brak::frameMove(step);
        Brak::setSceneRoot(nullptr);
    }
    Brak::clearParticleCaches();
    Brak::clearResourceCaches();
    return 0;
}
