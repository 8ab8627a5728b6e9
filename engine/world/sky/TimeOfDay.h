// The time of day of the sky: the weight that blends a weather's Day,
// Sunset and Night values for a sun angle, the blended state the horizon
// keeps, and the projection that puts the sky just before the far plane.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "platform/d3d9/D3D9.h"

#include <vector>

namespace Brak {

// The sun's angle from the zenith in [0, pi]: |a| reduced modulo 2 pi,
// mirrored when past pi. Angles in [-pi, pi] keep their size.
float angleFromZenith(float angle);

// The time-of-day weight t for a sun angle: 1 overhead, 0 on the horizon,
// -1 straight below; power shapes both halves.
float timeOfDayFactor(float angle, float power);

// A copy of projection whose z column is its w column times 0.99998474, so
// that whatever it draws lands just in front of the far plane.
CMatrix farPlaneProjection(const CMatrix& projection);

// What the horizon's time-of-day update fills.
struct CTimeOfDay {
    struct CStar {
        float azimuth;   // radians
        float elevation; // radians
        float brightness;
    };

    CMatrix sunMatrix = CMatrix::identity();
    float hazePower = 0;
    float t = 0;
    CVector3<float> blendedCloudColor;
    CVector3<float> blendedHazeColor;
    CVector3<float> blendedSkyColor;
    CVector3<float> blendedSunColor;
    CVector3<float> blendedSunDiskColor;
    float blendedSunSize = 0;
    CVector3<float> blendedAmbientLight;
    CVector3<float> blendedSunLight;
    // Night factor n (0 until 75 degrees, 1 from 105), star scale s and
    // the moon's alpha before clamping.
    float nightFactor = 0;
    float starScale = 0;
    float moonAlpha = 0;
    D3DCOLOR moonColour = 0;
    std::vector<CStar> visibleStars;
    // Runs of the update (tests count them).
    unsigned updates = 0;
};

} // namespace Brak
