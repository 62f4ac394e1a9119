#pragma once

// The composed picture as the window would show it, read back from the back buffer.

#include <cstdint>
#include <vector>

#include "sim/particle.h"

/// A picture of the window, top row first, 3 bytes a pixel.
using Picture = std::vector<std::uint8_t>;

/// Composes `particles` with the run's textures and reads the back buffer before any swap.
/// Needs a current OpenGL context with the fixed state set.
Picture composeAndReadBack(const ParticleList& particles, unsigned falloffTexture, unsigned screenTexture);
