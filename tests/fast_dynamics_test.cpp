#include "sim/fast_dynamics.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "particle_fixtures.h"
#include "sim/emitter.h"
#include "sim/pass.h"
#include "tools/pointer_script.h"

namespace {

/// Index of the first particle whose stored floats differ, or -1.
int firstDifference(const ParticleList& a, const ParticleList& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (bitsOf(a[i]) != bitsOf(b[i])) return static_cast<int>(i);
  }
  return -1;
}

/// Runs `passes` passes of a scripted run twice, literal and fast, and compares every stored
/// float after every pass.
void expectIdenticalRuns(ButtonMode mode, std::uint32_t seed, std::uint32_t passes) {
  ParticleList literal;
  Simulation fast = makeSimulation();
  RandomSource literalRandom = seedRandom(seed);
  RandomSource fastRandom = seedRandom(seed);
  PointerScript script{seedRandom(seed ^ 0x5eed5eedu), mode};
  for (std::uint32_t pass = 1; pass <= passes; ++pass) {
    const PointerInput pointer = nextPointer(script);
    emitParticle(literal, pass, literalRandom);
    updateParticlesLiteral(literal, pointer);
    simulatePass(fast, pass, fastRandom, pointer);
    const int diff = firstDifference(literal, fast.particles);
    ASSERT_EQ(-1, diff) << "pass " << pass << ", particle " << diff;
  }
}

// Five runs of this many passes: 100,000 in the normal build, nearly all at 200 particles;
// the sanitizer build runs fewer.
constexpr std::uint32_t runPasses = FLUID_LONG_TEST_PASSES;

TEST(UpdateParticlesFast, MatchesLiteralWithNoButton) { expectIdenticalRuns(ButtonMode::none, 1, runPasses); }
TEST(UpdateParticlesFast, MatchesLiteralWhileAttracting) { expectIdenticalRuns(ButtonMode::left, 2, runPasses); }
TEST(UpdateParticlesFast, MatchesLiteralWhileRepelling) { expectIdenticalRuns(ButtonMode::right, 3, runPasses); }
TEST(UpdateParticlesFast, MatchesLiteralWithBothButtons) { expectIdenticalRuns(ButtonMode::both, 4, runPasses); }
TEST(UpdateParticlesFast, MatchesLiteralWithChangingButtons) { expectIdenticalRuns(ButtonMode::any, 5, runPasses); }

TEST(UpdateParticlesFast, MatchesLiteralOnCloseAndCoincidentParticles) {
  // Pairs on one point, at exactly d2 = 1, under a pixel apart, at the crowding floor, on
  // the wall lines, and a count that is no multiple of the vector width.
  const ParticleList start = {
      particleAt(200, 200),       particleAt(200, 200), particleAt(201, 200), particleAt(200.5f, 200.5f, -1, -1),
      particleAt(202, 200, 1, 0), particleAt(960, 100), particleAt(0, 100),   particleAt(400, 539.9f, 0, 0.5f),
      particleAt(400, 5, 0, -10)};
  ParticleList literal = start;
  ParticleList fast = start;
  NeighbourCache cache;
  for (int pass = 1; pass <= 200; ++pass) {
    const PointerInput pointer{200, 201, pass % 3 == 0, pass % 5 == 0};
    updateParticlesLiteral(literal, pointer);
    updateParticlesFast(fast, pointer, cache);
    ASSERT_EQ(-1, firstDifference(literal, fast)) << "pass " << pass;
  }
}

TEST(UpdateParticlesFast, KeepsNegativeZeroVelocitiesWhereNoNeighbourInteracts) {
  // A neighbour that does not interact must leave the sums as they are, signed zeros
  // included: adding +0 would turn a velocity of -0 into +0. Each list has particles that
  // see nobody within reach (themselves, padding lanes, a particle on the same point).
  struct Case {
    const char* what;
    ParticleList particles;
  };
  const Case cases[] = {
      {"a lone particle", {particleAt(400, 100, -0.0f, 1)}},
      {"two on one point", {particleAt(400, 100, -0.0f, 1), particleAt(400, 100, -0.0f, 1)}},
      {"five, so a second block of four",
       {particleAt(400, 100, -0.0f, 1), particleAt(400, 100, -0.0f, 1), particleAt(400, 100, -0.0f, 1),
        particleAt(400, 100, -0.0f, 1), particleAt(400, 100, -0.0f, 1)}},
  };
  for (const Case& c : cases) {
    ParticleList literal = c.particles;
    ParticleList fast = c.particles;
    NeighbourCache cache;
    const PointerInput noButton{0, 0, false, false};
    updateParticlesLiteral(literal, noButton);
    updateParticlesFast(fast, noButton, cache);
    EXPECT_EQ(0x80000000u, bitsOf(literal[0])[2]) << c.what << ": the literal step keeps vx = -0";
    EXPECT_EQ(-1, firstDifference(literal, fast)) << c.what;
  }
}

}  // namespace
