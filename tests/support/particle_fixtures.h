#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "sim/emitter.h"
#include "sim/particle.h"

/// The bits of a particle's eleven floats, for exact comparisons (which tell -0 from +0).
inline std::array<std::uint32_t, 11> bitsOf(const Particle& p) {
  // memcpy rather than std::bit_cast, which the browser build's standard library lacks.
  static_assert(sizeof(p) == 11 * sizeof(std::uint32_t));
  std::array<std::uint32_t, 11> bits{};
  std::memcpy(bits.data(), &p, sizeof(p));
  return bits;
}

/// The bits of the seven coefficients, which never change after birth.
inline std::array<std::uint32_t, 7> coefficientBitsOf(const Particle& p) {
  const auto bits = bitsOf(p);
  return {bits[4], bits[5], bits[6], bits[7], bits[8], bits[9], bits[10]};
}

/// A particle with the birth coefficients at (x, y) with velocity (vx, vy).
inline Particle particleAt(float x, float y, float vx = 0.0f, float vy = 0.0f) {
  Particle p = makeParticle(0, 0);
  p.x = x;
  p.y = y;
  p.vx = vx;
  p.vy = vy;
  return p;
}
