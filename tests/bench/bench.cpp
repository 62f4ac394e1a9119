// fluid-bench: the cost of one simulation pass, literal against fast, and how it grows with
// the number of particles. Every particle meets every other, so a pass is n * n pair
// evaluations.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/fast_dynamics.h"
#include "sim/simulation.h"
#include "sim/world.h"
#include "tests/bench/bench_states.h"

namespace {

ParticleList stateFor(int count) { return count == maxParticles ? stirredState() : spreadState(count); }

/// Reports the pairs per pass and the time per pair evaluation.
void setCounters(benchmark::State& state, std::size_t count) {
  const auto pairs = static_cast<double>(count * count);
  state.counters["pairs"] = pairs;
  state.counters["time_per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The pointer stays away with no button held, as in most passes of a real run.
const PointerInput idlePointer{0, 0, false, false};

void BM_PassLiteral(benchmark::State& state) {
  ParticleList particles = stateFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    updateParticlesLiteral(particles, idlePointer);
    benchmark::DoNotOptimize(particles.data());
  }
  setCounters(state, particles.size());
}

void BM_PassFast(benchmark::State& state) {
  ParticleList particles = stateFor(static_cast<int>(state.range(0)));
  NeighbourCache cache;
  reserveNeighbourCache(cache, particles.size());
  for (auto _ : state) {
    updateParticlesFast(particles, idlePointer, cache);
    benchmark::DoNotOptimize(particles.data());
  }
  setCounters(state, particles.size());
}

}  // namespace

BENCHMARK(BM_PassLiteral)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PassFast)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
