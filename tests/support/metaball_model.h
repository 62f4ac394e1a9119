#pragma once

// A CPU model of the metaball composition, pixel by pixel: the splats sampled from the same
// falloff image with bilinear filtering, summed in an 8-bit framebuffer that saturates, then
// the fade and the alpha threshold. It follows the rules, not the OpenGL implementation's
// fixed-point details, so it matches a real framebuffer within a few levels.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/falloff.h"
#include "sim/particle.h"
#include "sim/world.h"

/// The index of window pixel (x, y), row 0 at the top, in a picture stored row by row.
inline std::size_t pixelIndex(int x, int y) {
  return static_cast<std::size_t>(y) * worldWidth + static_cast<std::size_t>(x);
}

/// One pixel of the modelled picture.
struct ModelPixel {
  std::uint8_t rgb[3];  // the colour shown
  int field;            // the summed field as the 8-bit alpha channel holds it, 0 to 255
};

/// The picture `particles` compose to in a 960 by 540 window, row 0 at the top.
std::vector<ModelPixel> modelFrame(const ParticleList& particles, const FalloffImage& falloff);

/// The surface threshold as the 8-bit alpha test sees it: a field above this passes.
inline constexpr int modelThresholdLevel = 216;  // 216/255 < 0.85 < 217/255

/// Where a composed picture (3 bytes a pixel, top row first) parts from the model: how many
/// channel values differ by more than they may, and the first of them. `tolerance` levels is
/// what the rounding may move each of a pixel's sums by: a channel of the glow by that, and
/// one of the surface, its colour's sum times its field, by that and as much again times the
/// sum's share of 255, the channel shown over the field (the field's rounding, which shows
/// most in a channel of 1). Pixels whose field lies within `margin` levels of the threshold
/// are skipped: rounding decides their side.
struct PictureMismatch {
  int count = 0;
  int x = -1, y = -1, channel = 0, got = 0, wanted = 0, field = 0;
};
PictureMismatch compareWithModel(const std::vector<std::uint8_t>& picture, const std::vector<ModelPixel>& model,
                                 int tolerance, int margin);

// Levels a channel may differ by: rounding of the filtered texel and of each blend.
inline constexpr int modelPixelTolerance = 3;
// Fields within this many levels of the threshold may land on either side of it.
inline constexpr int modelThresholdMargin = 3;
