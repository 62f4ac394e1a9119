// The real program in a real X server: window, exit paths and start-up failures.

#include "tests/support/running_program.h"

#include "app/run.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

/// The value of `key` in the desktop entry the package installs; empty when it has none.
std::string desktopEntryValue(const std::string& key) {
  std::ifstream entry(FLUID_DESKTOP_ENTRY);
  for (std::string line; std::getline(entry, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

TEST_F(RunningProgram, OpensAFixed960By540WindowAndEndsOnEscape) {
  start();
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  EXPECT_EQ(960, attributes.width);
  EXPECT_EQ(540, attributes.height);
  // Not resizable: the window manager is told the minimum and maximum size are both 960x540.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_NE(0, XGetWMNormalHints(display, window, &hints, &supplied));
  ASSERT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(960, hints.min_width);
  EXPECT_EQ(540, hints.min_height);
  EXPECT_EQ(960, hints.max_width);
  EXPECT_EQ(540, hints.max_height);

  EXPECT_EQ(0, holdEscapeUntilExit());
  EXPECT_EQ("", child->output());
}

TEST_F(RunningProgram, NamesItsClassAndShowsTheProgramsIcons) {
  start();
  // The class the desktop entry's StartupWMClass names: a dock matches the two.
  XClassHint hint{};
  ASSERT_NE(0, XGetClassHint(display, window, &hint));
  EXPECT_STREQ("fluid-simulator", hint.res_name);
  EXPECT_STREQ("fluid-simulator", hint.res_class);
  EXPECT_EQ(desktopEntryValue("StartupWMClass"), hint.res_class) << FLUID_DESKTOP_ENTRY;
  XFree(hint.res_name);
  XFree(hint.res_class);

  // _NET_WM_ICON: width, height, then width * height pixels as 0xAARRGGBB, for each icon.
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The program sets its icons once the window is open: a dock reads them when they change.
  for (int tries = 0; tries < 100 && data == nullptr; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Success, XGetWindowProperty(display, window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                                          &after, &data));
  }
  ASSERT_NE(nullptr, data) << "no _NET_WM_ICON";
  // Format-32 items arrive as longs; only their low 32 bits count (a sign may fill the rest).
  std::vector<unsigned long> property(reinterpret_cast<unsigned long*>(data),
                                      reinterpret_cast<unsigned long*>(data) + count);
  for (unsigned long& item : property) item &= 0xFFFFFFFFul;
  XFree(data);
  // Expected: the raw images the build embeds, 16, 32 and 48 pixels, which must be the icon
  // images themselves (decoded by ImageMagick, which made both).
  std::vector<unsigned long> expected;
  for (const int size : {16, 32, 48}) {
    const std::string name = std::to_string(size);
    std::ifstream file(FLUID_ICON_FOLDER "/window/" + name + ".rgba", std::ios::binary);
    const std::string rgba((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(static_cast<std::size_t>(size * size * 4), rgba.size()) << size;
    ChildProcess convert(FLUID_CONVERT, {FLUID_ICON_FOLDER "/" + name + ".png", "rgba:-"});
    ASSERT_EQ(0, convert.waitForExit(60.0)) << convert.errors();
    EXPECT_TRUE(convert.output() == rgba)
        << "data/icons/window/" << name << ".rgba is not " << name << ".png: run script/icon";
    expected.push_back(static_cast<unsigned long>(size));
    expected.push_back(static_cast<unsigned long>(size));
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      const auto channel = [&](std::size_t k) {
        return static_cast<unsigned long>(static_cast<unsigned char>(rgba[i + k]));
      };
      expected.push_back(channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2));
    }
  }
  ASSERT_EQ(expected.size(), property.size());
  const auto differ = std::mismatch(expected.begin(), expected.end(), property.begin());
  EXPECT_TRUE(differ.first == expected.end()) << "first difference at " << (differ.first - expected.begin()) << ": "
                                              << *differ.second << ", expected " << *differ.first;
  EXPECT_EQ(0, holdEscapeUntilExit());
}

TEST_F(RunningProgram, CloseRequestEndsWithStatusZero) {
  start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  requestClose(display, window);
  EXPECT_EQ(0, child->waitForExit(exitTimeoutSeconds));
  EXPECT_EQ("", child->output());
}

TEST_F(RunningProgram, IgnoresItsArguments) {
  start({"--width", "10", "nonsense"});
  EXPECT_EQ(0, holdEscapeUntilExit());
  EXPECT_EQ("", child->output());
}

/// What a screenshot of the window shows.
struct PictureCensus {
  int surface = 0;   // liquid surface pixels
  int leftHalf = 0;  // of those, in the left half of the window
  int other = 0;     // pixels that are neither surface nor the dim glow around it
};

PictureCensus takeCensus(const Screenshot& shot) {
  PictureCensus census;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      const bool isSurface = isSurfacePixel(p);
      const bool isGlow = isGlowPixel(p);
      census.surface += isSurface ? 1 : 0;
      census.leftHalf += isSurface && x < shot.width / 2 ? 1 : 0;
      census.other += !isSurface && !isGlow ? 1 : 0;
    }
  }
  return census;
}

