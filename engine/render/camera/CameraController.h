// Brak::JCameraController: the common part of the matrix values that turn
// the frame's mouse sample (and keys) into a camera transform. A valid
// controller sits in the engine's dirty-value list, so it is evaluated
// afresh at its first read in every frame.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/values/AbstractValue.h"

#include <cstdint>

namespace Brak {

class JCameraController : public JAbstractValue<CMatrix> {
public:
    // The stamp of an invalidated controller.
    static constexpr std::uint32_t staleStamp = 0x7FFFFFFF;

    // Never valid-stamped yet; the value is the identity.
    JCameraController();
    JCameraController(const JCameraController& source, CloneMap* cloneMap);
    ~JCameraController() override;

    // The engine time of the last validation or evaluation; staleStamp
    // after an invalidation.
    std::uint32_t getStamp() const { return stamp; }

protected:
    // Stamps the value with the engine clock and enters the dirty-value list.
    void validate() override;
    // Leaves the dirty-value list (not while exiting), stamps staleStamp,
    // then the value invalidation.
    void invalidate() override;
    // Registers, computes the matrix, stores and stamps it, and enters the
    // dirty-value list again for the next frame.
    void evaluate() final;
    // The new matrix from the mouse sample (and the controller's keys).
    virtual CMatrix compute() = 0;

private:
    std::uint32_t stamp = staleStamp;
};

} // namespace Brak
