#pragma once

#include "render/gl.h"

#include "sim/particle.h"

/// Draws one particle as a 320 by 320 pixel additive splat of the bound falloff sprite in
/// the particle's colour. Expects the sprite bound and additive blending set.
void drawSplat(const Particle& particle);

/// Composes the metaball picture of `particles` in the back buffer: additive splats build a
/// field in the alpha channel, the framebuffer is copied into `screenTexture`, darkened to
/// 30 %, and the copy is drawn back where its alpha is above 0.85. The caller presents it.
void composeFrame(const ParticleList& particles, GLuint falloffTexture, GLuint screenTexture);
