/*
 * Plays the keyframe animations found under a model as one movement that can be turned round
 * midway. The constructor walks the node tree, gathers the alphas behind the transform paths and
 * takes the longest duration as the common length. setState passes a changed state to run, which
 * restarts or reverses all alphas together. Both run and isMoving judge from startTime and length
 * whether a movement is still going on.
 */
#include "game/objects/aircraft/AnimationSetController.h"

#include "engine/core/scene/Group.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "game/objects/base/FrameTimer.h"

#include <algorithm>

using namespace Brak;

namespace {

template <class T>
JAlpha* alphaOf(JAbstractValue<T>* value)
{
    // Values that are not path interpolators give null, which add ignores.
    auto* path = dynamic_cast<JPathInterpolator<T>*>(value);
    return path ? dynamic_cast<JAlpha*>(path->getAlpha()) : nullptr;
}

std::uint32_t now() { return getClock().getTime(); }

} // namespace

JAnimationSetController::JAnimationSetController(JNode* model, int depth, bool initialState) : state(initialState)
{
    collect(model, depth);
    for (const CRefPtr<JAlpha>& alpha : alphas) {
        length = std::max(length, alpha->getIncreasingAlphaDuration());
        alpha->setLoopCount(1);
        alpha->setTime(length);
        alpha->setInvert(initialState);
    }
}

void JAnimationSetController::collect(JNode* node, int depth)
{
    if (!node)
        return;
    if (auto* prs = dynamic_cast<JPRSTransform*>(node->getTransformSlot().get())) {
        add(alphaOf(prs->getPositionSlot().get()));
        add(alphaOf(prs->getRotationSlot().get()));
        add(alphaOf(prs->getScaleSlot().get()));
        add(alphaOf(prs->getShearSlot().get()));
    }
    if (auto* group = dynamic_cast<JGroup*>(node))
        for (const CRefPtr<JNode>& child : group->getChildren())
            collect(child.get(), depth + 1);
}

void JAnimationSetController::add(JAlpha* alpha)
{
    if (alpha && std::find(alphas.begin(), alphas.end(), alpha) == alphas.end())
        alphas.emplace_back(alpha);
}

bool JAnimationSetController::isMoving() const { return isTimerRunning(startTime, length); }

void JAnimationSetController::run(bool toward, bool animate)
{
    const std::uint32_t t = now();
    // The unsigned subtraction wraps, so the initial start time of -10000 read at clock 0 gives
    // 10000 elapsed.
    const std::int32_t elapsed = std::int32_t(t - startTime);
    if (elapsed > length) {
        for (const CRefPtr<JAlpha>& alpha : alphas) {
            alpha->setInvert(toward);
            alpha->setTime(animate ? 0 : length);
            alpha->setRunning(true);
        }
        direction = toward;
        // Without animation the start is set back by the whole length, so no movement time
        // remains.
        startTime = animate ? t : t - std::uint32_t(length);
        return;
    }
    if (toward == direction)
        return;
    for (const CRefPtr<JAlpha>& alpha : alphas) {
        // With a length of 2000 and 500 elapsed, the reversed alphas start at 1500 and startTime
        // becomes t - 1500, leaving 500 to run back.
        alpha->setTime(animate ? length - elapsed : length);
        alpha->setInvert(toward);
    }
    direction = toward;
    startTime = animate ? t - std::uint32_t(length) + std::uint32_t(elapsed) : t - std::uint32_t(length);
}

void JAnimationSetController::setState(bool newState, bool animate)
{
    if (newState == state)
        return;
    run(newState, animate);
    state = newState;
}
