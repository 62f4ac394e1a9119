// The fast update against the literal one over long scripted runs, every stored float
// compared after every pass, in each pointer mode. Built once with the kernels this
// processor picks and once with the baseline kernels only.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "sim/emitter.h"
#include "sim/simulation.h"
#include "tests/support/particle_compare.h"
#include "tests/support/pointer_script.h"

namespace {

struct LongRun {
  const char* name;
  ButtonMode mode;
  std::uint32_t seed;
};

// Names the run in test listings and failures.
void PrintTo(const LongRun& run, std::ostream* out) { *out << run.name; }

class FastAgainstLiteral : public ::testing::TestWithParam<LongRun> {};

// Passes of each run: nearly all of them at 200 particles; the sanitizer build runs fewer.
constexpr std::uint32_t runPasses = FLUID_LONG_TEST_PASSES;

TEST_P(FastAgainstLiteral, StoresTheSameBitsAfterEveryPass) {
  const LongRun& run = GetParam();
  ParticleList literal;
  Simulation fast = makeSimulation();
  RandomSource literalRandom = seedRandom(run.seed);
  RandomSource fastRandom = seedRandom(run.seed);
  PointerScript script{seedRandom(run.seed ^ 0x5eed5eedu), run.mode};
  for (std::uint32_t pass = 1; pass <= runPasses; ++pass) {
    const PointerInput pointer = nextPointer(script);
    emitParticle(literal, pass, literalRandom);
    updateParticlesLiteral(literal, pointer);
    simulatePass(fast, pass, fastRandom, pointer);
    const int diff = firstDifference(literal, fast.particles);
    ASSERT_EQ(-1, diff) << "pass " << pass << ", particle " << diff;
  }
}

INSTANTIATE_TEST_SUITE_P(PointerModes, FastAgainstLiteral,
                         ::testing::Values(LongRun{"noButton", ButtonMode::none, 1},
                                           LongRun{"attracting", ButtonMode::left, 2},
                                           LongRun{"repelling", ButtonMode::right, 3},
                                           LongRun{"bothButtons", ButtonMode::both, 4},
                                           LongRun{"changingButtons", ButtonMode::any, 5}),
                         [](const ::testing::TestParamInfo<LongRun>& run) { return run.param.name; });

}  // namespace
