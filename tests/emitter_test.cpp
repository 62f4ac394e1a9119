#include "sim/emitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "tests/support/particle_fixtures.h"

#include "sim/random.h"
#include "sim/world.h"

namespace {

TEST(RandomSource, IsThePortableGeneratorWithItsRange) {
  // The C standard's portable rand() seeded with 1 starts with these draws.
  RandomSource random = seedRandom(1);
  for (int expected : {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086}) {
    EXPECT_EQ(expected, drawRandom(random));
  }
  RandomSource wide = seedRandom(0xDEADBEEFu);
  for (int i = 0; i < 100000; ++i) {
    const int r = drawRandom(wide);
    ASSERT_GE(r, 0);
    ASSERT_LE(r, randomMax);
  }
}

TEST(MakeParticle, DrawsGiveExactVelocities) {
  struct Case {
    int r1, r2;
    float vy, vx;
  };
  const Case cases[] = {
      {0, 32767, -8.0f, 12.0f},
      {32767, 0, -5.0f, 6.0f},
      {16384, 16383, -6.4999542236328125f, 8.999908447265625f},
      {1, 32766, -7.999908447265625f, 11.99981689453125f},
  };
  for (const Case& c : cases) {
    const Particle p = makeParticle(c.r1, c.r2);
    EXPECT_EQ(c.vy, p.vy) << "r1 " << c.r1;
    EXPECT_EQ(c.vx, p.vx) << "r2 " << c.r2;
  }
}

TEST(MakeParticle, EachDrawRoundsOnceFromDouble) {
  // Worked in Python's doubles (tests/reference_model.py's arithmetic): r / 32767 * 3 - 8 and
  // r / 32767 * 6 + 6, rounded once to float. For these draws float steps give the
  // neighbouring float instead (shown), as they do for 3915 of the 32768 draws.
  struct Case {
    int r;
    float vy, vx;
  };
  const Case cases[] = {
      {11008, -0x1.bf7f7ep+2f, 0x1.008082p+3f},  // float steps: -0x1.bf7f80p+2, 0x1.008080p+3
      {22276, -0x1.7d78fap+2f, 0x1.428706p+3f},  // float steps: -0x1.7d78fcp+2, 0x1.428704p+3
      {32681, -0x1.408102p+2f, 0x1.7f7efep+3f},  // float steps: -0x1.408100p+2, 0x1.7f7f00p+3
  };
  for (const Case& c : cases) {
    const Particle p = makeParticle(c.r, c.r);
    EXPECT_EQ(c.vy, p.vy) << c.r;
    EXPECT_EQ(c.vx, p.vx) << c.r;
  }
}

TEST(MakeParticle, OnlyTheVelocityDependsOnTheDraws) {
  // Every particle is born at one place with one set of coefficients and the liquid's colour;
  // the values themselves are pinned by the golden runs and the reference model's own.
  const Particle first = makeParticle(0, 0);
  EXPECT_EQ(birthColour.red, first.red);
  EXPECT_EQ(birthColour.green, first.green);
  EXPECT_EQ(birthColour.blue, first.blue);
  for (const auto& [r1, r2] : {std::pair{32767, 0}, std::pair{12345, 23456}, std::pair{1, 32766}}) {
    Particle other = makeParticle(r1, r2);
    EXPECT_TRUE(other.vx != first.vx || other.vy != first.vy) << r1 << ", " << r2;
    other.vx = first.vx;
    other.vy = first.vy;
    EXPECT_EQ(bitsOf(first), bitsOf(other)) << "draws " << r1 << ", " << r2;
  }
}

TEST(EmitParticle, OneEveryFourthPassUntilTheCap) {
  ParticleList particles;
  RandomSource random = seedRandom(7);
  for (std::uint32_t pass = 1; pass <= 1000; ++pass) {
    emitParticle(particles, pass, random);
    const std::size_t expected = pass < 800 ? pass / 4 : 200;
    ASSERT_EQ(expected, particles.size()) << "after pass " << pass;
  }
}

TEST(EmitParticle, DrawsTwiceForVyThenVxAndNeverWhenSilent) {
  ParticleList particles;
  RandomSource random = seedRandom(42);
  RandomSource replay = seedRandom(42);
  for (std::uint32_t pass = 1; pass <= 900; ++pass) {
    emitParticle(particles, pass, random);
    if (pass % 4 == 0 && pass <= 800) {
      const int r1 = drawRandom(replay);
      const int r2 = drawRandom(replay);
      const Particle expected = makeParticle(r1, r2);
      ASSERT_EQ(bitsOf(expected), bitsOf(particles.back())) << "pass " << pass;
    }
    // Passes that emit nothing, and every pass once the list is full, draw nothing.
    ASSERT_EQ(replay.next, random.next) << "pass " << pass;
  }
  // The frame counter's wrap keeps the cadence: 2^32 is a multiple of 4.
  ParticleList wrapped;
  emitParticle(wrapped, 0xFFFFFFFFu, random);
  emitParticle(wrapped, 0xFFFFFFFFu + 1u, random);
  EXPECT_EQ(1u, wrapped.size());
}

}  // namespace
