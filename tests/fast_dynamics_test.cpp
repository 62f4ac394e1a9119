#include "sim/fast_dynamics.h"

#include <gtest/gtest.h>

#include "sim/emitter.h"
#include "sim/simulation.h"
#include "tests/support/particle_compare.h"
#include "tests/support/particle_fixtures.h"
#include "tests/support/step_cases.h"

namespace {

TEST(UpdateParticlesFast, StoresTheFloatsOfEveryWorkedCase) {
  for (const StepCase& c : stepCases) {
    ParticleList particles;
    for (const State& s : c.before) particles.push_back(particleAt(s.x, s.y, s.vx, s.vy));
    NeighbourCache cache;
    updateParticlesFast(particles, PointerInput{0, 0, false, false}, cache);
    ASSERT_EQ(c.after.size(), particles.size()) << c.name;
    for (std::size_t i = 0; i < particles.size(); ++i) {
      const State& e = c.after[i];
      const State got{particles[i].x, particles[i].y, particles[i].vx, particles[i].vy};
      EXPECT_EQ(bitsOf(particleAt(e.x, e.y, e.vx, e.vy)), bitsOf(particleAt(got.x, got.y, got.vx, got.vy)))
          << c.name << ", particle " << i;
    }
  }
}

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
