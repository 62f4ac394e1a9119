// A long headless run under a restless, scripted mouse: positions inside and far outside the
// window, every button combination, holds from one pass to four seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "tests/support/particle_fixtures.h"

#include "sim/emitter.h"
#include "sim/simulation.h"
#include "sim/world.h"
#include "tests/support/pointer_script.h"

namespace {

constexpr std::uint32_t soakPasses = FLUID_SOAK_PASSES;

TEST(Soak, StaysFiniteKeepsItsCoefficientsAndItsCount) {
  Simulation simulation = makeSimulation();
  RandomSource random = seedRandom(2026);
  PointerScript script{seedRandom(1220), ButtonMode::any};
  const Particle birth = makeParticle(0, 0);
  float lowestY = 0.0f;
  float fastest = 0.0f;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t pass = 1; pass <= soakPasses; ++pass) {
    simulatePass(simulation, pass, random, nextPointer(script));
    const ParticleList& particles = simulation.particles;
    ASSERT_EQ(std::min<std::size_t>(pass / 4, maxParticles), particles.size()) << "pass " << pass;
    for (std::size_t i = 0; i < particles.size(); ++i) {
      const Particle& p = particles[i];
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.vx) && std::isfinite(p.vy))
          << "pass " << pass << ", particle " << i << ": (" << p.x << ", " << p.y << ") v (" << p.vx << ", " << p.vy
          << ")";
      // The seven coefficients keep their birth bits.
      ASSERT_EQ(coefficientBitsOf(birth), coefficientBitsOf(p)) << "pass " << pass << ", particle " << i;
      // The walls hold on three sides; only the top is open.
      ASSERT_GE(p.x, 0.0f) << "pass " << pass;
      ASSERT_LE(p.x, static_cast<float>(worldWidth)) << "pass " << pass;
      ASSERT_LE(p.y, static_cast<float>(worldHeight)) << "pass " << pass;
      lowestY = std::min(lowestY, p.y);
      fastest = std::max({fastest, std::fabs(p.vx), std::fabs(p.vy)});
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%u passes in %.1f s; highest particle at y = %g, fastest component %g px/step\n", soakPasses,
              elapsed.count(), static_cast<double>(lowestY), static_cast<double>(fastest));
}

}  // namespace
