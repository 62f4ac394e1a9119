#pragma once

#include "sim/clamp.h"
#include "sim/particle.h"

/// Advances `particle` by one step, in place: damping and gravity, the push of every other
/// particle of `particles` more than a pixel away, the crowding factor, the move and the
/// left, right and bottom walls. `particle` is an element of `particles`; those before it
/// have already moved in this pass, those after it have not.
void stepParticle(Particle& particle, const ParticleList& particles);

/// The coefficients of the neighbour push and the walls, shared by every form of the step.
namespace dynamics {

// Displacement term: offset / (0.01 * d^4 / strength), held to +-0.4 pixels per neighbour.
inline constexpr float displacementScale = 0.01f;
inline constexpr float displacementLimit = 0.4f;
// Velocity term: offset / (0.0002 * d^4 / strength), held to +-0.2 pixels per step per neighbour.
inline constexpr float velocityScale = 0.0002f;
inline constexpr float velocityLimit = 0.2f;
// Gain of the crowding factor 1 + densitySum * (damping - 1) * gain.
inline constexpr float crowdGain = 20000.0f;
// A velocity component that hits a wall leaves it reversed at half the speed.
inline constexpr float wallBounce = -0.5f;

/// Damping and gravity, the first move of a step. Gravity is added before the damping, so
/// it is damped in the same step.
inline void dampAndFall(Particle& p) {
  p.vx = static_cast<float>(static_cast<double>(p.vx) * static_cast<double>(p.damping));
  p.vy =
      static_cast<float>((static_cast<double>(p.vy) + static_cast<double>(p.gravity)) * static_cast<double>(p.damping));
}

/// The crowding factor for a particle whose interacting neighbours sum 1/d^4 to `densitySum`.
inline double crowdFactorFor(const Particle& p, double densitySum) {
  const double raw = densitySum * (static_cast<double>(p.damping) - 1.0) * crowdGain + 1.0;
  return static_cast<double>(p.crowdFloor) > raw ? static_cast<double>(p.crowdFloor) : raw;
}

/// Finishes a step once the neighbour pass has summed its terms: scales the velocity by the
/// crowding factor, moves by the scaled velocity plus the unscaled push, and reflects off
/// the walls. `x` and `y` are the position at the start of the step.
void finishStep(Particle& p, double x, double y, double densitySum, float pushX, float pushY);

}  // namespace dynamics
