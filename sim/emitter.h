#pragma once

#include <cstdint>

#include "sim/particle.h"
#include "sim/random.h"

/// A particle is emitted only in passes whose frame counter is a multiple of this.
inline constexpr std::uint32_t spawnInterval = 4;

/// The particle born from the draws r1 (sets vy) and r2 (sets vx), each 0 to randomMax:
/// at (5, 250), vx uniform over 6 to 12 and vy over -8 to -5, with the birth coefficients.
Particle makeParticle(int r1, int r2);

/// The emitter phase of one pass: when the list holds fewer than maxParticles and
/// `frameCounter` is a multiple of spawnInterval, draws twice and appends one particle.
/// Otherwise draws nothing.
void emitParticle(ParticleList& particles, std::uint32_t frameCounter, RandomSource& random);
