// The demo game folder's aircraft scene ("Scenes/demo.scn"): a small
// aircraft of box parts (fuselage, wings, tail) with effect materials of
// "Shaders/default.fx", lit by the sun, whose lens flare comes from the
// scene's texture map "Flare"; a propeller spun by the scene's alpha (five
// turns in its four seconds) with a looping engine sound at its hub; a
// skinned banner on the fin, waving on a chain of four bones; and
// two emitter nodes named after the particle descriptions they show (a
// fire on the left wing, smoke above it); the source node "Smoke trail"
// circling the aircraft once in the four seconds, with the trail's ribbon
// picture "fx/SMOKETRAIL.TGA" as the texture map of that name. No camera: a
// viewer frames it.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/core/scenefile/SceneWriter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace demodata {

// The files the scene names, written below media: the engine sound
// "Sounds/propeller.wav" and the flare picture "textures/flare.tga".
void writeAircraftFiles(const std::filesystem::path& media);

// The scene, built over the files of writeAircraftFiles in a mounted media
// folder; externals gets the names the scene file must give its outside
// objects (the effect, the sound, the flare picture).
Brak::CRefPtr<Brak::JScene> buildAircraftScene(std::vector<Brak::CSceneExternal>& externals);

// A box of a demo model (its corners are scaled by 4 when built);
// subset picks its material.
struct CBox {
    Brak::CVector3<float> lo, hi;
    std::uint32_t subset;
};
// A model block of one mesh part of boxes (each scaled by 4); subset i
// draws with material i.
Brak::CRefPtr<Brak::JModelGroupData> boxModel(const std::vector<CBox>& boxes, std::uint32_t subsets);
// An effect material of the default effect lit in one colour.
Brak::CRefPtr<Brak::JMaterial2> paint(Brak::JMaterial2::EffectValue* effect, float r, float g, float b);

// The resource names of the particle descriptions the scene's emitters name.
inline const char* const kFireEffect = "particles/object_burn.txt";
inline const char* const kSmokeEffect = "particles/train_smoke.txt";
// The name of the smoke trail's source node and of its ribbon's texture map.
inline const char* const kTrailSource = "Smoke trail";

} // namespace demodata
