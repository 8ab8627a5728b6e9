// objview's weapon subjects: a gun, a flak and a gun turret built from the
// game folder's equipment table, each with the camera that shows it.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Group.h"

#include <functional>
#include <string>

namespace objview {

// Where the camera stands, the point it looks at and its far plane.
struct CSubjectView {
    Brak::CVector3<float> from{0, 10, -30};
    Brak::CVector3<float> at{0, 0, 0};
    float farPlane = 500.0f;
    // When set, moves from and at after every frame (a camera that follows).
    std::function<void(Brak::CVector3<float>& from, Brak::CVector3<float>& at)> follow;
};

// Whether subject names a weapon subject ("gun", "flak", "tower").
bool isWeaponSubject(const std::string& subject);

// Loads "Scenario/equipment.txt" and builds the subject under world, which
// is the game world's group; view gets its camera. With repeat set (a
// window) moving targets come round again. The table's errors and a
// missing record are thrown as std::runtime_error.
Brak::CRefPtr<Brak::JNode> makeWeaponSubject(const std::string& subject, Brak::JGroup& world, bool repeat,
                                             CSubjectView& view);

} // namespace objview
