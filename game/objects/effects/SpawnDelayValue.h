// Brak::JSpawnDelayValue: a particle system's spawn interval that follows
// the distance its moving node travels, so that a wake drops one particle
// per `spacing` units and at least one every `maxDelay` milliseconds.
//
// It is read afresh in every frame in which it is read: its registration
// puts it on the frame's list of changed values, and the frame move makes
// it out of date once.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/core/values/AbstractValue.h"

#include <cstdint>

namespace Brak {

class JSpawnDelayValue : public JAbstractValue<std::int32_t> {
public:
    // node: the moving node whose velocity is read; not counted (the node
    // owns the particle system that reads this value).
    JSpawnDelayValue(float spacing, std::int32_t maxDelay, JNode* node);
    // Clone-map copy: spacing and maxDelay; the node's copy when the map
    // holds one, else the same node.
    JSpawnDelayValue(const JSpawnDelayValue& source, CloneMap* cloneMap);
    ~JSpawnDelayValue() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    float getSpacing() const { return spacing; }
    std::int32_t getMaxDelay() const { return maxDelay; }
    JNode* getNode() const { return node; }

    // The interval for a speed: maxDelay at rest (speed at most 0.00001,
    // or NaN), else 1 + nearest(1000 x spacing / speed) (ties to even),
    // capped at maxDelay.
    static std::int32_t delayFor(float spacing, std::int32_t maxDelay, float speed);

protected:
    // Joins the frame's list of changed values.
    void validate() override;
    // Leaves that list, then the value invalidation.
    void invalidate() override;
    // maxDelay without a velocity value, else delayFor its length.
    void evaluate() override;

private:
    float spacing;
    std::int32_t maxDelay;
    JNode* node;
};

} // namespace Brak
