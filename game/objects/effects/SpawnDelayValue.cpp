#include "game/objects/effects/SpawnDelayValue.h"

#include "engine/render/core/Frame.h"

#include <cmath>

namespace Brak {

JSpawnDelayValue::JSpawnDelayValue(float spacing, std::int32_t maxDelay, JNode* node)
    : spacing(spacing), maxDelay(maxDelay), node(node)
{
    value = maxDelay;
}

JSpawnDelayValue::JSpawnDelayValue(const JSpawnDelayValue& source, CloneMap* cloneMap)
    : JAbstractValue<std::int32_t>(source, cloneMap), spacing(source.spacing), maxDelay(source.maxDelay),
      node(source.node)
{
    value = maxDelay;
    if (cloneMap && source.node)
        if (const auto copy = cloneMap->find(source.node); copy != cloneMap->end())
            if (auto* copied = dynamic_cast<JNode*>(copy->second.get()))
                node = copied;
}

JSpawnDelayValue::~JSpawnDelayValue()
{
    if (!programExiting())
        removeDirtyValue(*this);
}

std::int32_t JSpawnDelayValue::delayFor(float spacing, std::int32_t maxDelay, float speed)
{
    // A NaN speed fails the test as a resting node does.
    if (!(speed > 0.00001f))
        return maxDelay;
    const float steps = std::nearbyint(1000.0f * spacing / speed);
    // Compared before the conversion: an infinite or NaN quotient, or one
    // beyond any int, gives the cap.
    if (!(steps + 1.0f < float(maxDelay)))
        return maxDelay;
    // Below zero only for a negative spacing: at least one millisecond.
    return steps < 0.0f ? 1 : 1 + std::int32_t(steps);
}

void JSpawnDelayValue::validate() { addDirtyValue(*this); }

void JSpawnDelayValue::invalidate()
{
    if (!programExiting())
        removeDirtyValue(*this);
    JAbstractValue<std::int32_t>::invalidate();
}

void JSpawnDelayValue::evaluate()
{
    ensureValid();
    value = node && node->hasVelocity() ? delayFor(spacing, maxDelay, node->getVelocity().getLength()) : maxDelay;
    setValid(true);
    // The frame move empties the list: come back for the next frame.
    addDirtyValue(*this);
}

} // namespace Brak
