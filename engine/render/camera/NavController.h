// Brak::JNavController: free flight by mouse. Left drag turns, right drag
// moves in the horizontal plane of the view, both move in the view plane.
// Brak::JNavContrKbAdd adds flight with ten keys. Both consume the pointer
// movement: they write the frame's previous pointer position.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/render/camera/CameraController.h"
#include "engine/render/input/KeyboardStates.h"

#include <array>
#include <cstdint>

namespace Brak {

class JNavController : public JCameraController {
public:
    // Movement per normalised pointer unit.
    static constexpr float moveScale = 5.0f;

    // Identity rotation, zero angles and position.
    JNavController() = default;
    JNavController(const JNavController& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // RotationX(pitch) x RotationY(yaw), as the last evaluation left it.
    CMatrix rotation = CMatrix::identity();
    float yaw = 0.0f;
    float pitch = 0.0f;
    CVector3<float> position{0.0f, 0.0f, 0.0f};

protected:
    // Also copies the current pointer position into the previous one, so
    // the first evaluation sees no movement.
    void validate() override;
    // The mouse step; the value is the rotation with the position as
    // translation. The movement is consumed.
    CMatrix compute() override;
    CMatrix mouseStep();
    CMatrix currentMatrix() const;
};

class JNavContrKbAdd : public JNavController {
public:
    // Indices into the key codes, in construction order.
    enum Key { Left, Right, Forward, Back, Up, Down, TurnLeft, TurnRight, PitchDown, PitchUp, KeyCount };
    // Radians per evaluation for the turn and pitch keys.
    static constexpr float keyTurn = 0.05f;

    // Ten DirectInput key codes in the order of Key; creates the keyboard.
    JNavContrKbAdd(std::uint32_t left, std::uint32_t right, std::uint32_t forward, std::uint32_t back, std::uint32_t up,
        std::uint32_t down, std::uint32_t turnLeft, std::uint32_t turnRight, std::uint32_t pitchDown,
        std::uint32_t pitchUp);
    // Clone-map copy: the fields and the codes; the keyboard is shared.
    JNavContrKbAdd(const JNavContrKbAdd& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JKeyboardStates* getKeyboard() const { return keyboard.get(); }

    std::array<std::uint32_t, KeyCount> keys{};

protected:
    // The mouse step, then one key step when the keyboard has a state.
    CMatrix compute() override;

private:
    CRefPtr<JKeyboardStates> keyboard;
};

} // namespace Brak
