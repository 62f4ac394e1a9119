#pragma once

#include "sim/particle.h"

/// The mouse as one pass sees it: the window does not process events during a pass, so
/// position and buttons are sampled once and hold for every particle.
struct PointerInput {
  int x;       // pixels from the window's left edge; may lie outside the window
  int y;       // pixels from the window's top edge
  bool left;   // left button held: attract
  bool right;  // right button held: repel
};

/// Factor of the squared distance in the kick divisor, per square pixel.
inline constexpr float pointerDistanceScale = 0.000001f;
/// Largest kick per axis and pass, in pixels per step.
inline constexpr float pointerKickLimit = 0.8f;

/// Kicks the velocity of `particle` towards the pointer at (mx, my) by
/// strength * offset / (pointerDistanceScale * d^4), each axis held to pointerKickLimit.
/// No kick within a pixel of the pointer.
void attractToPointer(Particle& particle, float mx, float my);

/// The same kick as attractToPointer, away from the pointer.
void repelFromPointer(Particle& particle, float mx, float my);

/// The pointer forces on one particle, right before its step: attraction while the left
/// button is held, then repulsion while the right one is.
void applyPointerForces(Particle& particle, const PointerInput& pointer);
