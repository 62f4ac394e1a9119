#pragma once

#include <vector>

#include "sim/platform.h"

/// One particle of liquid. Every particle carries its own coefficients; all get the
/// same values at birth and only x, y, vx and vy change afterwards.
struct Particle {
  float x;           // pixels from the left edge
  float y;           // pixels from the top edge
  float vx;          // pixels per step, positive to the right
  float vy;          // pixels per step, positive downward
  float damping;     // share of the velocity kept per step; also scales the crowding term
  float strength;    // interaction strength: a larger value pushes harder
  float gravity;     // pixels per step added to vy every step
  float crowdFloor;  // lower bound of the crowding factor
  float red;         // splat colour, 0 to 1
  float green;
  float blue;
};

/// All particles of a run in order of creation, oldest first. Appended at the tail, never
/// shrunk or reordered, updated in place. makeSimulation reserves room for maxParticles up
/// front, so a particle keeps its storage location for the whole run.
using ParticleList = std::vector<Particle>;
