#pragma once

#include "sim/emitter.h"
#include "sim/particle.h"

/// A particle with the birth coefficients at (x, y) with velocity (vx, vy).
inline Particle particleAt(float x, float y, float vx = 0.0f, float vy = 0.0f) {
  Particle p = makeParticle(0, 0);
  p.x = x;
  p.y = y;
  p.vx = vx;
  p.vy = vy;
  return p;
}
