#pragma once

#include <cstdint>

#include "sim/particle.h"
#include "sim/random.h"

/// A particle is emitted only in passes whose frame counter is a multiple of this.
inline constexpr std::uint32_t spawnInterval = 4;

/// A colour, each channel from 0 to 1.
struct Colour {
  float red;
  float green;
  float blue;
};

/// The colour every particle is born with and keeps: the colour of the liquid. The window and
/// picture tests judge what they see from it, so a new colour needs no edit of theirs.
inline constexpr Colour birthColour{.red = 0.1f, .green = 0.8f, .blue = 0.9f};

/// The particle born from the draws r1 (sets vy) and r2 (sets vx), each 0 to randomMax:
/// at (5, 250), vx uniform over 6 to 12 and vy over -8 to -5, with the birth coefficients.
Particle makeParticle(int r1, int r2);

/// The emitter phase of one pass: when the list holds fewer than maxParticles and
/// `frameCounter` is a multiple of spawnInterval, draws twice and appends one particle.
/// Otherwise draws nothing.
void emitParticle(ParticleList& particles, std::uint32_t frameCounter, RandomSource& random);
