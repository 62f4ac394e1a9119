#pragma once

// The real program in an X server of its own, with a client connection to look at it and
// to drive it through XTEST, as a user's desktop would.

// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/liquid_pixels.h"
#include "tests/support/x_session.h"

// Guards against a program that never opens its window or never ends, not measures of it:
// a frame on llvmpipe can take a tenth of a second, and on a machine whose every core is
// busy, or under Wine, a start or an end has taken more than a minute.
inline constexpr double windowTimeoutSeconds = 300.0;
inline constexpr double exitTimeoutSeconds = 300.0;

/// The program under test with `args`: FLUID_SIMULATOR_PATH, the build's own, or the command
/// in the environment variable FLUID_SIMULATOR_COMMAND, one word a line (so that a word may
/// hold spaces), such as "/usr/lib/wine/wine64\nbuild-windows/fluid-simulator.exe" for the
/// Windows program.
inline std::unique_ptr<ChildProcess> startProgramUnderTest(const std::vector<std::string>& args = {}) {
  std::vector<std::string> words;
  if (const char* command = std::getenv("FLUID_SIMULATOR_COMMAND")) {
    std::istringstream split(command);
    for (std::string word; std::getline(split, word);) {
      if (!word.empty()) words.push_back(word);
    }
  }
  if (words.empty()) words.emplace_back(FLUID_SIMULATOR_PATH);
  words.insert(words.end(), args.begin(), args.end());
  return std::make_unique<ChildProcess>(words.front(), std::vector<std::string>(words.begin() + 1, words.end()));
}

/// Whether a screenshot pixel (RGB) shows the liquid surface; everything else is the dim glow
/// around it or black (the rules: tests/support/liquid_pixels.h).
inline bool isSurfacePixel(const std::uint8_t* rgb) { return isSurfaceColour(rgb[0], rgb[1], rgb[2]); }

/// Whether a screenshot pixel (RGB) shows the liquid: its surface or its core.
inline bool isLiquidPixel(const std::uint8_t* rgb) { return isLiquidColour(rgb[0], rgb[1], rgb[2]); }

/// Whether a screenshot pixel (RGB) shows no more than the glow around the surface, or black.
inline bool isGlowPixel(const std::uint8_t* rgb) { return isGlowColour(rgb[0], rgb[1], rgb[2]); }

/// Whether a screenshot pixel (RGB) shows the liquid's core, where it piles up.
inline bool isCorePixel(const std::uint8_t* rgb) { return isCoreColour(rgb[0], rgb[1], rgb[2]); }

/// Xlib's default handler ends the process on any error, taking every later test with it; a
/// test whose window never appeared fails on its own expectations instead.
inline int reportXError(Display* display, XErrorEvent* event) {
  char text[256] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  ADD_FAILURE() << "X error: " << text << " (request " << static_cast<int>(event->request_code) << ")";
  return 0;
}

class RunningProgram : public ::testing::Test {
 protected:
  /// Starts the program with `args` and waits for its window, focused, pointer at its centre.
  void start(const std::vector<std::string>& args = {}) {
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start: " << server.failure();
    useDisplay(server.display());
    display = XOpenDisplay(server.display().c_str());
    ASSERT_NE(nullptr, display);
    XSetErrorHandler(reportXError);
    child = startProgramUnderTest(args);
    // The long limit is for a program that still runs; one that has ended is reported at once.
    int ended = -1;
    window = waitForWindow(display, "Fluid simulator", windowTimeoutSeconds,
                           [&] { return (ended = child->waitForExit(0)) < 0; });
    ASSERT_NE(0u, window) << "no window titled \"Fluid simulator\"; "
                          << (ended < 0 ? "the program still runs"
                                        : "the program ended with status " + std::to_string(ended))
                          << "; stdout: " << child->output() << "; stderr: " << child->errors();
    // Keyboard input goes to the focused window, as on a desktop after a click.
    fakePointerMove(display, window, 480, 270);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
  }

  /// Holds Escape until the program ends (a tap can fall between two event polls).
  int holdEscapeUntilExit() {
    fakeKey(display, XK_Escape, true);
    const int status = child->waitForExit(exitTimeoutSeconds);
    fakeKey(display, XK_Escape, false);
    return status;
  }

  void TearDown() override {
    // Built with sanitizers, any report would show here (and fail the exit status).
    if (child != nullptr) {
      EXPECT_EQ(std::string::npos, child->errors().find("Sanitizer")) << child->errors();
      EXPECT_EQ(std::string::npos, child->errors().find("runtime error")) << child->errors();
    }
    child.reset();
    if (display != nullptr) XCloseDisplay(display);
  }

  XvfbServer server;
  Display* display = nullptr;
  std::unique_ptr<ChildProcess> child;
  Window window = 0;
};