TEST_F(RunningProgram, ShowsTheLiquidWhereTheParticlesAre) {
  ASSERT_TRUE(liquidCanBeJudged()) << whyLiquidCannotBeJudged();
  start();
  // Fifteen particles a second; after four seconds some sixty have poured out and merged.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const Screenshot shot = captureWindow(display, window);
  ASSERT_EQ(960, shot.width);
  ASSERT_EQ(540, shot.height);
  const PictureCensus census = takeCensus(shot);
  EXPECT_GT(census.surface, 5000) << "too little liquid on screen";
  // The stream enters from the left.
  EXPECT_GT(census.leftHalf, census.surface / 4);
  // Between surface and glow lies only the thin hard edge, not whole areas of another colour.
  EXPECT_LT(census.other, census.surface / 5);
  EXPECT_EQ(0, holdEscapeUntilExit());
}

TEST_F(RunningProgram, StaysResponsiveWithAButtonHeldOutsideTheWindow) {
  ASSERT_TRUE(liquidCanBeJudged()) << whyLiquidCannotBeJudged();
  start();
  // Pressed inside and dragged beyond the window's right and bottom edges, the button stays
  // the window's (an implicit grab), which now sees pointer positions outside itself.
  for (unsigned int button : {1u, 3u}) {
    fakePointerMove(display, window, 480, 270);
    fakeButton(display, button, true);
    fakePointerMove(display, window, 1270, 710);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    fakeButton(display, button, false);
  }
  // A particle whose position was no longer finite would drop out of the picture.
  EXPECT_GT(takeCensus(captureWindow(display, window)).surface, 5000);
  EXPECT_EQ(0, holdEscapeUntilExit());
}

TEST_F(RunningProgram, StaysResponsiveWithBothButtonsHeld) {
  ASSERT_TRUE(liquidCanBeJudged()) << whyLiquidCannotBeJudged();
  start();
  fakePointerMove(display, window, 300, 300);
  fakeButton(display, 1, true);
  fakeButton(display, 3, true);
  for (int step = 0; step < 30; ++step) {
    fakePointerMove(display, window, 100 + 25 * step, 450 - 10 * step);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fakeButton(display, 3, false);
  fakeButton(display, 1, false);
  EXPECT_GT(takeCensus(captureWindow(display, window)).surface, 2000);
  EXPECT_EQ(0, holdEscapeUntilExit());
}

TEST_F(RunningProgram, EscapeHeldFromTheFirstFrameEndsItAtOnce) {
  start();  // returns as soon as the window is on screen
  const auto pressed = std::chrono::steady_clock::now();
  EXPECT_EQ(0, holdEscapeUntilExit());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - pressed;
  // A frame or two on the software renderer, however slow the machine.
  EXPECT_LT(took.count(), 10.0);
}

TEST(StartUpFailure, WithoutADisplayGlfwCannotStart) {
  useDisplay("");
  const auto child = startProgramUnderTest();
  EXPECT_EQ(1, child->waitForExit(exitTimeoutSeconds));
  EXPECT_EQ("Couldn't initialize GLFW!\n", child->output());
  // GLFW's own reason, after the program's name.
  EXPECT_EQ("fluid-simulator: X11: The DISPLAY environment variable is missing\n", child->errors());
}

TEST(StartUpFailure, WithoutGlxNoWindowOpens) {
  XvfbServer server({"-extension", "GLX"});
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start: " << server.failure();
  useDisplay(server.display());
  const auto child = startProgramUnderTest();
  EXPECT_EQ(1, child->waitForExit(exitTimeoutSeconds));
  EXPECT_EQ("Couldn't open window!\n", child->output());
  // GLFW's reason, then what to do about it.
  EXPECT_EQ(
      "fluid-simulator: GLX: GLX extension not found\n"
      "fluid-simulator: it needs OpenGL, which the graphics driver provides:\n"
      "fluid-simulator: install or update the graphics driver, then start it again.\n",
      child->errors());
}

TEST(StartUpFailure, TheReportForAPersonGivesTheLibrarysReason) {
  // What a message box shows on Windows, where nobody reads the streams: the failure, what
  // to do about it, and the library's reason as detail.
  EXPECT_EQ(
      "Couldn't open window!\n\n"
      "Fluid simulator needs OpenGL, which the graphics driver provides: install or update the "
      "graphics driver, then start it again.\n\n"
      "Detail from the window library: WGL: Failed to set pixel format.\n",
      startFailureReport(StartStatus::noWindow, "WGL: Failed to set pixel format. \n"));
  EXPECT_EQ(
      "Couldn't open window!\n\nFluid simulator needs OpenGL, which the graphics driver provides: "
      "install or update the graphics driver, then start it again.\n",
      startFailureReport(StartStatus::noWindow, nullptr));
  EXPECT_EQ("Couldn't initialize GLFW!\n", startFailureReport(StartStatus::noGlfw, nullptr));
  EXPECT_EQ("Couldn't initialize GLFW!\n", startFailureReport(StartStatus::noGlfw, ""));
}

TEST(StartUpFailure, AFramebufferWithoutEightAlphaBitsIsRefused) {
  // The field lives in the framebuffer's alpha: a 16-bit screen has none, a 30-bit screen
  // two bits. Either would show a glow with no surface, so the window is refused.
  const std::vector<std::string> screens[] = {
      {"-screen", "0", "1280x720x16", "-extension", "Composite"},
      {"-screen", "0", "1280x720x30"},
  };
  for (const std::vector<std::string>& screen : screens) {
    SCOPED_TRACE(screen[2]);
    XvfbServer server(screen);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start: " << server.failure();
    useDisplay(server.display());
    const auto child = startProgramUnderTest();
    EXPECT_EQ(1, child->waitForExit(exitTimeoutSeconds));
    EXPECT_EQ("Couldn't open window!\n", child->output());
  }
}

}  // namespace
