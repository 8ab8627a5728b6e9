// Camera controller tests: mouse states written into the framework's mouse
// sample, one frame move per evaluation, matrices compared with a tolerance.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/FrameTiming.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cameratest {

// left, right, middle
inline Brak::CMouseState mouseAt(float x, float y, bool left = false, bool right = false, bool middle = false)
{
    Brak::CMouseState m;
    m.x = x;
    m.y = y;
    m.buttons[0] = left ? 1 : 0;
    m.buttons[1] = right ? 1 : 0;
    m.buttons[2] = middle ? 1 : 0;
    return m;
}

inline ::testing::AssertionResult near(const Brak::CMatrix& a, const Brak::CMatrix& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::abs(a.m[r][c] - b.m[r][c]) > tolerance)
                return ::testing::AssertionFailure()
                       << "element " << r << c << ": " << a.m[r][c] << " vs " << b.m[r][c];
    return ::testing::AssertionSuccess();
}

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Brak::resetFrameState();
        Brak::setMouseStates({}, {});
        // The dirty-value walk runs from the second frame move on.
        Brak::frameMove(0);
    }
    void TearDown() override
    {
        Brak::setMouseStates({}, {});
        Brak::resetFrameState();
    }
    // The next frame with the given pointer sample; the controller is
    // evaluated at its first read.
    template <class C>
    Brak::CMatrix frame(C& controller, const Brak::CMouseState& current, const Brak::CMouseState& previous)
    {
        Brak::setMouseStates(current, previous);
        Brak::frameMove(10);
        return controller.getValue();
    }
};

} // namespace cameratest
