#pragma once

#include "render/gl.h"

#include "sim/particle.h"

/// The alpha bits a framebuffer needs to hold the field: it is summed in destination alpha and
/// thresholded at 0.85, which 8 bits resolve (a 16-bit or 30-bit screen would show a blurred
/// glow with no surface). The window asks for these.
inline constexpr int fieldAlphaBits = 8;

/// True when the current context's framebuffer has at least `fieldAlphaBits` of alpha.
bool framebufferHoldsTheField();

/// Sets the OpenGL state the composition relies on for the whole run: blending and 2-D
/// texturing on, a transparent black clear colour, and world coordinates equal to window
/// pixels (origin top-left, y downward). Needs the context current.
void setCompositionState();

/// Draws one particle as a 320 by 320 pixel additive splat of the bound falloff sprite in
/// the particle's colour. Expects the sprite bound and additive blending set.
void drawSplat(const Particle& particle);

/// Composes the metaball picture of `particles` in the back buffer: additive splats build a
/// field in the alpha channel, the framebuffer is copied into `screenTexture`, darkened to
/// 30 %, and the copy is drawn back where its alpha is above 0.85. The caller presents it.
void composeFrame(const ParticleList& particles, GLuint falloffTexture, GLuint screenTexture);
