// Building tests: the effect media with every particle description a
// building uses, a sound table with the hit and gun sounds and the radio
// voices 80-84 and 301-316, "flak1", a fake world whose group is the scene
// root with a camera, a terrain, FakeTask as the task reader, and scenes
// built in code and written with the engine's scene writer into the
// mounted folder (sub-scenes as XREF copies of their own files).
#pragma once

#include "../effects/EffectsFixture.h"
#include "../weapons/EquipmentFixture.h"
#include "support/WaveFiles.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/core/Frame.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "game/objects/base/ObjDetail.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/ground/Building.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/Flak.h"
#include "game/support/FakeAircraft.h"
#include "game/support/FakeGameWorld.h"
#include "game/support/FakePlayerControl.h"
#include "game/support/FakeTask.h"
#include "game/support/FakeTerrain.h"
#include "tools/demodata/DemoModels.h"

#include <sstream>
#include <string>
#include <vector>

namespace buildingtest {

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

inline void attach(Brak::JGroup& parent, Brak::JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

// The offset ends up in _41, _42 and _43, the elements the tests read back from world matrices.
inline CMatrix at(float x, float y, float z) { return CMatrix::createTranslation(V3(x, y, z)); }

// A model group of one box.
inline CRefPtr<Brak::JNode> box(const std::string& name, const V3& lo, const V3& hi, const CMatrix& m = at(0, 0, 0))
{
    // The handle of the box model is a temporary that lives until the end of this statement, so
    // the group has to take what it needs of it here.
    CRefPtr<Brak::JModelGroup> group(new Brak::JModelGroup(demodata::boxModel({{lo, hi, 0}}, 1, 1.0f).get()));
    group->setName(name);
    group->setTransform(m);
    // A second handle is made from the raw pointer before the first one goes. This relies on the
    // reference count being kept in the object itself; the helpers below do the same.
    return CRefPtr<Brak::JNode>(group.get());
}

inline CRefPtr<Brak::JNode> plainGroup(const std::string& name, const CMatrix& m = at(0, 0, 0))
{
    CRefPtr<Brak::JGroup> g(new Brak::JGroup(m));
    g->setName(name);
    return CRefPtr<Brak::JNode>(g.get());
}

inline CRefPtr<Brak::JNode> plainNode(const std::string& name, const CMatrix& m = at(0, 0, 0))
{
    // A node that can have no children, unlike plainGroup(). The difference matters for a gun
    // mount, which has to be a group.
    CRefPtr<Brak::JNode> n(new Brak::JNode(m));
    n->setName(name);
    return n;
}

// A scene being built: children registered under their names, and XREF
// copies of other files.
struct CSceneBuild {
    CRefPtr<Brak::JScene> scene{new Brak::JScene()};
    std::vector<Brak::CSceneExternal> externals;

    // Without a parent the node goes straight under the scene. A given parent must already be part
    // of this scene, or the node would not be reached from it. Names have to be unique: a second
    // node of the same name would take over the entry in namedNodes. The returned pointer is kept
    // alive by the scene.
    Brak::JNode* add(CRefPtr<Brak::JNode> node, Brak::JGroup* parent = nullptr)
    {
        attach(parent ? *parent : *scene, node.get());
        scene->namedNodes[node->getName()] = node;
        return node.get();
    }
    // A copy of the scene file file, named name, placed by m.
    Brak::JNode* xref(const std::string& name, const std::string& file, const CMatrix& m)
    {
        // The copy stays empty. It carries the name and the placement, and its entry in externals
        // ties it to the file that holds the content. That file has to be written to the folder
        // separately.
        CRefPtr<Brak::JScene> copy(new Brak::JScene());
        copy->setName(name);
        copy->setTransform(m);
        externals.push_back({copy.get(), file});
        return add(CRefPtr<Brak::JNode>(copy.get()));
    }
    std::string bytes(const std::string& name)
    {
        // Needed before saving, as the scenes contain model groups from the render side. It runs
        // again for each scene written, so repeating it must do no harm.
        Brak::registerRenderSceneWriter();
        std::ostringstream out(std::ios::binary);
        Brak::saveSceneFile(*scene, out, externals, name);
        return out.str();
    }
};

// The sounds of a building: hits, guns, the radio voices.
inline std::string soundTable()
{
    // All entries share one wave file, so SetUp has a single sound to write whatever number of ids
    // is listed.
    std::string text = "{ defaultDir \"sounds\" }\n1 airHit { fname \"a.wav\" }\n2 groundHit { fname \"a.wav\" }\n"
                       "3 waterHit { fname \"a.wav\" }\n4 ship_gun { fname \"a.wav\" }\n5 tower_gun { fname \"a.wav\" }\n";
    for (int id = 80; id <= 84; ++id)
        text += std::to_string(id) + " voice" + std::to_string(id) + " { fname \"a.wav\" }\n";
    for (int id = 301; id <= 316; ++id)
        text += std::to_string(id) + " voice" + std::to_string(id) + " { fname \"a.wav\" }\n";
    return text;
}

// SetUp first writes the media into the mounted folder and then loads the tables that refer to
// them. Derived fixtures call it first and add their own models. Tests then use place(),
// addAircraft() and frames() on the fake world.
class BuildingFixture : public EffectsFixture {
protected:
    void SetUp() override
    {
        EffectsFixture::SetUp();
        using testsupport::texturefiles::bmp;
        using testsupport::texturefiles::tga;
        for (const char* name : {"FX/GunTrail.bmp", "FX/FlakTrail.bmp"})
            dir.write(name, bmp(8, 2, 24, [](unsigned, unsigned, unsigned, unsigned) { return 0xFFFFFF80u; }));
        dir.write("particles/white.tga", tga(4, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0xFFFFFFFFu; }));
        dir.write("particles/puff.fx", "technique t {}");
        dir.write("particles/puff_mat.txt", "\"puff.fx\"\ntexture puff \"white.tga\"\nfloat4 Color { 1 0.5 0.25 1 }\n");
        // The explosions stop emitting at 400, the burning effects further down at 15000, so that
        // a fire is still alive in tests that run for some seconds.
        for (const char* name : {"flack_explosion.txt", "air_explosion.txt", "ground_explosion.txt", "unit_explosion.txt",
                                 "water_explosion.txt", "building_explosion.txt", "blimp_explosion.txt", "dust_smoke.txt"})
            dir.write(std::string("particles/") + name,
                      "Material \"puff_mat.txt\"\nParticle { Emit { Stop 400 } LifeTime { Base 1000 } }\n");
        for (const char* name : {"object_burn.txt", "building_burn.txt", "building10_burn.txt", "building30_burn.txt",
                                 "building50_burn.txt", "blimp_burn.txt"})
            dir.write(std::string("particles/") + name,
                      "Material \"puff_mat.txt\"\nParticle { Emit { Stop 15000 } LifeTime { Base 1000 } TimeScale 1 }\n");
        dir.write("sounds/sounds.txt", soundTable());
        dir.write("sounds/a.wav", testsupport::toneWave(1, 16, 22050, 441, 2205));
        // Has to follow the two writes above, since it reads what they put there.
        loadSoundTable();
        initGameEffects(2);
        // The stub stands in for real gun models while the table is loaded and is taken out again
        // right after, so that no later load gets it by accident.
        setEquipmentModelLoader(&equipmenttest::stubModel);
        CStructuredDataText reader;
        // Kept in a named string because the reader is given a bare pointer to its characters and
        // is still reading them in loadEquipmentFrom().
        const std::string table = equipmenttest::everyTypeTable();
        reader.initFromText(table.c_str());
        loadEquipmentFrom(reader);
        setEquipmentModelLoader(nullptr);
        camera = new Brak::JCamera(0.8f, 1.0f, 10000.0f);
        attach(*world.root, camera.get());
        world.viewCamera = camera.get();
        Brak::setSceneRoot(CRefPtr<Brak::JNode>(world.root.get()));
        // A fixed seed makes the ruins and timers of a test the same on each run, whatever tests
        // ran before it. Tests that depend on a certain draw set their own.
        Brak::srand(1);
        objectDetail().ObjDetail = 0.5f;
    }
    void TearDown() override
    {
        // The scene root and the world's references go first, the tables after them, so that
        // objects are released while the data they were made from still exists. The base class
        // comes last because its set-up came first.
        Brak::setSceneRoot(nullptr);
        world.list.clear();
        world.named.clear();
        world.removals.clear();
        world.viewCamera = nullptr;
        camera = nullptr;
        // A fresh group and not null, because code such as attach(*world.root, ...) dereferences
        // it. Dropping the old one also lets go of the nodes attached to it.
        world.root = new Brak::JGroup();
        clearEquipmentTable();
        clearObjectDescriptions();
        resetBuildingTables();
        setScoreTypeLookup(nullptr);
        // This setting is global and outlives the fixture, so a test that changed it must not pass
        // the change on.
        objectDetail().ObjDetail = 0.5f;
        Brak::clearParticleCaches();
        EffectsFixture::TearDown();
    }

    // Has to be called before place(), which makes the parts of a building from the records loaded
    // here.
    static void describe(const std::string& text)
    {
        CStructuredDataText reader;
        reader.initFromText(text.c_str());
        loadObjectDescriptionsFrom(reader);
    }

    // A building of the model at x, z, added to the world, born and loaded.
    JBuilding* place(const std::string& modelName, float x = 0.0f, float z = 0.0f, const std::string& name = "b",
                     const std::string& country = "germany")
    {
        CRefPtr<JBuilding> b(new JBuilding(name));
        b->setCountry(country);
        // The model name and the position must be set before the building is born and loaded
        // below. The height is left at 0, as set-up lifts the nodes to the terrain.
        b->modelName = modelName;
        b->position = V3(x, 0.0f, z);
        world.addObject(b.get());
        b->tryBorn();
        b->ensureValid();
        // The local handle ends here, so the pointer is good for as long as the world holds the
        // building, normally until TearDown.
        return b.get();
    }

    gametest::FakeAircraft* addAircraft(const V3& where, const V3& velocity = {0, 0, 0}, const std::string& name = "")
    {
        CRefPtr<gametest::FakeAircraft> a(new gametest::FakeAircraft());
        a->setTransform(CMatrix::createTranslation(where));
        // The position is stored beside the matrix and both must agree: the scene uses the matrix,
        // while aiming is checked against the position.
        a->position = where;
        a->velocity = velocity;
        a->lifeState = LifeState::Active;
        a->life = -1.0f;
        if (name.empty())
            world.addObject(a.get());
        else {
            // A named aircraft can be found with findObject(), which the tasks need, as they refer
            // to their targets by name.
            world.add(name, a.get());
            attach(*world.root, a.get());
        }
        return a.get();
    }

    static void frames(int count, std::uint32_t ms = 10)
    {
        // The time is cut into steps because much of what is tested happens per frame: frames(20,
        // 10) is 200 ms in twenty updates, not one jump.
        for (int i = 0; i < count; ++i)
            Brak::frameMove(ms);
    }

    // at() throws for an index out of range, so a missing part ends the test instead of reading
    // past the list. The building owns the record.
    static JBuildingInfo* partAt(JBuilding& b, std::size_t i) { return b.getParts().at(i).get(); }

    gametest::FakeGameWorld world;
    // Flat ground at height 0. A test may replace the function, but must do so before place().
    gametest::FakeTerrain terrain{[](float, float) { return 0.0f; }, [](float, float) { return false; }};
    gametest::FakePlayerControl control;
    gametest::FakeTaskReader tasks;
    CRefPtr<Brak::JCamera> camera;
};

} // namespace buildingtest
