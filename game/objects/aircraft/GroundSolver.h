// The pose solver of the ground pass: turns and lifts an aircraft so that
// its lowest contact points rest on the ground under it. One record per
// pass; it works on the caller's arrays and allocates nothing while they
// are large enough.
#pragma once

#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector3.h"

#include <cstddef>

struct CGroundSolver {
    // Levels deeper than this stop turning.
    static constexpr int kMaxDepth = 8;

    // Contact points in the aircraft's frame, and one flag per point (set
    // when the point was found below the ground).
    const Brak::CVector3<float>* points = nullptr;
    int* flags = nullptr;
    std::size_t count = 0;

    // The pose and motion going in.
    Brak::CVector3<float> position{0.0f, 0.0f, 0.0f};
    Brak::CQuaternion<float> orientation = Brak::CQuaternion<float>::identity();
    Brak::CVector3<float> velocity{0.0f, 0.0f, 0.0f};
    Brak::CVector3<float> angularVelocity{0.0f, 0.0f, 0.0f};

    int depth = 0;
    // The point the current level turns about; -1 at the top (the
    // aircraft's origin).
    int pivot = -1;
    int pivotCount = 0;
    int pivots[3] = {-1, -1, -1};

    // The pose and motion coming out.
    Brak::CVector3<float> resultPosition{0.0f, 0.0f, 0.0f};
    Brak::CQuaternion<float> resultOrientation = Brak::CQuaternion<float>::identity();
    Brak::CVector3<float> resultVelocity{0.0f, 0.0f, 0.0f};
    Brak::CVector3<float> resultAngularVelocity{0.0f, 0.0f, 0.0f};
    // The deepest level reached.
    int deepest = 0;

    // Clears the flags, settles, and stops a sinking result once any
    // point bears.
    void solve(float h);
    // One level of the recursive settling; the ground is the terrain's
    // height under the input position, taken as level.
    void settle(float h);

private:
    Brak::CVector3<float> worldPoint(std::size_t i, const Brak::CQuaternion<float>& q,
                                     const Brak::CVector3<float>& at) const;
    // Lifts the result so that its lowest point lies at g.
    void restOnGround(float g);
};
