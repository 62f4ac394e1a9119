#pragma once

// The world is the window: one unit is one pixel, origin at the top-left corner, y grows downward.

/// Width of the world and of the window, in pixels; also the right wall.
inline constexpr int worldWidth = 960;
/// Height of the world and of the window, in pixels; also the bottom wall.
inline constexpr int worldHeight = 540;

/// The emitter stops once the list holds this many particles.
inline constexpr int maxParticles = 200;
