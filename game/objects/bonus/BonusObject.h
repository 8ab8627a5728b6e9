// JBonusObject: a pick-up scattered when the player destroys an enemy. It
// appears after a second, spins, blinks from 18 s and vanishes after 21 s;
// the player collects it by flying through it. The skull (kind 5) hurts
// the player and explodes instead.
#pragma once

#include "engine/core/values/MaterialController.h"
#include "engine/render/material/Material2.h"
#include "game/objects/base/GameObject.h"

#include <string>

class JBonusObject : public JGameObject {
public:
    // Loads the kind's model ("models\bonuses\" and the kind's file) and
    // gives its model group "bonus" a material and colour block of its own.
    // The lookup of "bonus" throws Brak::JScene::exception naming the file.
    JBonusObject(bool fromAircraft, BonusKind bonusKind);
    ~JBonusObject() override;

    void update() override;
    bool tryBorn() override { return JGameObject::tryBorn(); }
    void disable() override { JGameObject::disable(); }

    // The model file of a kind: "as.scn", "naved.scn", "bomb.scn",
    // "gun.scn", "cross.scn" for maneuver to life, "cher.scn" for any
    // other.
    static const char* modelFile(BonusKind bonusKind);
    // Reads the model of every kind into the scene cache, checking its
    // group "bonus" as a bonus does: a flight whose enemies scatter bonuses
    // calls it as it loads, so that a broken model stops the start, not the
    // first kill. Throws as the constructor does.
    static void preloadModels();

    // Puts the bonus at a world point (its position and transform).
    void placeAt(const Brak::CVector3<float>& point);
    // The model's bounding box in the bonus's frame.
    void getModelBox(Brak::CBoundingBox<float>& box);

    BonusKind getBonusKind() const { return bonusKind; }
    bool isFromAircraft() const { return fromAircraft; }
    int getBornTimeMs() const { return bornTimeMs; }
    // The colour block that blinking fades; null without a material.
    Brak::JMaterial* getColourBlock() const { return colour.get(); }
    Brak::JMaterial2* getMaterial() const { return material.get(); }

private:
    int bornTimeMs = 0;
    int lastUpdateMs = 0;
    Brak::CVector3<float> lastPlayerPosition{0.0f, 0.0f, 0.0f};
    Brak::CRefPtr<Brak::JMaterial2> material;
    Brak::CRefPtr<Brak::JMaterial> colour;
    BonusKind bonusKind = BonusKind::Maneuver;
    bool fromAircraft = false;
};
