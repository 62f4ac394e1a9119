#pragma once

#include <cstddef>

#include "sim/particle.h"
#include "tests/support/particle_fixtures.h"

/// Index of the first particle whose stored floats differ, or -1 (0 when the counts differ).
inline int firstDifference(const ParticleList& a, const ParticleList& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (bitsOf(a[i]) != bitsOf(b[i])) return static_cast<int>(i);
  }
  return -1;
}
