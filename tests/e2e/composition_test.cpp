// The metaball picture in a real OpenGL context (Mesa under Xvfb), read back before the swap
// and compared with the CPU model of the composition.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "render/composition.h"
#include "render/falloff.h"
#include "render/textures.h"
#include "sim/emitter.h"
#include "sim/world.h"
#include "tests/support/liquid_pixels.h"
#include "tests/support/metaball_model.h"
#include "tests/support/particle_fixtures.h"
#include "tests/support/picture_cases.h"
#include "tests/support/read_back.h"
#include "tests/support/x_session.h"

namespace {

class Composition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = std::make_unique<XvfbServer>();
    useDisplay(server->display());
    if (server->display().empty() || startRun(run, 1) != StartStatus::started) return;
    screenTexture = run.screenTexture;
    falloffTexture = run.falloffTexture;
    fillFalloffImage(falloff);
  }

  static void TearDownTestSuite() {
    if (run.window != nullptr) endRun(run);
    server.reset();
  }

  void SetUp() override { ASSERT_NE(nullptr, run.window) << "no OpenGL window on " << server->display(); }

  /// Composes `particles` and reads the back buffer, as it would be presented.
  static Picture compose(const ParticleList& particles) {
    return composeAndReadBack(particles, falloffTexture, screenTexture);
  }

  static const std::uint8_t* pixel(const Picture& p, int x, int y) { return &p[pixelIndex(x, y) * 3]; }

  /// The share of the birth colour a pixel shows, read in its brightest channel: 1 at the peak
  /// of a lone splat, about 0.3 of the field in the glow.
  static double shareShown(const std::uint8_t* rgb) {
    int brightest = 0;
    for (int i = 1; i < 3; ++i)
      brightest = channelOf(birthColour, i) > channelOf(birthColour, brightest) ? i : brightest;
    return rgb[brightest] / (255.0 * channelOf(birthColour, brightest));
  }

  /// Expects the picture to match the model within `tolerance` levels a channel, except at
  /// pixels whose field lies within `margin` levels of the threshold, where rounding decides
  /// the side.
  static void expectMatchesModel(const ParticleList& particles, const Picture& picture, int tolerance,
                                 int margin = thresholdMargin) {
    const std::vector<ModelPixel> model = modelFrame(particles, falloff);
    const PictureMismatch m = compareWithModel(picture, model, tolerance, margin);
    EXPECT_EQ(0, m.count) << "first at (" << m.x << ", " << m.y << ") channel " << m.channel << ": got " << m.got
                          << ", model " << m.wanted << " (field " << m.field << ")";
    if (m.count > 0) savePictures(picture, model);
  }

  /// Writes the composed picture and the model's as PPM images for a person to compare,
  /// named after the test, and says where.
  static void savePictures(const Picture& picture, const std::vector<ModelPixel>& model) {
    Picture modelPicture(picture.size());
    for (std::size_t i = 0; i < model.size(); ++i) std::copy(model[i].rgb, model[i].rgb + 3, &modelPicture[i * 3]);
    std::filesystem::create_directories(FLUID_TEST_OUTPUT_DIR);
    const std::string stem =
        std::string(FLUID_TEST_OUTPUT_DIR) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::pair<const char*, const Picture*> files[] = {{"-composed.ppm", &picture}, {"-model.ppm", &modelPicture}};
    for (const auto& [suffix, pixels] : files) {
      std::ofstream out(stem + suffix, std::ios::binary);
      out << "P6\n" << worldWidth << " " << worldHeight << "\n255\n";
      out.write(reinterpret_cast<const char*>(pixels->data()), static_cast<std::streamsize>(pixels->size()));
    }
    ADD_FAILURE() << "pictures written to " << stem << "-composed.ppm and " << stem << "-model.ppm";
  }

  static constexpr int thresholdMargin = modelThresholdMargin;
  static constexpr int pixelTolerance = modelPixelTolerance;

  static inline std::unique_ptr<XvfbServer> server;
  static inline ::Run run;  // (::Run: the fixture inherits testing::Test::Run)
  static inline GLuint screenTexture = 0;
  static inline GLuint falloffTexture = 0;
  static inline FalloffImage falloff{};
};

TEST_F(Composition, AWorldPixelIsAWindowPixel) {
  // A point at the centre of a world pixel lands on that window pixel.
  glDisable(GL_TEXTURE_2D);
  glClear(GL_COLOR_BUFFER_BIT);
  glBlendFunc(GL_ONE, GL_ZERO);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_POINTS);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{959, 539}, std::pair{480, 10}}) {
    glVertex2f(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
  }
  glEnd();
  glEnable(GL_TEXTURE_2D);
  std::uint8_t rgba[4];
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{959, 539}, std::pair{480, 10}}) {
    glReadPixels(x, worldHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(255, rgba[0]) << "world (" << x << ", " << y << ")";
  }
  glReadPixels(480, worldHeight - 1 - 11, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  EXPECT_EQ(0, rgba[0]) << "one pixel below (480, 10)";
}

// The sprite reaches the GPU exactly as the falloff rule made it: the pictures compare with a
// model that reads the image, not the texture.
TEST_F(Composition, TheFalloffTextureHoldsTheSprite) {
  glBindTexture(GL_TEXTURE_2D, falloffTexture);
  FalloffImage uploaded{};
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, uploaded.data());
  EXPECT_TRUE(uploaded == falloff);
}

