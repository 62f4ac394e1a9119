// The metaball picture composed in the browser's WebGL, read back before the swap and compared
// with the CPU model the desktop picture tests use, with their tolerances. The page publishes
// one verdict per case as Module.pictureResults, a JSON list, for tests/web/page.test.mjs.

#include <emscripten/emscripten.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "render/falloff.h"
#include "tests/support/metaball_model.h"
#include "tests/support/picture_cases.h"
#include "tests/support/read_back.h"

int main() {
  Run run;
  if (startRun(run, 1) != StartStatus::started) return 1;
  FalloffImage falloff{};
  fillFalloffImage(falloff);

  std::string json = "[";
  for (const PictureCase& c : modelPictureCases()) {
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
