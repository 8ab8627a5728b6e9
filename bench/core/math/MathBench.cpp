/*
 * Times matrix products, point transforms and the noise functions. The loops feed a result back
 * in, move the input on or mark the output memory as used, so that the compiler can't drop the
 * work or do it just once.
 */
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Noise.h"
#include "engine/core/math/Vector3.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Brak::CMatrix;
using Brak::CVector3;

CMatrix someTransform()
{
    // With row vectors the leftmost factor acts first: scale, then turn, then move.
    return CMatrix::createScaling(CVector3<float>(2, 3, 4)) * CMatrix::createRotationY(0.7f) *
        CMatrix::createTranslation(CVector3<float>(1, -2, 3));
}

void BM_MatrixMultiply(benchmark::State& state)
{
    CMatrix a = someTransform();
    const CMatrix b = CMatrix::createRotationY(0.001f);
    for (auto _ : state) {
        // Each product needs the one before it, so this times a dependent chain. As b is a pure
        // rotation, the entries stay bounded, rounding aside, however many iterations run.
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_MatrixMultiply);

// Transforming a vertex array, as bounding and picking code does.
void BM_Vec3TransformCoordArray(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<D3DXVECTOR3> in(count), out(count);
    for (std::size_t i = 0; i < count; ++i)
        in[i] = D3DXVECTOR3(static_cast<float>(i), static_cast<float>(i % 7), -static_cast<float>(i % 13));
    // The projection makes w differ from point to point, so the divide by w in
    // D3DXVec3TransformCoord has real work to do.
    const CMatrix m = someTransform() * CMatrix::perspectiveFovLH(0.8f, 1.33f, 1, 1000);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i)
            D3DXVec3TransformCoord(&out[i], &in[i], &m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Vec3TransformCoordArray)->Arg(1024);

void BM_Noise3(benchmark::State& state)
{
    float p[3] = {0.1f, 0.2f, 0.3f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Brak::noise3(p));
        p[0] += 0.013f;
        p[1] += 0.007f;
    }
}
BENCHMARK(BM_Noise3);

void BM_Noise1(benchmark::State& state)
{
    float x = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Brak::noise1(x));
        x += 0.013f;
    }
}
BENCHMARK(BM_Noise1);

} // namespace
