// A mounted scratch game folder with fake renderer types installed, for
// loading scene files written by the byte builder.
#pragma once

#include "core/scenefile/SceneBytes.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneReader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace scenetest {

// A value over a file that the fake types build.
template <class T>
class JFakeFileValue : public Brak::JAbstractValue<T> {
public:
    explicit JFakeFileValue(JMappedMemory& f) : file(&f) {}
    // A clone shares the mapped file with its source instead of mapping it again.
    JFakeFileValue(const JFakeFileValue& source, Brak::CloneMap* map)
        : Brak::JAbstractValue<T>(source, map), file(source.file)
    {
    }
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* map) const override
    {
        // The base depends on T, so an unqualified cloneAs would not be looked up in it.
        Brak::JSceneGraphObject::cloneAs(*this, out, map);
    }
    // Counted, so the mapping stays alive as long as a value or one of its clones refers to it.
    Brak::CRefPtr<JMappedMemory> file;
};

// A texture map that reads one u32 after its marker.
class JFakeTextureMap : public Brak::JNodeComponent {
public:
    JFakeTextureMap() = default;
    JFakeTextureMap(const JFakeTextureMap& source, Brak::CloneMap* map)
        : Brak::JNodeComponent(source, map), word(source.word)
    {
    }
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* map) const override
    {
        cloneAs(*this, out, map);
    }
    std::uint32_t word = 0;
};

class CFakeTypes : public Brak::ISceneFileTypes {
public:
    Brak::CRefPtr<Brak::TextureValue> createImage(JMappedMemory& file) override
    {
        return new JFakeFileValue<_com_ptr_t<IDirect3DBaseTexture9>>(file);
    }
    Brak::CRefPtr<Brak::EffectValue> createShader(JMappedMemory& file) override
    {
        return new JFakeFileValue<_com_ptr_t<ID3DXEffect>>(file);
    }
    Brak::CRefPtr<Brak::SoundBufferValue> createSoundData(JMappedMemory& file) override
    {
        return new JFakeFileValue<_com_ptr_t<IDirectSoundBuffer8>>(file);
    }
    // Takes the next table index before reading the word, because later references in the file
    // count on that index. In the root fields test "stage" has marker 2 and the word 77, so it
    // becomes entry 2 with word 77.
    Brak::CRefPtr<Brak::JNodeComponent> readTextureMap(Brak::CSceneReader& reader) override
    {
        Brak::CRefPtr<JFakeTextureMap> map(new JFakeTextureMap());
        reader.enter(map.get());
        map->word = reader.readU32();
        return map;
    }
    Brak::JNodeComponent* asTextureMap(JClass* object) override { return dynamic_cast<JFakeTextureMap*>(object); }
    // Null means the tag is not taken here, so an unknown one such as BOXX ends in the reader's
    // "Unsupported node ID" error.
    Brak::CRefPtr<Brak::JNode> readNodeChunk(Brak::CSceneReader&, std::uint32_t) override { return nullptr; }
};

class SceneFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops what an earlier test may have left before the types and the folder are installed.
        reset();
        Brak::setSceneFileTypes(&types);
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    // The caches are emptied while the fake types are still installed; the types pointer is then
    // cleared because the object it points to dies with the fixture.
    void TearDown() override
    {
        reset();
        Brak::setSceneFileTypes(nullptr);
        Brak::setLayeredImageLoader(nullptr);
    }
    static void reset()
    {
        Brak::clearResourceCaches();
        Brak::clearXFileCache();
        Brak::shutdownResourceSystem();
    }

    // Writes the file and loads it through the scene cache.
    Brak::CRefPtr<Brak::JScene> load(const std::string& name, const scenebytes::CSceneBytes& bytes)
    {
        dir.write(name, bytes.file());
        return Brak::loadScene(name, nullptr);
    }
    // The message of the error that loading the file throws ("" if none).
    std::string loadError(const std::string& name, const scenebytes::CSceneBytes& bytes)
    {
        dir.write(name, bytes.file());
        return errorOf([&] { Brak::loadScene(name, nullptr); });
    }
    // Runs f and returns what() of a std::exception, or "" if f returns normally. Anything thrown
    // that is not a std::exception passes through to the test runner.
    template <class F>
    static std::string errorOf(F&& f)
    {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    testsupport::TempDir dir;
    CFakeTypes types;
};

} // namespace scenetest
