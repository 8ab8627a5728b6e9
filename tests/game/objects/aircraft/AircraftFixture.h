// The aircraft tests: the weapons' world (equipment with "M4" and the
// three ordnance records, a player control, a sound table), an aircraft
// table, a muzzle flash served from memory, and a synthetic model whose
// named nodes cover every part the set-up looks for.
#pragma once

#include "../weapons/WeaponsFixture.h"
#include "AircraftTableFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/AudioVolumes.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace aircrafttest {

inline Brak::CMatrix at(float x, float y, float z) { return Brak::CMatrix::createTranslation(Brak::CVector3<float>(x, y, z)); }

inline Brak::CRefPtr<Brak::JScene> flashScene(const std::string&)
{
    Brak::CRefPtr<Brak::JScene> scene(new Brak::JScene());
    scene->addChild(new Brak::JGroup());
    return scene;
}

// The test types: "testplane" with four hardpoints (a bomb, a bomb, two
// bombs and a rocket, a torpedo) and two towers; "quad" with four
// one-bomb hardpoints and two bombs; "jet" with the jet flag.
inline const char* testTable()
{
    return "setScoreOType bomber\n"
           "testplane { enginePower 1000 practAltitude 8000 cruisVel 360 maxVel 500 mass 3000 "
           "sightCnt 4 0x1 0x1 0x12 0x100 engSound eng armo 0.5 { rocketCnt 3 bombCnt 4 torpedoCnt 1 } "
           "towers { { a1 -180 a2 180 b1 60 b2 90 } { a1 -180 a2 180 b1 -90 b2 90 } } }\n"
           "setScoreOType fighter\n"
           "quad { enginePower 1000 practAltitude 8000 cruisVel 360 maxVel 500 mass 3000 "
           "sightCnt 4 1 1 1 1 engSound eng armo 0 { rocketCnt 0 bombCnt 2 torpedoCnt 0 } }\n"
           "jet { enginePower 1000 practAltitude 8000 cruisVel 360 maxVel 500 mass 3000 "
           "sightCnt 0 engSound eng armo 0 { rocketCnt 0 bombCnt 0 torpedoCnt 0 } flags { jet } }\n";
}

class AircraftFixture : public WeaponsFixture {
protected:
    void SetUp() override
    {
        WeaponsFixture::SetUp();
        clearAircraftParameters();
        setScoreTypeLookup(&scoreTypes);
        ASSERT_EQ(loadText(testTable()), "");
        setAircraftSceneLoader(&flashScene);
        getAudioVolumes() = CAudioVolumes();
        getAircraftHudFlags().reset();
    }
    void TearDown() override
    {
        aircraft.clear();
        setAircraftSceneLoader(nullptr);
        setScoreTypeLookup(nullptr);
        clearAircraftParameters();
        getAudioVolumes() = CAudioVolumes();
        WeaponsFixture::TearDown();
    }

    // A node of the synthetic model, registered under name.
    static Brak::JGroup* part(Brak::JScene& scene, Brak::JGroup& parent, const std::string& name,
                              const Brak::CMatrix& m = Brak::CMatrix::identity())
    {
        Brak::CRefPtr<Brak::JGroup> node(new Brak::JGroup(m));
        parent.addChild(node.get());
        parent.attachChild(*node);
        scene.namedNodes[name] = node.get();
        return node.get();
    }

    // The synthetic model; leave out names to take parts away, cameras
    // limits the cameras to Camera0..Camera(cameras-1).
    static Brak::CRefPtr<Brak::JScene> model(std::initializer_list<const char*> leaveOut = {}, int cameras = 5)
    {
        Brak::CRefPtr<Brak::JScene> scene(new Brak::JScene());
        scene->setTransform(Brak::CMatrix::identity());
        auto wanted = [&](const std::string& name) {
            for (const char* out : leaveOut)
                if (name == out)
                    return false;
            return true;
        };
        for (const char* name : {"Aileron1", "Aileron3", "Wing1", "Fuselage1", "Elevator1", "Rudder1", "Propeller1",
                                 "Propeller_1", "kolpak1", "Propeller2", "Pilot", "Gun1", "Gun2", "Sight1", "Sight2",
                                 "Sight3", "Sight4", "Shassi3", "smoke1", "smoke2", "invsmoke1", "invsmoke2",
                                 "invsmoke3", "wh1", "wh2", "high", "low"})
            if (wanted(name))
                part(*scene, *scene, name);
        if (wanted("tow_p1"))
            part(*scene, *scene, "tow_p1", at(0, 1, -2));
        if (wanted("tow_p2"))
            part(*scene, *scene, "tow_p2", at(0, -1, -3));
        part(*scene, *scene, "c1", at(3, 0, 0));
        part(*scene, *scene, "c2", at(0, 4, 0));
        part(*scene, *scene, "c3", at(0, 0, -2));
        if (wanted("Shassi1")) {
            // A one-second swing driven by its own alpha.
            Brak::JGroup* gear = part(*scene, *scene, "Shassi1");
            Brak::CRefPtr<Brak::JGroup> leg(new Brak::JGroup());
            Brak::CRefPtr<Brak::JPRSTransform> prs(new Brak::JPRSTransform());
            Brak::CRefPtr<Brak::JAlpha> alpha(new Brak::JAlpha(1, 1000, 0));
            Brak::CRefPtr<Brak::JPath<Brak::CVector3<float>>> path(new Brak::JPath<Brak::CVector3<float>>());
            path->changeKeys().push_back({0.0f, {0, 0, 0}});
            path->changeKeys().push_back({1.0f, {0, 1, 0}});
            prs->connectPosition(new Brak::JPathInterpolator<Brak::CVector3<float>>(alpha.get(), path.get()));
            leg->connectTransform(prs.get());
            gear->addChild(leg.get());
            gear->attachChild(*leg);
        }
        Brak::JGroup* mount = part(*scene, *scene, "mount", at(0, 1, 0));
        for (int i = 0; i < cameras; ++i) {
            Brak::CRefPtr<Brak::JCamera> camera(new Brak::JCamera(0.5f, 1.0f, 100.0f));
            camera->setTransform(i == 4 ? at(0, 0, -5) : at(float(i), 0, 0));
            Brak::JGroup& parent = i == 4 ? *mount : static_cast<Brak::JGroup&>(*scene);
            parent.addChild(camera.get());
            parent.attachChild(*camera);
            scene->namedNodes["Camera" + std::to_string(i)] = camera.get();
        }
        return scene;
    }

    // An aircraft of type under the world's group, its model set up.
    JAircraft* build(const std::string& type, bool player = false, Brak::CRefPtr<Brak::JScene> scene = model())
    {
        JAircraft* a = create(type, player);
        a->setUpParts(scene.get());
        return a;
    }
    // An aircraft of type under the world's group, not set up.
    JAircraft* create(const std::string& type, bool player = false)
    {
        CAircraftPilotRecord record;
        record.objectName = "plane" + std::to_string(aircraft.size());
        record.country = "britain";
        record.aircraftType = type;
        Brak::CRefPtr<JAircraft> a(new JAircraft(record, player));
        world.root->addChild(a.get());
        world.root->attachChild(*a);
        if (player)
            world.player = a.get();
        aircraft.push_back(a);
        return a.get();
    }

    static JWeapon2Sight& sight(const JAircraft& a, std::size_t i) { return *a.sights.at(i); }

    std::vector<Brak::CRefPtr<JAircraft>> aircraft;
};

} // namespace aircrafttest
