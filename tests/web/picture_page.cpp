// The metaball picture composed in the browser's WebGL, read back before the swap and compared
// with the CPU model the desktop picture tests use, with their tolerances. The page publishes
// one verdict per case as Module.pictureResults, a JSON list, for tests/web/page.test.mjs.

#include <emscripten/emscripten.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "render/falloff.h"
#include "tests/support/metaball_model.h"
#include "tests/support/particle_fixtures.h"
#include "tests/support/read_back.h"

namespace {

struct PictureCase {
  const char* name;
  ParticleList particles;
  int tolerance;
  int margin;
};

}  // namespace

int main() {
  Run run;
  if (startRun(run, 1) != StartStatus::started) return 1;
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
    const PictureMismatch m = compareWithModel(composeAndReadBack(c.particles, run.falloffTexture, run.screenTexture),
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
