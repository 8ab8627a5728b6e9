// JIngameUI::JRadar: the HUD's round radar. Each frame it shows a mark for
// every live mission object around the player (by side, fading with
// distance), blinks the buildings, places target markers over enemy
// aircraft and important building parts, grows and fades a mark where an
// object left the game, and turns with the player's heading.
#pragma once

#include "game/frontend/hud/IngameUI.h"

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scenefile/Scene.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/NativeEvent.h"

#include <deque>

class JNodesAdditor;

class JIngameUI::JRadar : public Brak::JGroup {
public:
    static constexpr float kRadius = 75.0f;
    static constexpr float kDefaultRange = 2000.0f;

    // An object that left the game, shrinking in and fading out.
    struct CVanishing {
        Brak::CVector3<float> position{0, 0, 0};
        float t = 0.0f;
        Brak::JNode* mark = nullptr;
        JGameObject::CAffiliation affiliation{};
    };

    // Takes "compass", "zero" and the mark layers from the main image and
    // puts the target markers' pool into it; the markers come from
    // "ui/game/target.psd". Scene lookups throw JScene::exception.
    explicit JRadar(Brak::JScene& image);
    ~JRadar() override;

    // Hooks onGODisabled to the game's event for the radar's life.
    void hookDisabled(CNativeEvent<JGameObject*>& event);
    // A vanishing mark for a shown object that left the game.
    void onGODisabled(JGameObject* object);
    // The frame's pass over the game world's objects, then the group's
    // update of its children. It is the group's per-frame update: the
    // engine's frame move runs it when the radar is in the scene.
    void update() override;
    // Turns the marks' positions (not the marks) and the compass by angle.
    void rotate(float angle);

    // The mark of an object by the side rule, for the player's country.
    Brak::JNode* markFor(const JGameObject& object, Country playerCountry) const;
    // Where a point sits on the radar, the player at p.
    Brak::CMatrix positionOf(const Brak::CVector3<float>& q, const Brak::CVector3<float>& p) const;
    // The pilot's radar range ("RadarDist"; 2000 when not above 0 or not
    // finite).
    static float range();
    // The alpha by distance: 1 up to R, falling smoothly to 0.4 at 2.5 R.
    static float fade(float d, float r);
    // The heading angle for a nose direction.
    static float headingAngle(const Brak::CVector3<float>& nose);

    Brak::CRefPtr<JNodesAdditor> marks;
    Brak::CRefPtr<JNodesAdditor> markers;
    Brak::CRefPtr<JTarget> targetMain, target, grnd, grndOur;
    Brak::CRefPtr<Brak::JNode> our, ourMain, ourObject, enemy, enemyMain, homeTarget, ourVanish, enemyVanish;
    Brak::JNode* blinking = nullptr;
    float radius = kRadius;
    Brak::CVector3<float> centre{0, 0, 0};
    std::deque<CVanishing> vanishing;
    Brak::CRefPtr<Brak::JNode> compass;

private:
    void placeMark(Brak::JNode* mark, const Brak::CMatrix& m, float alpha);

    CHookToken disabledHook;
};
