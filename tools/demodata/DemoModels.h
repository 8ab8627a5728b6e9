// Building blocks of the demo models: model blocks of boxes and effect
// materials lit in one colour.
#pragma once

#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroupData.h"
#include "tests/core/scenefile/ModelBlockBytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Brak {
class JNode;
class JScene;
} // namespace Brak

namespace demodata {

struct CBox {
    Brak::CVector3<float> lo, hi;
    std::uint32_t subset;
};

// The block of boxModel before it is written.
modelbytes::CBlock boxBlock(const std::vector<CBox>& boxes, std::uint32_t subsets, float scale);
// A model block of one mesh part of boxes, every coordinate times scale;
// subset i draws with material i.
Brak::CRefPtr<Brak::JModelGroupData> boxModel(const std::vector<CBox>& boxes, std::uint32_t subsets, float scale);
// The block of one box whose collision tree is its six face planes,
// outside in front of each: segments and points hit it as a solid.
modelbytes::CBlock solidBoxBlock(const Brak::CVector3<float>& lo, const Brak::CVector3<float>& hi);
// The block of boxes (at least one) whose collision tree is the box around
// them all; subset i draws with material i.
modelbytes::CBlock solidBoxesBlock(const std::vector<CBox>& boxes, std::uint32_t subsets = 1);
// The block of a flat disc of radius in the xy plane at z, facing +z, as
// ordered faces (one sort node lists them) in subset 0: drawn blended,
// after the solid faces.
modelbytes::CBlock discBlock(float radius, float z);
// Model data of the block's bytes.
Brak::CRefPtr<Brak::JModelGroupData> modelData(const modelbytes::CBlock& block);

// An effect material of the effect lit in one colour.
Brak::CRefPtr<Brak::JMaterial2> paint(Brak::JMaterial2::EffectValue* effect, float r, float g, float b);

struct CPaint {
    float r, g, b;
};
// Adds node to the scene, attached and named.
void addNamed(Brak::JScene& scene, Brak::JNode* node);
// Adds a model group of boxes named name, subset i painted with paints[i].
void addBoxModel(Brak::JScene& scene, Brak::JMaterial2::EffectValue* effect, const std::string& name,
                 const std::vector<CBox>& boxes, const std::vector<CPaint>& paints);
// As addBoxModel, the model solid to segments as the box around its boxes.
void addSolidBoxModel(Brak::JScene& scene, Brak::JMaterial2::EffectValue* effect, const std::string& name,
                      const std::vector<CBox>& boxes, const std::vector<CPaint>& paints);

} // namespace demodata
