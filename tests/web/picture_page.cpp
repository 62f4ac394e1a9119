// The metaball picture composed in the browser's WebGL, read back before the swap and compared
// with the CPU model the desktop picture tests use, with their tolerances. The page publishes
// one verdict per case as Module.pictureResults, a JSON list, for tests/web/page.test.mjs.

#include <emscripten/emscripten.h>

#include <string>
#include <vector>

#include "app/window.h"
#include "metaball_model.h"
#include "render/composition.h"
#include "render/falloff.h"
#include "render/textures.h"
#include "sim/emitter.h"
#include "sim/world.h"

namespace {

/// A particle with the birth coefficients, at rest at (x, y).
Particle particleAt(float x, float y) {
  Particle p = makeParticle(0, 0);
  p.x = x;
  p.y = y;
  p.vx = 0.0f;
  p.vy = 0.0f;
  return p;
}

struct PictureCase {
  const char* name;
  ParticleList particles;
  int tolerance;
  int margin;
};

/// The back buffer after composing, top row first, 3 bytes a pixel.
std::vector<std::uint8_t> compose(const ParticleList& particles, GLuint falloffTexture, GLuint screenTexture) {
  composeFrame(particles, falloffTexture, screenTexture);
  std::vector<std::uint8_t> rgba(pixelIndex(0, worldHeight) * 4);
  glReadPixels(0, 0, worldWidth, worldHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  std::vector<std::uint8_t> picture(pixelIndex(0, worldHeight) * 3);
  for (int y = 0; y < worldHeight; ++y) {
    for (int x = 0; x < worldWidth; ++x) {
      for (std::size_t k = 0; k < 3; ++k) {
        picture[pixelIndex(x, y) * 3 + k] = rgba[pixelIndex(x, worldHeight - 1 - y) * 4 + k];
      }
    }
  }
  return picture;
}

}  // namespace

int main() {
  if (glfwInit() == GLFW_FALSE) return 1;
  GLFWwindow* window = openWindow();
  if (window == nullptr) return 1;
  setFixedGlState();
  const GLuint screenTexture = createTexture();
  const GLuint falloffTexture = createFalloffTexture();
  FalloffImage falloff{};
  fillFalloffImage(falloff);

  const PictureCase cases[] = {
      {"empty list", {}, modelPixelTolerance, modelThresholdMargin},
      {"lone particle", {particleAt(480, 270)}, modelPixelTolerance, modelThresholdMargin},
      {"pair 60 px apart, merged",
       {particleAt(450, 270), particleAt(510, 270)},
       modelPixelTolerance,
       modelThresholdMargin},
      {"pair 80 px apart, parted",
       {particleAt(440, 270), particleAt(520, 270)},
       modelPixelTolerance,
       modelThresholdMargin},
      // Every splat adds a rounding step, of up to a level, to each pixel's sums.
      {"ten stacked", ParticleList(10, particleAt(480, 270)), 10, 10 * modelThresholdMargin},
      {"splats past the edges",
       {particleAt(5, 5), particleAt(955, 535), particleAt(-30, 270)},
       modelPixelTolerance,
       modelThresholdMargin},
  };
  std::string json = "[";
  for (const PictureCase& c : cases) {
    const PictureMismatch m = compareWithModel(compose(c.particles, falloffTexture, screenTexture),
                                               modelFrame(c.particles, falloff), c.tolerance, c.margin);
    if (json.size() > 1) json += ",";
    json += "{\"name\":\"" + std::string(c.name) + "\",\"mismatches\":" + std::to_string(m.count) + ",\"first\":[" +
            std::to_string(m.x) + "," + std::to_string(m.y) + "," + std::to_string(m.channel) + "," +
            std::to_string(m.got) + "," + std::to_string(m.wanted) + "]}";
  }
  json += "]";
  EM_ASM({ Module.pictureResults = JSON.parse(UTF8ToString($0)); }, json.c_str());
  return 0;
}
