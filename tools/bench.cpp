// fluid-bench: the cost of one simulation pass, literal against fast, and how it grows with
// the number of particles. Every particle meets every other, so a pass is n * n pair
// evaluations.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/emitter.h"
#include "sim/fast_dynamics.h"
#include "sim/pass.h"
#include "sim/world.h"
#include "tools/pointer_script.h"

namespace {

/// The state after 1000 passes of a run stirred with every button combination: 200
/// particles, most of them pooled at the bottom.
ParticleList stirredState() {
  ParticleList particles;
  NeighbourCache cache;
  RandomSource random = seedRandom(1);
  PointerScript script{seedRandom(2), ButtonMode::any};
  for (std::uint32_t pass = 1; pass <= 1000; ++pass) simulatePass(particles, pass, random, nextPointer(script), cache);
  return particles;
}

/// `count` particles spread over the lower half of the window, built directly.
ParticleList spreadState(int count) {
  ParticleList particles;
  RandomSource random = seedRandom(3);
  for (int i = 0; i < count; ++i) {
    Particle p = makeParticle(drawRandom(random), drawRandom(random));
    p.x = static_cast<float>(drawRandom(random)) / randomMax * worldWidth;
    p.y = worldHeight / 2.0f + static_cast<float>(drawRandom(random)) / randomMax * (worldHeight / 2.0f);
    particles.push_back(p);
  }
  return particles;
}

ParticleList stateFor(int count) { return count == maxParticles ? stirredState() : spreadState(count); }

void setCounters(benchmark::State& state, std::size_t count) {
  const auto pairs = static_cast<double>(count * count);
  state.counters["pairs"] = pairs;
  state.counters["ns_per_pair"] =
      benchmark::Counter(pairs * static_cast<double>(state.iterations()) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
