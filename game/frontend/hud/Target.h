// JIngameUI::JTarget: a target marker (a frame, a life bar and a cross) of
// "ui/game/target.psd", placed over an enemy aircraft or a building part.
// The radar keeps four prototypes; its pool clones them.
#pragma once

#include "game/frontend/hud/IngameUI.h"

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"

#include <cstdint>
#include <optional>

class JGameObject;

class JIngameUI::JTarget : public Brak::JGroup {
public:
    // Beyond this distance a building part gets no marker.
    static constexpr float kPartRange = 2500.0f;

    // A prototype: clones of the image's layer frameName, "life" and
    // "cross". Scene lookups throw JScene::exception.
    explicit JTarget(const std::string& frameName);
    JTarget(const JTarget& source, Brak::CloneMap* cloneMap);
    ~JTarget() override;
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override;

    // The translation to the point's device position (each coordinate
    // clamped to -1..1) scaled by the frame centre, y down; nothing when
    // the point cannot be projected.
    std::optional<Brak::CMatrix> placeAt(const Brak::CVector3<float>& point) const;
    std::optional<Brak::CMatrix> placeScaled(const Brak::CVector3<float>& point, float sx, float sy) const;
    // Over a target at position with life (1 full) and its aim point, seen
    // from the player at from with the gun's reach: shown when 0 < distance
    // < reach and the target is in front. True when shown.
    bool placeOverTarget(const Brak::CVector3<float>& position, float lifeValue, const Brak::CVector3<float>& aim,
                         const Brak::CVector3<float>& from, float reach);
    // Over an aircraft, for the HUD's aircraft information.
    bool placeOverAircraft(JGameObject& aircraft);
    // Over a part node (null: the origin) within 2500 of the player at from;
    // only the frame shows. True when shown.
    bool placeOverPart(Brak::JNode* part, const Brak::CVector3<float>& from);

    Brak::CRefPtr<Brak::JNode> frame;
    Brak::CRefPtr<Brak::JNode> lifeBar;
    Brak::CRefPtr<Brak::JNode> cross;
    std::uint32_t unsetWord = 0;
    Brak::CVector3<float> frameCentre{0, 0, 0};
    Brak::CVector3<float> lifeOrigin{0, 0, 0};

private:
    void hideMarker();
};
