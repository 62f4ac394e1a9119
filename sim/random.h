#pragma once

#include <cstdint>

/// The emitter's pseudo-random generator: the C standard's portable rand(), which returns
/// integers uniform over 0 to 32767 and gives the same sequence on every platform.
struct RandomSource {
  std::uint32_t next;  // generator state; seeding sets it
};

/// Largest value drawRandom returns.
inline constexpr int randomMax = 32767;

/// A generator seeded with `seed`; two sources with the same seed draw the same sequence.
RandomSource seedRandom(std::uint32_t seed);

/// Draws the next integer, uniform over 0 to randomMax inclusive.
int drawRandom(RandomSource& random);
