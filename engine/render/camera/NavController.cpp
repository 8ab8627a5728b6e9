/*
 * Flies a camera by mouse and, in the second class, by keys as well. Both keep yaw, pitch and
 * position between evaluations, rebuild the rotation from the two angles, and return it with the
 * position as translation. The mouse step runs first and then overwrites the shared previous
 * pointer position, so the same movement is not applied twice.
 */
#include "engine/render/camera/NavController.h"

#include "engine/render/framework/FrameTiming.h"

#include <algorithm>

namespace Brak {

namespace {

// Pitch acts first, about X, then yaw about the upright Y axis, so the X axis of the view stays
// level and no roll creeps in.
CMatrix pitchYaw(float pitch, float yaw)
{
    CMatrix rx, ry;
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    return rx * ry;
}

// Transforms as a normal, which ignores the translation row and applies only the turn.
CVector3<float> rotated(const CVector3<float>& v, const CMatrix& r)
{
    CVector3<float> out;
    D3DXVec3TransformNormal(&out, &v, &r);
    return out;
}

} // namespace

JNavController::JNavController(const JNavController& source, CloneMap* cloneMap)
    : JCameraController(source, cloneMap), rotation(source.rotation), yaw(source.yaw), pitch(source.pitch),
      position(source.position)
{
}

void JNavController::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JNavController::validate()
{
    JCameraController::validate();
    const CMouseState& mouse = getMouseState();
    setPreviousMousePosition(mouse.x, mouse.y);
}

CMatrix JNavController::currentMatrix() const
{
    CMatrix m = rotation;
    m._41 = position.x;
    m._42 = position.y;
    m._43 = position.z;
    return m;
}

CMatrix JNavController::mouseStep()
{
    const CMouseState& mouse = getMouseState();
    const CMouseState& previous = getPreviousMouseState();
    const float dx = mouse.x - previous.x;
    const float dy = mouse.y - previous.y;
    const bool left = mouse.buttons[0] != 0;
    const bool right = mouse.buttons[1] != 0;

    if (left && !right) {
        yaw += dx;
        pitch -= dy;
        // Rebuilt from the summed angles, not multiplied step by step, so rounding errors do not
        // distort the matrix over time.
        rotation = pitchYaw(pitch, yaw);
    } else if (right && !left) {
        // Moves along the view's own X and Z axes: dx = 0.1 gives 0.5 units along X.
        position += rotated({moveScale * dx, 0.0f, moveScale * dy}, rotation);
    } else if (left && right) {
        position += rotated({moveScale * dx, moveScale * dy, 0.0f}, rotation);
    }
    // The movement is used up, for this controller and later readers.
    setPreviousMousePosition(mouse.x, mouse.y);
    return currentMatrix();
}

CMatrix JNavController::compute() { return mouseStep(); }

JNavContrKbAdd::JNavContrKbAdd(std::uint32_t left, std::uint32_t right, std::uint32_t forward, std::uint32_t back,
    std::uint32_t up, std::uint32_t down, std::uint32_t turnLeft, std::uint32_t turnRight, std::uint32_t pitchDown,
    std::uint32_t pitchUp)
    : keys{left, right, forward, back, up, down, turnLeft, turnRight, pitchDown, pitchUp},
      keyboard(new JKeyboardStates)
{
}

JNavContrKbAdd::JNavContrKbAdd(const JNavContrKbAdd& source, CloneMap* cloneMap)
    : JNavController(source, cloneMap), keys(source.keys)
{
    if (source.keyboard)
        cloneObject(source.keyboard.get(), keyboard, cloneMap);
}

void JNavContrKbAdd::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

CMatrix JNavContrKbAdd::compute()
{
    // Runs even when no key state can be read, so mouse flight works without the keyboard.
    const CMatrix afterMouse = mouseStep();
    if (!keyboard)
        return afterMouse;
    keyboard->ensureValid();
    const std::uint8_t* state = keyboard->getState();
    if (!state)
        return afterMouse;

    std::array<bool, KeyCount> down{};
    // DirectInput sets the high bit of a key's byte while it is down. Codes of 256 and above would
    // read past the key table and count as not pressed.
    for (std::size_t i = 0; i < keys.size(); ++i)
        down[i] = keys[i] < 256 && (state[keys[i]] & 0x80) != 0;

    if (down[TurnLeft])
        yaw -= keyTurn;
    if (down[TurnRight])
        yaw += keyTurn;
    if (down[PitchDown])
        pitch -= keyTurn;
    if (down[PitchUp])
        pitch += keyTurn;
    // Must come before the axes are read, so that this evaluation's turn already steers its
    // movement.
    rotation = pitchYaw(pitch, yaw);

    // The view's axes: the rows of the rotation.
    const CVector3<float> axisX{rotation._11, rotation._12, rotation._13};
    const CVector3<float> axisY{rotation._21, rotation._22, rotation._23};
    const CVector3<float> axisZ{rotation._31, rotation._32, rotation._33};
    CVector3<float> move{0.0f, 0.0f, 0.0f};
    // Dropping the Y part keeps these four keys level, but the step shrinks with the cosine of the
    // pitch: at 60 degrees, forward covers 0.5 units.
    if (down[Left])
        move += CVector3<float>{-axisX.x, 0.0f, -axisX.z};
    if (down[Right])
        move += CVector3<float>{axisX.x, 0.0f, axisX.z};
    if (down[Forward])
        move += CVector3<float>{axisZ.x, 0.0f, axisZ.z};
    if (down[Back])
        move += CVector3<float>{-axisZ.x, 0.0f, -axisZ.z};
    if (down[Up])
        move.y = axisY.y;
    if (down[Down])
        move.y -= axisY.y;
    // At most one unit per axis in one evaluation.
    position.x += std::clamp(move.x, -1.0f, 1.0f);
    position.y += std::clamp(move.y, -1.0f, 1.0f);
    position.z += std::clamp(move.z, -1.0f, 1.0f);
    return currentMatrix();
}

} // namespace Brak
