#include "sim/random.h"

RandomSource seedRandom(std::uint32_t seed) { return RandomSource{seed}; }

int drawRandom(RandomSource& random) {
  // Unsigned arithmetic wraps modulo 2^32, exactly as the portable generator is written.
  random.next = random.next * 1103515245u + 12345u;
  return static_cast<int>((random.next >> 16) & 0x7FFFu);
}
