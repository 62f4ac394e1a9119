/*
 * Checks stepParticle against tabled before and after states with exact float equality, then
 * checks that one call leaves the other particles and all coefficients unchanged.
 */
#include "sim/dynamics.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/particle_fixtures.h"
#include "tests/support/step_cases.h"

namespace {

TEST(StepParticle, WorkedCases) {
  for (const StepCase& c : stepCases) {
    ParticleList particles;
    for (const State& s : c.before) particles.push_back(particleAt(s.x, s.y, s.vx, s.vy));
    // Each step writes into the list the next one reads, so the expected states hold only for this
    // order.
    for (Particle& p : particles) stepParticle(p, particles);
    // A size mismatch ends the test here, before c.after could be indexed past its end.
    ASSERT_EQ(c.after.size(), particles.size()) << c.name;
    for (std::size_t i = 0; i < particles.size(); ++i) {
      const Particle& p = particles[i];
      const State& e = c.after[i];
      EXPECT_EQ(e.x, p.x) << c.name << ", particle " << i;
      EXPECT_EQ(e.y, p.y) << c.name << ", particle " << i;
      EXPECT_EQ(e.vx, p.vx) << c.name << ", particle " << i;
      EXPECT_EQ(e.vy, p.vy) << c.name << ", particle " << i;
    }
  }
}

TEST(StepParticle, LeavesCoefficientsAndOtherParticlesAlone) {
  ParticleList particles = {particleAt(100, 300), particleAt(110, 300), particleAt(130, 310)};
  const ParticleList before = particles;
  // The middle particle has neighbours on both sides in the list, so stray writes either way show.
  stepParticle(particles[1], particles);
  for (std::size_t i : {0u, 2u}) EXPECT_EQ(bitsOf(before[i]), bitsOf(particles[i])) << i;
  EXPECT_EQ(coefficientBitsOf(before[1]), coefficientBitsOf(particles[1]));
}

}  // namespace
