// JAnimationSetController: switches a model between two poses by running
// all its keyframe animations forward or backward together (an aircraft's
// undercarriage). It collects the alphas of the path interpolators that
// drive the model's position/rotation/scale transforms; a change of state
// in the middle of a movement reverses it from where it is.
//
// Times are milliseconds on the engine's frame clock.
#pragma once

#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/core/values/AlphaController.h"

#include <cstdint>
#include <vector>

namespace Brak {
class JNode;
} // namespace Brak

class JAnimationSetController : public JClass {
public:
    // Collects the alphas under model, each once in tree order, and puts
    // them at the end of the pose state (Invert = state). depth is passed
    // along the walk and has no effect.
    JAnimationSetController(Brak::JNode* model, int depth, bool state);

    // When state differs from the current one: runs toward it (animated or
    // at once) and stores it.
    void setState(bool state, bool animate);
    // Moves every alpha toward direction: from the start, or reversing a
    // movement under way from where it stands, or to the end at once
    // without animate. The same direction during a movement does nothing.
    void run(bool direction, bool animate);

    bool getState() const { return state; }
    bool getDirection() const { return direction; }
    std::int32_t getLength() const { return length; }
    std::uint32_t getStartTime() const { return startTime; }
    const std::vector<Brak::CRefPtr<Brak::JAlpha>>& getAlphas() const { return alphas; }
    // Whether a movement is still under way.
    bool isMoving() const;

private:
    void collect(Brak::JNode* node, int depth);
    void add(Brak::JAlpha* alpha);

    // -10000: the first change finds no movement under way.
    std::uint32_t startTime = std::uint32_t(-10000);
    std::int32_t length = 0;
    bool direction = false;
    std::vector<Brak::CRefPtr<Brak::JAlpha>> alphas;
    bool state = false;
};
