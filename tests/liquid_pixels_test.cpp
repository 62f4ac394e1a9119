// The picture tests' rules for what a pixel shows, over a table of liquid colours: each
// colour's surface, glow and core, worked out here from the composition's own formula, must
// be read as such, or the colour must be one the rules say they cannot judge.

#include "tests/support/liquid_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace {

struct ColourCase {
  const char* name;
  Colour colour;
  bool judged;      // its surface stands clear of its glow and of black
  int coreChannel;  // the channel that shows the core, -1 for none
};

// coreChannel: the brightest lit channel of at most 1 / 6.25 = 0.16.
const ColourCase colourCases[] = {
    {"the shipped cyan", {0.1f, 0.8f, 0.9f}, true, 0},
    {"grey", {0.6f, 0.6f, 0.6f}, true, -1},
    {"white", {1.0f, 1.0f, 1.0f}, true, -1},
    {"yellow, two equal channels", {0.9f, 0.9f, 0.2f}, true, -1},
    {"teal, two equal channels and a core", {0.1f, 0.5f, 0.5f}, true, 0},
    {"orange, red saturating first", {1.0f, 0.4f, 0.1f}, true, 2},
    {"no red", {0.0f, 0.8f, 0.9f}, true, -1},
    {"two dim channels", {0.05f, 0.15f, 0.9f}, true, 1},
    {"dark grey, surface under the glow's reach", {0.2f, 0.2f, 0.2f}, false, -1},
    {"black", {0.0f, 0.0f, 0.0f}, false, -1},
};

/// The composition's pixel at summed field `field`: the surface above the threshold, the
/// fade's glow below it, rounded to levels as the framebuffer holds them.
void shownAt(const Colour& colour, double field, int out[3]) {
  for (int i = 0; i < 3; ++i) {
    const double c = channelOf(colour, i);
    const double level =
        field > 0.85 ? 255.0 * std::min(1.0, c * field) * std::min(1.0, field) : 0.3 * 255.0 * std::min(1.0, c * field);
    out[i] = static_cast<int>(std::lround(level));
  }
}

std::string describe(const int p[3]) {
  std::ostringstream text;
  text << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
  return text.str();
}

TEST(LiquidPixels, EveryColourIsJudgedOrSaidToBeUnjudgeable) {
  for (const ColourCase& c : colourCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.judged, liquidCanBeJudged(c.colour));
    EXPECT_EQ(c.judged, whyLiquidCannotBeJudged(c.colour).empty()) << whyLiquidCannotBeJudged(c.colour);
    EXPECT_EQ(c.coreChannel, coreChannel(c.colour));
  }
}

TEST(LiquidPixels, SurfaceGlowAndCoreAreReadAsSuchForEveryJudgedColour) {
  for (const ColourCase& c : colourCases) {
    if (!c.judged) continue;
    SCOPED_TRACE(c.name);
    int p[3];
    // Black and the glow, up to its brightest at the threshold, are no liquid.
    for (double field = 0.0; field <= 0.85; field += 0.05) {
      shownAt(c.colour, field, p);
      EXPECT_TRUE(isGlowColour(p[0], p[1], p[2], c.colour)) << "field " << field << ": " << describe(p);
      EXPECT_FALSE(isLiquidColour(p[0], p[1], p[2], c.colour)) << "field " << field << ": " << describe(p);
    }
    // The surface from its edge to past every channel's saturation; a resting pool (a field of
    // 3) is surface, not core.
    for (double field = 0.86; field <= 12.0; field *= 1.05) {
      shownAt(c.colour, field, p);
      EXPECT_TRUE(isLiquidColour(p[0], p[1], p[2], c.colour)) << "field " << field << ": " << describe(p);
      EXPECT_FALSE(isGlowColour(p[0], p[1], p[2], c.colour)) << "field " << field << ": " << describe(p);
      if (field <= 3.0) {
        EXPECT_TRUE(isSurfaceColour(p[0], p[1], p[2], c.colour)) << "field " << field << ": " << describe(p);
      }
      // A core's field, 6.25, and more, shows the core wherever the colour can show it.
      if (field >= 6.3) {
        EXPECT_EQ(c.coreChannel >= 0, isCoreColour(p[0], p[1], p[2], c.colour)) << "field " << field;
      }
    }
  }
}

}  // namespace
