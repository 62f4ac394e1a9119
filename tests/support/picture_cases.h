#pragma once

#include <vector>

#include "sim/particle.h"
#include "tests/support/metaball_model.h"
#include "tests/support/particle_fixtures.h"

/// A particle list whose composed picture must match the CPU model (modelFrame): within
/// `tolerance` levels a channel, and off by one side of the surface threshold only within
/// `margin` of it.
struct PictureCase {
  const char* name;
  ParticleList particles;
  int tolerance;
  int margin;
};

/// The pictures the desktop's picture tests and the page's (tests/web/picture_page.cpp)
/// compare with the model.
inline std::vector<PictureCase> modelPictureCases() {
  return {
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
}
