// The distance from a point to a box placed by a matrix, as the blast
// reaction measures it.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"

#include <cstdint>
#include <cstring>

// The distance from point to the hull of four corners of box transformed by
// m: the min corner and its three neighbours along x, y and z (a
// tetrahedron, not the whole box); 0 inside it.
float distanceToTransformedBox(const Brak::CVector3<float>& point, const Brak::CBoundingBox<float>& box,
                               const Brak::CMatrix& m);

// That hull kept for one box and matrix: what does not depend on the point
// (the corner, the edges, the faces' normals) is made when it is placed, and
// distance() gives the same distances as distanceToTransformedBox.
class CPlacedBoxHull {
public:
    // Takes box and m.
    void place(const Brak::CBoundingBox<float>& box, const Brak::CMatrix& m);
    // The same with m known by a stamp, equal stamps promising the same m
    // (JNode::getWorldMatrix): remade when the stamp or the box's bits
    // differ from the last placed this way.
    void place(const Brak::CBoundingBox<float>& b, const Brak::CMatrix& m, std::uint64_t s)
    {
        if (!(stamped && s == stamp && std::memcmp(&b, &box, sizeof(box)) == 0))
            placeStamped(b, m, s);
    }
    float distance(const Brak::CVector3<float>& point) const;

private:
    void placeStamped(const Brak::CBoundingBox<float>& b, const Brak::CMatrix& m, std::uint64_t s);
    void make();

    Brak::CMatrix matrix;
    Brak::CBoundingBox<float> box;
    std::uint64_t stamp = 0;
    // Last placed with a stamp: matrix is the one stamp stands for.
    bool stamped = false;
    // The matrix is affine: the rows below hold the min corner placed, its
    // three edges and the faces' normals across x, y, z.
    bool affine = false;
    float volume = 0.0f;
    alignas(16) float corner[4], edges[3][4], normals[3][4];
};
