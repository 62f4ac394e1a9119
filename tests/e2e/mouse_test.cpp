// The mouse, end to end: real XTEST presses on the running program, judged by where the
// liquid goes on screen.

#include "tests/support/running_program.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace {

/// Where the liquid piles up: the core pixels (isCorePixel), their count and centre.
struct BrightCore {
  int pixels = 0;
  double x = 0.0;
  double y = 0.0;
};

BrightCore brightCore(const Screenshot& shot) {
  BrightCore core;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!isCorePixel(shot.at(x, y))) continue;
      ++core.pixels;
      core.x += x;
      core.y += y;
    }
  }
  if (core.pixels > 0) {
    core.x /= core.pixels;
    core.y /= core.pixels;
  }
  return core;
}

/// The share of the disc of `radius` pixels around (cx, cy) whose pixels `shows` (a rule of
/// running_program.h: isSurfacePixel, isLiquidPixel).
double discCoverage(const Screenshot& shot, int cx, int cy, int radius, bool (*shows)(const std::uint8_t*)) {
  int inside = 0;
  int covered = 0;
  for (int y = cy - radius; y <= cy + radius; ++y) {
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
      ++inside;
      covered += shows(shot.at(x, y)) ? 1 : 0;
    }
  }
  return static_cast<double>(covered) / inside;
}

/// The share of the disc of `radius` pixels around (cx, cy) that shows the liquid surface.
double surfaceCoverage(const Screenshot& shot, int cx, int cy, int radius) {
  return discCoverage(shot, cx, cy, radius, isSurfacePixel);
}

std::string describe(const BrightCore& core) {
  return std::to_string(core.pixels) + " bright pixels around (" + std::to_string(std::lround(core.x)) + ", " +
         std::to_string(std::lround(core.y)) + ")";
}

// The liquid answers the mouse within a second or two at 60 passes a second; a loaded
// machine running behind may take longer, so the tests wait for the outcome, up to this.
constexpr double outcomeTimeoutSeconds = 20.0;

class MouseOnTheLiquid : public RunningProgram {
 protected:
  /// Takes screenshots until `done` holds for one, for at most `seconds`; the last one.
  Screenshot screenshotWhen(const std::function<bool(const Screenshot&)>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Screenshot shot = captureWindow(display, window);
    while (!done(shot) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      shot = captureWindow(display, window);
    }
    return shot;
  }
};

TEST_F(MouseOnTheLiquid, LeftButtonPilesTheLiquidAtThePointerNotAtItsMirror) {
  ASSERT_TRUE(liquidCanBeJudged()) << whyLiquidCannotBeJudged();
  start();
  // Pour for a while: the liquid spreads over the bottom and the left of the window.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // (800, 100): off the diagonal and off the middle line, so that x and y exchanged,
  // (100, 800), or y measured from the bottom, (800, 440), pile the liquid elsewhere.
  constexpr int px = 800;
  constexpr int py = 100;
  // Piled there: the liquid's core gathered round the pointer, or, for a colour that shows no
  // core (coreChannel), the liquid covering the disc of 60 pixels round it, where nothing but
  // the pull brings it.
  const bool showsCore = coreChannel() >= 0;
  const auto nearPointer = [&](const Screenshot& s) {
    if (!showsCore) return discCoverage(s, px, py, 60, isLiquidPixel) > 0.95;
    const BrightCore core = brightCore(s);
    return core.pixels > 1000 && std::hypot(core.x - px, core.y - py) < 60.0;
  };
  const auto describePile = [&](const Screenshot& s) {
    return describe(brightCore(s)) + ", the disc round the pointer " +
           std::to_string(discCoverage(s, px, py, 60, isLiquidPixel)) + " liquid";
  };
  const Screenshot before = captureWindow(display, window);
  EXPECT_FALSE(nearPointer(before)) << "already piled there: " << describePile(before);

  fakePointerMove(display, window, px, py);
  fakeButton(display, 1, true);
  const Screenshot shot = screenshotWhen(nearPointer, outcomeTimeoutSeconds);
  fakeButton(display, 1, false);
  EXPECT_TRUE(nearPointer(shot)) << "left button held at (" << px << ", " << py << "): " << describePile(shot);
  EXPECT_EQ(0, holdEscapeUntilExit());
}

TEST_F(MouseOnTheLiquid, RightButtonClearsADiscAroundThePointerInsideTheLiquid) {
  ASSERT_TRUE(liquidCanBeJudged()) << whyLiquidCannotBeJudged();
  start();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Gather the liquid at (480, 300) with the left button, then push it away with the right.
  constexpr int px = 480;
  constexpr int py = 300;
  constexpr int radius = 50;
  fakePointerMove(display, window, px, py);
  fakeButton(display, 1, true);
  const Screenshot gathered = screenshotWhen(
      [&](const Screenshot& s) { return surfaceCoverage(s, px, py, radius) > 0.95; }, outcomeTimeoutSeconds);
  fakeButton(display, 1, false);
  ASSERT_GT(surfaceCoverage(gathered, px, py, radius), 0.95) << "the left button did not gather the liquid there";

  fakeButton(display, 3, true);
  const Screenshot pushed = screenshotWhen(
      [&](const Screenshot& s) { return surfaceCoverage(s, px, py, radius) < 0.05; }, outcomeTimeoutSeconds);
  fakeButton(display, 3, false);
  EXPECT_LT(surfaceCoverage(pushed, px, py, radius), 0.05) << "right button held inside the liquid";
  EXPECT_EQ(0, holdEscapeUntilExit());
}

}  // namespace
