// The aircraft's model: its type's scene, the jet flames, the landing gear,
// the fixed box, the parts and, for the player, the ground shadow.
#include "game/objects/aircraft/Aircraft.h"

#include "engine/core/scene/TreeOperations.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/values/AlphaController.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "game/objects/base/ModelPlace.h"
#include "game/objects/base/TerrainView.h"

#include <string>

using namespace Brak;

namespace {

// The animation of the model runs this long.
constexpr std::int32_t kAnimationMs = 2000;
// Linear magnification, minification and mip filters.
constexpr std::uint32_t kLinear = 2;
// Clamped texture addressing.
constexpr std::uint32_t kClamp = 3;

JNode* findPart(const JScene& model, const std::string& name)
{
    const auto it = model.namedNodes.find(name);
    return it == model.namedNodes.end() ? nullptr : it->second.get();
}

void giveFlameMap(JMaterial2& material, const char* image)
{
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(loadImage(image, nullptr).get()));
    map->setFilters(kLinear, kLinear, kLinear);
    material.changeTextureMaps()["mainMap"] = map;
}

} // namespace

void JAircraft::loadModel()
{
    JGameObject::loadModel();
    // Bound already (a model handed to setUpParts): the parts stay.
    if (isSetUp())
        return;

    // The type's scene, our own copy.
    CRefPtr<JScene> shared = loadNamedModel(typePlace, "Aircraft type", typeName,
                                            [this] { return loadAircraftScene("Models/Aircrafts/" + typeName + ".scn"); });
    CRefPtr<JSceneGraphObject> copy;
    cloneTemplate(shared.get(), copy, nullptr);
    CRefPtr<JScene> scene(static_cast<JScene*>(copy.get()));
    JGameObject::model = scene;

    // Found by scene queries.
    scene->setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren);

    // The animation, on our copy only.
    JAlpha* animation = nullptr;
    if (scene->alpha) {
        if (scene->alpha == shared->alpha) {
            CRefPtr<JAbstractValue<float>> own;
            cloneObject(scene->alpha.get(), own, nullptr);
            scene->alpha = own;
        }
        animation = dynamic_cast<JAlpha*>(scene->alpha.get());
        // Marks it changed, then stores.
        if (animation)
            animation->setIncreasingAlphaDuration(kAnimationMs);
    }

    // The engine flames of a jet, to the first gap; a node that is no
    // model group keeps its place as a null entry.
    fireGroups.clear();
    if (getParameters().jet) {
        for (int n = 1;; ++n) {
            JNode* node = findPart(*scene, "Fire" + std::to_string(n));
            if (!node)
                break;
            auto* flame = dynamic_cast<JModelGroup*>(node);
            fireGroups.push_back(flame);
            if (!flame)
                continue;
            if (JGroup* holder = flame->getParent()) {
                if (animation) {
                    CRefPtr<JAlpha> own;
                    cloneObject(animation, own, nullptr);
                    connectTreeAlpha(*holder, own.get(), true);
                }
                holder->setVisible(true);
            }
            const std::vector<CRefPtr<JMaterial2>>& materials = flame->getMaterials();
            if (materials.size() > 0 && materials[0])
                giveFlameMap(*materials[0], "Fx/fire2.dds");
            if (materials.size() > 1 && materials[1])
                giveFlameMap(*materials[1], "Fx/fire.dds");
        }
    }

    // The gear animates apart from other aircraft of the type.
    for (int n = 1; n <= 3; ++n)
        if (JNode* gear = findPart(*scene, "Shassi" + std::to_string(n)))
            markTreeComponents(*gear);

    // The box as it stands now, whatever the animation does later.
    CBoundingBox<float> box;
    scene->getBoundingBox(box);
    scene->setBoundingBox(box);

    // The parts.
    setUpParts(scene.get());

    // The player's shadow on the ground.
    if (isPlayer) {
        scene->getBoundingBox(box);
        CRefPtr<TextureValue> shadow;
        try {
            shadow = loadImage("Textures/airplaneshadow" + std::to_string(getParameters().shadowInd) + ".tga", nullptr);
        } catch (const std::exception& e) {
            // Named with the aircraft table's line that chose it.
            const std::string& place = getParameters().shadowPlace;
            throw std::runtime_error(place.empty() ? std::string(e.what()) : place + " - " + e.what());
        }
        CRefPtr<JModelTextureMap> map(new JModelTextureMap(shadow.get()));
        map->setWrapModeU(kClamp);
        map->setWrapModeV(kClamp);
        const CVector3<float> axisU((box.max.x - box.min.x) * 0.5f, 0.0f, 0.0f);
        const CVector3<float> axisV(0.0f, 0.0f, (box.max.z - box.min.z) * 0.8f);
        const CVector3<float> centre((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                                     (box.min.z + box.max.z) * 0.1f);
        getTerrainView().setGroundShadow(this, map.get(), axisU, axisV, centre);
    }

    // Under the aircraft (the part set-up attaches a model it is given).
    if (scene->getParent() != this) {
        addChild(scene.get());
        attachChild(*scene);
    }
}
