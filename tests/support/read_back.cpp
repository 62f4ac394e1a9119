/*
 * Composes a frame, reads it from OpenGL and repacks it as top-first RGB, so that pixelIndex
 * addresses it like the model's frame.
 */
#include "tests/support/read_back.h"

#include <algorithm>

#include "render/composition.h"
#include "tests/support/metaball_model.h"

Picture composeAndReadBack(const ParticleList& particles, unsigned falloffTexture, unsigned screenTexture) {
  composeFrame(particles, falloffTexture, screenTexture);
  std::vector<std::uint8_t> rgba(pixelIndex(0, worldHeight) * 4);
  glReadPixels(0, 0, worldWidth, worldHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // OpenGL's row 0 is the bottom of the window.
  Picture picture(pixelIndex(0, worldHeight) * 3);
  for (int y = 0; y < worldHeight; ++y) {
    for (int x = 0; x < worldWidth; ++x) {
      // Flips the rows: y = 0 reads the last row OpenGL returned, worldHeight - 1. Alpha is
      // dropped.
      const std::uint8_t* from = &rgba[pixelIndex(x, worldHeight - 1 - y) * 4];
      std::copy(from, from + 3, &picture[pixelIndex(x, y) * 3]);
    }
  }
  return picture;
}