// The composition's rule, every pixel. The cases are composed one after another in one
// context, so each also shows that a frame leaves the state the next one expects.
TEST_F(Composition, EveryPictureCaseMatchesTheModel) {
  for (const PictureCase& c : modelPictureCases()) {
    SCOPED_TRACE(c.name);
    expectMatchesModel(c.particles, compose(c.particles), c.tolerance, c.margin);
  }
}

TEST_F(Composition, EmptyListIsBlack) {
  const Picture picture = compose({});
  EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST_F(Composition, LoneParticleIsASolidDiscInAGlow) {
  ASSERT_TRUE(liquidCanBeJudged()) << whyLiquidCannotBeJudged();
  const ParticleList particles = {particleAt(480, 270)};
  const Picture picture = compose(particles);
  // The peak lies 1.25 pixels right of and below the particle, in the full birth colour.
  const std::uint8_t* peak = pixel(picture, 481, 271);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(255.0 * channelOf(birthColour, i), peak[i], pixelTolerance) << "channel " << i;
  // Solid out to about 20 pixels, glow beyond, nothing past about 155.
  EXPECT_GT(shareShown(pixel(picture, 481 + 17, 271)), 0.68);
  EXPECT_LT(shareShown(pixel(picture, 481 + 23, 271)), 0.34);
  EXPECT_GT(shareShown(pixel(picture, 481 + 100, 271)), 0.0);
  EXPECT_EQ(0.0, shareShown(pixel(picture, 481 + 158, 271)));
}

TEST_F(Composition, NearbySplatsMergeAndFartherOnesPart) {
  ASSERT_TRUE(liquidCanBeJudged()) << whyLiquidCannotBeJudged();
  struct Case {
    float separation;  // pixels, at one height
    bool merged;       // the midpoint lies inside the surface
  };
  for (const Case& c : {Case{60, true}, Case{80, false}}) {
    const ParticleList particles = {particleAt(480 - c.separation / 2, 270), particleAt(480 + c.separation / 2, 270)};
    const Picture picture = compose(particles);
    const double share = shareShown(pixel(picture, 481, 271));
    if (c.merged) {
      EXPECT_GT(share, 0.73) << c.separation << " px apart";
    } else {
      EXPECT_LT(share, 0.39) << c.separation << " px apart";
    }
  }
}

TEST_F(Composition, StackedSplatsSaturateTheBrightestChannelFirst) {
  ASSERT_TRUE(liquidCanBeJudged()) << whyLiquidCannotBeJudged();
  // Out from the peak of two on one another the field falls from 2 past 1: no channel reaches
  // 255 while a brighter one is short of it, channels of one value show one value, and a
  // colour with a channel clearly weaker than its brightest shows the brightest saturated
  // alone somewhere.
  const double brightest = std::max({birthColour.red, birthColour.green, birthColour.blue});
  const double weakest = std::min({birthColour.red, birthColour.green, birthColour.blue});
  const ParticleList two = {particleAt(480, 270), particleAt(480, 270)};
  const Picture picture = compose(two);
  bool brightestAloneSaturated = false;
  for (int x = 481; x < 481 + 40; ++x) {
    const std::uint8_t* p = pixel(picture, x, 271);
    bool alone = true;
    for (int i = 0; i < 3; ++i) {
      const double ci = channelOf(birthColour, i);
      alone = alone && (ci == brightest ? p[i] == 255 : p[i] < 250);
      for (int j = 0; j < 3; ++j) {
        const double cj = channelOf(birthColour, j);
        if (ci == cj) {
          EXPECT_EQ(p[i], p[j]) << "channels " << i << " and " << j << " at x " << x;
        }
        if (ci > cj) {
          EXPECT_FALSE(p[j] == 255 && p[i] < 255) << "channel " << j << " saturated first at x " << x;
        }
      }
    }
    brightestAloneSaturated = brightestAloneSaturated || alone;
  }
  // (Two channels within 5 % of each other may reach 255 between the same two pixels.)
  if (weakest < 0.95 * brightest) {
    EXPECT_TRUE(brightestAloneSaturated);
  }

  // Ten on one another: each channel ten times over at the peak, as far as it goes.
  const ParticleList ten(10, particleAt(480, 270));
  const Picture stacked = compose(ten);
  const std::uint8_t* centre = pixel(stacked, 481, 271);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(255.0 * std::min(1.0, 10.0 * channelOf(birthColour, i)), centre[i], 10) << "channel " << i;
  }
}

TEST_F(Composition, SplatsPastTheEdgeAreClipped) {
  ASSERT_TRUE(liquidCanBeJudged()) << whyLiquidCannotBeJudged();
  const ParticleList particles = {particleAt(5, 270), particleAt(955, 10), particleAt(480, 535)};
  const Picture picture = compose(particles);
  expectMatchesModel(particles, picture, pixelTolerance);
  // Nothing wraps to the opposite side.
  for (int x = 170; x < 790; ++x) EXPECT_EQ(0.0, shareShown(pixel(picture, x, 270))) << "x " << x;
}

TEST_F(Composition, DrawingOrderDoesNotChangeThePicture) {
  ParticleList particles = {particleAt(400, 300), particleAt(430, 310), particleAt(470, 290), particleAt(900, 500),
                            particleAt(405, 300)};
  const Picture forward = compose(particles);
  std::reverse(particles.begin(), particles.end());
  EXPECT_TRUE(forward == compose(particles));
}

}  // namespace
