// Smoke trails and particle geometries on a headless 160 x 120 device: a
// camera 10 units back on -z looking along +z, a holder frame at the origin
// for the drawn nodes, ring read-back, and reference images (PNG beside
// this file, written with BRAK_WRITE_REFERENCES set and checked by eye).
#pragma once

#include "ParticleSceneFixture.h"
#include "render_gl/material/TextureFiles.h"

#include <filesystem>

namespace trailtest {

constexpr UINT kViewWidth = 160;
constexpr UINT kViewHeight = 120;

class TrailFixture : public particlescenetest::ParticleSceneFixture {
protected:
    TrailFixture()
        : ParticleSceneFixture(kViewWidth, kViewHeight, Brak::CMatrix::createTranslation(Brak::CVector3<float>(0, 0, -10)),
              "render_gl/particles/")
    {
    }
};

} // namespace trailtest
