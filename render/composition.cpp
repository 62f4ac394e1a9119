#include "render/composition.h"

#include "sim/world.h"

namespace {

// Half the side of a splat, in pixels: 2.5 pixels per falloff texel.
constexpr float splatRadius = 160.0f;
// Opacity of the black fade; 0.3 of the colour stays as glow outside the surface.
constexpr float fadeAlpha = 0.7f;
// The surface is where the summed field is strictly above this.
constexpr float surfaceThreshold = 0.85f;

/// The whole window as one strip. The copy holds the bottom row as texture row 0, so t = 0
/// goes at the bottom and every pixel samples the texel copied from it.
void drawWindowQuad() {
  constexpr auto width = static_cast<float>(worldWidth);
  constexpr auto height = static_cast<float>(worldHeight);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(0.0f, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(width, 0.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(0.0f, height);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(width, height);
  glEnd();
}

}  // namespace

bool framebufferHoldsTheField() {
  GLint alphaBits = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  return alphaBits >= fieldAlphaBits;
}

void setCompositionState() {
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glOrtho(0.0, worldWidth, worldHeight, 0.0, -1.0, 1.0);
}

void drawSplat(const Particle& p) {
  glColor4f(p.red, p.green, p.blue, 1.0f);
  // Sprite row 0 at the top; its peak texel (64, 64) lands 1.25 pixels right of and below
  // the particle.
  const float left = p.x - splatRadius;
  const float right = p.x + splatRadius;
  const float top = p.y - splatRadius;
  const float bottom = p.y + splatRadius;
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(left, top);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(right, top);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(left, bottom);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(right, bottom);
  glEnd();
}

void composeFrame(const ParticleList& particles, GLuint falloffTexture, GLuint screenTexture) {
  // Accumulate: colour and field (alpha) of all splats add up, saturating at 1.
  glClear(GL_COLOR_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_2D, falloffTexture);
  glBlendFunc(GL_ONE, GL_ONE);
  for (const Particle& p : particles) drawSplat(p);

  // Copy the whole framebuffer (resolved, if multisampled) as it stands.
  glBindTexture(GL_TEXTURE_2D, screenTexture);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, worldWidth, worldHeight, 0);

  // Fade to 30 %: what stays outside the surface is a dim glow.
  glDisable(GL_TEXTURE_2D);
  glColor4f(0.0f, 0.0f, 0.0f, fadeAlpha);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  drawWindowQuad();

  // Threshold: where the copied field passes, the copy replaces the pixel (colour times
  // alpha), giving the surface its hard edge.
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, surfaceThreshold);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
  drawWindowQuad();
  glDisable(GL_ALPHA_TEST);
}
