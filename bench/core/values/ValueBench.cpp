/*
 * Times a graph of values, where products take their inputs from other values, and the lookup on a
 * keyed path. The graph benchmarks differ in when they read: with no write in between, after each
 * write, or not at all while writing. What is read before a timed loop decides which products are
 * up to date when it starts.
 */
#include "engine/core/values/MulValue.h"
#include "engine/core/values/Path.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::JValue;

// Reading a current value: one flag test and a reference.
void BM_ReadCurrentValue(benchmark::State& state)
{
    CRefPtr<JValue<CMatrix>> input(new JValue<CMatrix>(CMatrix::identity()));
    CRefPtr<Brak::JMulValue<CMatrix, CMatrix, CMatrix>> product(
        new Brak::JMulValue<CMatrix, CMatrix, CMatrix>(input.get(), CMatrix::createTranslation({1, 2, 3})));
    // Works out the product now, so that the loop doesn't time the multiplication.
    product->getValue();
    for (auto _ : state)
        benchmark::DoNotOptimize(&product->getValue());
}
BENCHMARK(BM_ReadCurrentValue);

// Write then read through a chain of products, state.range(0) deep.
void BM_WriteAndReadChain(benchmark::State& state)
{
    CRefPtr<JValue<CMatrix>> input(new JValue<CMatrix>(CMatrix::identity()));
    std::vector<CRefPtr<Brak::JMulValue<CMatrix, CMatrix, CMatrix>>> chain;
    Brak::JAbstractValue<CMatrix>* last = input.get();
    for (int i = 0; i < state.range(0); ++i) {
        chain.emplace_back(new Brak::JMulValue<CMatrix, CMatrix, CMatrix>(last, CMatrix::createRotationY(0.1f)));
        last = chain.back().get();
    }
    float angle = 0;
    for (auto _ : state) {
        // The angle moves on so that each write brings a new matrix, and the read at the far end
        // then needs every product again: 64 multiplications at depth 64.
        input->setValue(CMatrix::createRotationY(angle += 0.01f));
        benchmark::DoNotOptimize(&last->getValue());
    }
}
BENCHMARK(BM_WriteAndReadChain)->Arg(1)->Arg(8)->Arg(64);

// Repeated writes without a read stop at the first out-of-date level.
void BM_RepeatedWrites(benchmark::State& state)
{
    CRefPtr<JValue<float>> input(new JValue<float>(0));
    std::vector<CRefPtr<Brak::JMulValue<float, float, float>>> users;
    for (int i = 0; i < 64; ++i) {
        users.emplace_back(new Brak::JMulValue<float, float, float>(1, 2));
        // Replaces the constant 1 by the shared input, so all 64 products hang directly on it,
        // side by side rather than in a chain.
        users.back()->connectFirst(input.get());
        users.back()->getValue();
    }
    float v = 0;
    for (auto _ : state)
        input->setValue(v += 1);
}
BENCHMARK(BM_RepeatedWrites);

// Path lookup on a table of state.range(0) keys.
void BM_PathLookup(benchmark::State& state)
{
    std::vector<Brak::CPathKey<float>> keys;
    for (int i = 0; i < state.range(0); ++i)
        keys.push_back({float(i), float(i * i)});
    CRefPtr<Brak::JPath<float>> path(new Brak::JPath<float>(keys.data(), keys.size()));
    float t = 0;
    for (auto _ : state) {
        // Small steps put two or three lookups between neighbouring keys. With 8 keys at 0 to 7, t
        // also passes the last key at 7.03, 7.40 and 7.77 before 8.14 goes back to 0.
        t += 0.37f;
        if (t >= float(keys.size()))
            t = 0;
        benchmark::DoNotOptimize(path->getValueAt(t));
    }
}
BENCHMARK(BM_PathLookup)->Arg(8)->Arg(256);

} // namespace
