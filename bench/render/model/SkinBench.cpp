// CPU skinning: UpdateSkinnedMesh on a 10,000-vertex mesh (position,
// normal, one texture coordinate) with two influences per vertex from 16
// bones, against the same positions and normals transformed by one matrix
// (D3DXVec3TransformCoord / D3DXVec3TransformNormal, the vertex copied
// first, as the skinning copies it). Every iteration runs skin, transform,
// transform, skin (A-B-B-A). Counters: microseconds per pass of each side
// and the median over iterations of their ratio (goal: at most 3).
#include "bench/support/Goals.h"
#include "platform/d3dx9/D3DXSkin.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Field order and sizes have to match kFvf: 12 bytes of position, 12 of normal and 8 of texture
// coordinate, 32 in all. The skinning gets bare pointers to these vertices and knows their layout
// only from that code.
struct Vertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float uv[2];
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr DWORD kVertices = 10000;
constexpr DWORD kBones = 16;

void BM_UpdateSkinnedMeshAgainstOneMatrix(benchmark::State& state)
{
    benchsupport::setGoals(state, "median_ratio<=3");
    std::vector<Vertex> source(kVertices), skinned(kVertices), transformed(kVertices);
    // A grid of 100 by 100 points with a slight ripple in z: vertex 4217 lands at x 1.7, y 4.2, z
    // 0.15. The shared normal has unit length, since 0.36 + 0.64 = 1.
    for (DWORD v = 0; v < kVertices; ++v) {
        source[v].position = D3DXVECTOR3(float(v % 100) * 0.1f, float(v / 100) * 0.1f, float(v % 7) * 0.05f);
        source[v].normal = D3DXVECTOR3(0.0f, 0.6f, 0.8f);
        source[v].uv[0] = float(v % 100) / 100.0f;
        source[v].uv[1] = float(v / 100) / 100.0f;
    }
    ID3DXSkinInfo* skin = nullptr;
    if (D3DXCreateSkinInfoFVF(kVertices, kFvf, kBones, &skin) != D3D_OK) {
        state.SkipWithError("no skin information");
        return;
    }
    // The weights set below, 0.7 and 0.3, both lie above this minimum, so neither influence is
    // dropped.
    skin->SetMinBoneInfluence(0.02f);
    for (DWORD b = 0; b < kBones; ++b) {
        std::vector<DWORD> vertices;
        std::vector<float> weights;
        // Vertex v follows bone v % 16 with 0.7 and bone (v + 1) % 16 with 0.3, so its weights sum
        // to 1; vertex 15 wraps round to bones 15 and 0. As 16 divides 10,000, each bone lists
        // 1,250 vertices, 625 at each weight.
        for (DWORD v = 0; v < kVertices; ++v) {
            if (v % kBones == b) {
                vertices.push_back(v);
                weights.push_back(0.7f);
            } else if ((v + 1) % kBones == b) {
                vertices.push_back(v);
                weights.push_back(0.3f);
            }
        }
        skin->SetBoneInfluence(b, DWORD(vertices.size()), vertices.data(), weights.data());
    }
    std::vector<D3DXMATRIX> transforms(kBones), inverseTransposes(kBones);
    for (DWORD b = 0; b < kBones; ++b) {
        D3DXMATRIX rotation, translation, inverse;
        D3DXMatrixRotationYawPitchRoll(&rotation, 0.1f * float(b), 0.05f * float(b), 0.02f * float(b));
        D3DXMatrixTranslation(&translation, float(b), 0.5f, -float(b));
        // D3DX multiplies row vectors from the left, so this order rotates first and then
        // translates.
        D3DXMatrixMultiply(&transforms[b], &rotation, &translation);
        D3DXMatrixInverse(&inverse, nullptr, &transforms[b]);
        D3DXMatrixTranspose(&inverseTransposes[b], &inverse);
    }
    const D3DXMATRIX& one = transforms[3];

    auto skinPass = [&] {
        skin->UpdateSkinnedMesh(transforms.data(), inverseTransposes.data(), source.data(), skinned.data());
        benchmark::DoNotOptimize(skinned.data());
        benchmark::ClobberMemory();
    };
    auto transformPass = [&] {
        for (DWORD v = 0; v < kVertices; ++v) {
            std::memcpy(&transformed[v], &source[v], sizeof(Vertex));
            D3DXVec3TransformCoord(&transformed[v].position, &source[v].position, &one);
            // The matrix holds only a rotation and a translation, so normals need no inverse
            // transpose here.
            D3DXVec3TransformNormal(&transformed[v].normal, &source[v].normal, &one);
        }
        benchmark::DoNotOptimize(transformed.data());
        benchmark::ClobberMemory();
    };
    auto timed = [](auto& f) {
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    double skinTotal = 0;
    double transformTotal = 0;
    for (auto _ : state) {
        // With a steady drift of 1 us per pass, skinning gains 0 + 3 and the transform 1 + 2, so
        // the ratio keeps no bias.
        const double s1 = timed(skinPass);
        const double t1 = timed(transformPass);
        const double t2 = timed(transformPass);
        const double s2 = timed(skinPass);
        skinTotal += s1 + s2;
        transformTotal += t1 + t2;
        ratios.push_back((s1 + s2) / (t1 + t2));
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = double(state.iterations()) * 2;
    state.counters["skin_us"] = skinTotal / n;
    state.counters["one_matrix_us"] = transformTotal / n;
    // Relies on the sort above. An even count takes the upper of the two middle values: of four
    // ratios, the third smallest.
    state.counters["median_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    skin->Release();
}
BENCHMARK(BM_UpdateSkinnedMeshAgainstOneMatrix)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
