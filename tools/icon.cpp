// fluid-icon: draws the program's icon with its own renderer. Opens the program's window and
// runs the simulation in it without drawing the passes, with the left button held at the
// middle of the window, until the liquid has gathered into one glowing ball; then composes
// that frame in the window's OpenGL context and writes the square of `size` pixels around the
// ball as a binary PAM image with alpha to standard output. Needs a display (Xvfb will do).
// script/icon turns it into the icons in data/icons/.
//
// usage: fluid-icon [SIZE]   (default 256, at most 460)

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/run.h"
#include "render/composition.h"
#include "sim/world.h"

// Where the pointer holds the liquid, and the middle of the icon, in window pixels.
constexpr int centreX = worldWidth / 2;
constexpr int centreY = 230;

int main(int argc, char** argv) {
  const int size = argc > 1 ? std::atoi(argv[1]) : 256;
  if (size < 16 || size > 2 * centreY) {
    std::fputs("usage: fluid-icon [SIZE], SIZE from 16 to 460\n", stderr);
    return 2;
  }
  Run run;
  const StartStatus status = startRun(run, 1);
  if (status != StartStatus::started) {
    std::fprintf(stderr, "fluid-icon: %s", startFailureMessage(status));
    return 1;
  }

  // 30 s of pouring with the liquid pulled up to the middle: a full, round, glowing ball.
  for (int pass = 1; pass <= 1800; ++pass) runPass(run, PointerInput{centreX, centreY, true, false});
  composeFrame(run.simulation.particles, run.falloffTexture, run.screenTexture);
  std::vector<unsigned char> rgba(static_cast<std::size_t>(worldWidth) * worldHeight * 4);
  glReadPixels(0, 0, worldWidth, worldHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());

  std::printf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", size, size);
  for (int y = centreY - size / 2; y < centreY - size / 2 + size; ++y) {
    for (int x = centreX - size / 2; x < centreX - size / 2 + size; ++x) {
      // OpenGL's row 0 is the bottom of the window.
      const unsigned char* p =
          &rgba[(static_cast<std::size_t>(worldHeight - 1 - y) * worldWidth + static_cast<std::size_t>(x)) * 4];
      // The picture is light added to black: as alpha, the brightest channel, with the colour
      // divided by it, so that the icon over black is the frame exactly and over any other
      // background the glow fades into it instead of a black square.
      const int alpha = std::max({p[0], p[1], p[2]});
      unsigned char out[4] = {0, 0, 0, static_cast<unsigned char>(alpha)};
      for (int k = 0; k < 3 && alpha > 0; ++k) out[k] = static_cast<unsigned char>((p[k] * 255 + alpha / 2) / alpha);
      std::fwrite(out, 1, 4, stdout);
    }
  }
  endRun(run);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
