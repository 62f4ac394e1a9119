#pragma once

// What the window and picture tests count as liquid in a picture, worked out from the colour
// the particles are born with (birthColour), so that a new colour needs no edit here. The
// composition's threshold and fade are written here again, as the tests expect them, so that
// a change of either still fails the tests. tests/web/browser.mjs holds the same rules for the
// browser tests.
//
// Where the splats' summed field F passes the threshold, a pixel shows each channel c of the
// birth colour as 255 * min(1, c * F) * min(1, F): the surface follows one curve from its
// edge (F just above 0.85) through the saturation of its channels, brightest first (channels
// of one value together), to white. Below the threshold the fade leaves 30 % of 255 * c * F,
// a dim glow.
//
// Two things a colour may not show. A colour too dark has a surface that cannot be told from
// its glow or from black: the rules cannot judge its pictures at all, and the tests say so
// (liquidCanBeJudged). A colour whose every lit channel saturates before the field of the
// liquid's core (a grey, white, any colour with no lit channel of 1 / coreField or less)
// shows a resting pool as it shows a core: it shows no core, and the tests judge a pile by
// where the liquid covers instead (coreChannel).

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>

#include "sim/emitter.h"

/// The summed field above which the composition shows the surface.
inline constexpr double expectedSurfaceField = 0.85;
/// The share of a pixel's colour the fade leaves outside the surface.
inline constexpr double expectedGlowShare = 0.3;
/// The summed field of the liquid's core, about a dozen splats on one another, which the
/// pointer's pull makes and a resting pool does not.
inline constexpr double coreField = 6.25;
/// Levels (of 255) by which a shown pixel may part from the curve: the multisampled edge and
/// the renderer's rounding.
inline constexpr double liquidToleranceLevels = 24.0;

/// Channel `i` of `colour`: 0 red, 1 green, 2 blue.
inline double channelOf(const Colour& colour, int i) {
  return i == 0 ? colour.red : i == 1 ? colour.green : colour.blue;
}

/// Levels by which the dimmest surface, less the tolerance, must stand above the brightest
/// glow for the two to be told apart: the renderer's rounding.
inline constexpr double glowRoundingLevels = 4.0;

/// The least brightest channel of a colour whose pictures the rules can judge: below it the
/// surface's edge, less the tolerance, is no brighter than the glow at the threshold.
inline constexpr double leastJudgedChannel =
    (liquidToleranceLevels + glowRoundingLevels) /
    (255.0 * expectedSurfaceField * (expectedSurfaceField - expectedGlowShare));

/// Whether the rules can tell the liquid of `colour` from its glow and from black.
inline bool liquidCanBeJudged(const Colour& colour = birthColour) {
  return std::max({colour.red, colour.green, colour.blue}) > leastJudgedChannel;
}

/// Why the rules cannot judge pictures of `colour` (empty when they can), for a test to say.
inline std::string whyLiquidCannotBeJudged(const Colour& colour = birthColour) {
  if (liquidCanBeJudged(colour)) return "";
  std::ostringstream why;
  why << "the liquid's colour (" << colour.red << ", " << colour.green << ", " << colour.blue
      << ") is too dark to judge: its surface cannot be told from its glow or from black. The picture tests "
      << "need a channel above " << leastJudgedChannel << ".";
  return why.str();
}

/// The channel in which a pixel shows the liquid's core: the brightest lit channel that a
/// field of coreField does not drive past saturation, so that a core shows it brighter than
/// any resting pool. -1 when the colour has none and shows no core.
inline int coreChannel(const Colour& colour = birthColour) {
  int chosen = -1;
  for (int i = 0; i < 3; ++i) {
    const double c = channelOf(colour, i);
    if (c > 0.0 && c * coreField <= 1.0 && (chosen < 0 || c > channelOf(colour, chosen))) chosen = i;
  }
  return chosen;
}

/// The colour (0 to 255 a channel) the surface shows where the summed field is `field`.
inline void surfaceColourAt(double field, const Colour& colour, double out[3]) {
  const double channels[3] = {colour.red, colour.green, colour.blue};
  for (int i = 0; i < 3; ++i) out[i] = 255.0 * std::min(1.0, channels[i] * field) * std::min(1.0, field);
}

/// How the pixel (r, g, b, 0 to 255) fits the surface's curve: the field of the nearest point
/// and the largest channel difference from it, in levels. The candidates are the fields at
/// which one channel matches exactly; the best of them is within a level of the best of all.
struct SurfaceFit {
  double field;
  double distance;
};
inline SurfaceFit fitSurface(int r, int g, int b, const Colour& colour = birthColour) {
  const double pixel[3] = {static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)};
  const double channels[3] = {colour.red, colour.green, colour.blue};
  SurfaceFit best{expectedSurfaceField, 1e9};
  auto consider = [&](double field) {
    field = std::max(field, expectedSurfaceField);
    double shown[3];
    surfaceColourAt(field, colour, shown);
    double distance = 0.0;
    for (int i = 0; i < 3; ++i) distance = std::max(distance, std::abs(pixel[i] - shown[i]));
    if (distance < best.distance) best = {field, distance};
  };
  consider(expectedSurfaceField);
  for (int i = 0; i < 3; ++i) {
    if (channels[i] <= 0.0f) continue;
    const double level = pixel[i] / (255.0 * channels[i]);
    consider(std::sqrt(level));  // below a field of 1
    consider(level);             // above it, until the channel saturates
  }
  return best;
}

/// Whether a pixel shows the liquid: the surface anywhere along its curve, core included.
inline bool isLiquidColour(int r, int g, int b, const Colour& colour = birthColour) {
  return fitSurface(r, g, b, colour).distance <= liquidToleranceLevels;
}

/// Whether a pixel shows the liquid's core: in the colour's core channel as bright as
/// coreField makes it. Never, for a colour that shows no core (coreChannel is -1).
inline bool isCoreColour(int r, int g, int b, const Colour& colour = birthColour) {
  const int channel = coreChannel(colour);
  if (channel < 0) return false;
  const int shown = channel == 0 ? r : channel == 1 ? g : b;
  return shown > 255.0 * channelOf(colour, channel) * coreField - 4.0 && isLiquidColour(r, g, b, colour);
}

/// Whether a pixel shows the liquid's surface outside its core.
inline bool isSurfaceColour(int r, int g, int b, const Colour& colour = birthColour) {
  return isLiquidColour(r, g, b, colour) && !isCoreColour(r, g, b, colour);
}

/// Whether a pixel shows no more than the glow the fade leaves around the surface (or black).
/// The brightest glow is at the threshold; half as much again allows for the multisampled edge.
inline bool isGlowColour(int r, int g, int b, const Colour& colour = birthColour) {
  const Colour& c = colour;
  const double most = 1.5 * 255.0 * expectedGlowShare * expectedSurfaceField;
  return r <= c.red * most + 4.0 && g <= c.green * most + 4.0 && b <= c.blue * most + 4.0;
}
