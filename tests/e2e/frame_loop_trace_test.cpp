// The real frame loop, traced: the program runs in Xvfb with the call-trace library
// preloaded, and the tests read back every GLFW and OpenGL call it made, its clock readings
// and its sleeps. The schedule is recomputed from the clock readings the program saw, and
// where a test needs the loop ahead of or behind its schedule it runs on a clock the trace
// library controls, so the tests judge the loop's decisions, never the machine's speed.

#include "tests/support/running_program.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

struct Call {
  std::string name;
  std::vector<std::string> args;
};
using Calls = std::vector<Call>;

/// A trace cut where each pass begins, at its exit test.
struct Trace {
  Calls startUp;              // everything before the first exit test
  std::vector<Calls> passes;  // each from its exit test to the next one
  Calls shutDown;             // from the exit test that ended the loop
};

Trace readTrace(const std::string& path) {
  Trace trace;
  std::vector<Calls> segments;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Call call;
    fields >> call.name;
    for (std::string arg; fields >> arg;) call.args.push_back(arg);
    if (call.name == "glfwWindowShouldClose") segments.emplace_back();
    (segments.empty() ? trace.startUp : segments.back()).push_back(call);
  }
  if (!segments.empty()) {
    trace.shutDown = segments.back();
    segments.pop_back();
  }
  trace.passes = std::move(segments);
  return trace;
}

int count(const Calls& calls, const std::string& name) {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
}

/// The calls named `names`, in order, as one line (for comparing a pass's shape).
std::string shapeOf(const Calls& calls, const std::vector<std::string>& names) {
  std::string shape;
  for (const Call& c : calls) {
    if (std::find(names.begin(), names.end(), c.name) == names.end()) continue;
    if (!shape.empty()) shape += ' ';
    shape += c.name;
  }
  return shape;
}

double hexValue(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

const Call* firstCall(const Calls& calls, const std::string& name) {
  for (const Call& c : calls) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The calls that only a drawn pass makes.
const std::vector<std::string> drawingCalls = {"glClear",     "glBindTexture",    "glBlendFunc",    "glBegin",
                                               "glEnd",       "glColor4f",        "glEnable",       "glDisable",
                                               "glAlphaFunc", "glCopyTexImage2D", "glfwSwapBuffers"};
// The calls whose order makes the shape of a pass.
const std::vector<std::string> shapeCalls = {
    "glfwWindowShouldClose", "glfwGetKey",     "glfwGetCursorPos", "glClear", "glCopyTexImage2D",
    "glfwSwapBuffers",       "glfwPollEvents", "glfwGetTime",      "sleep"};

/// What one pass of the traced run did, as the pacing check reads it.
struct PassRecord {
  bool drew;
  bool slept;
  double ahead;  // scheduled end of the pass minus the clock reading at its end
};

constexpr double stepSeconds = 1.0 / 60.0;

/// Checks every pass of `trace` against the loop's rules and returns what each did: one
/// clock reading, one event poll and one pointer reading per pass; a sleep exactly when the
/// pass ended before its slot, of the time left; the first pass drawn, and later ones drawn
/// after a sleep or after a pass whose counter is a multiple of 4; a drawn pass composes
/// every particle emitted so far and swaps once; a pass that does not draw makes no drawing
/// call at all.
std::vector<PassRecord> checkSchedule(const Trace& trace) {
  std::vector<PassRecord> records;
  const Call* start = firstCall(trace.startUp, "glfwGetTime");
  EXPECT_NE(nullptr, start) << "no clock reading before the first pass";
  if (start == nullptr) return records;
  EXPECT_EQ(1, count(trace.startUp, "glfwGetTime"));

  double nextFrameTime = hexValue(start->args.at(0));
  bool drawExpected = true;  // the first pass draws
  for (std::size_t i = 0; i < trace.passes.size(); ++i) {
    const Calls& pass = trace.passes[i];
    const auto counter = static_cast<unsigned>(i + 1);
    SCOPED_TRACE("pass " + std::to_string(counter));
    EXPECT_EQ(1, count(pass, "glfwGetTime"));
    EXPECT_EQ(1, count(pass, "glfwPollEvents"));
    EXPECT_EQ(1, count(pass, "glfwGetCursorPos"));
    const Call* clock = firstCall(pass, "glfwGetTime");
    if (clock == nullptr) return records;

    nextFrameTime += stepSeconds;
    const double ahead = nextFrameTime - hexValue(clock->args.at(0));
    const bool slept = count(pass, "sleep") > 0;
    const bool drew = count(pass, "glfwSwapBuffers") > 0;
    EXPECT_EQ(drawExpected, drew);
    EXPECT_EQ(ahead > 0.0, slept) << "slot end minus clock " << ahead << " s";
    std::string shape = "glfwWindowShouldClose glfwGetKey glfwGetCursorPos";
    if (drew) shape += " glClear glCopyTexImage2D glfwSwapBuffers";
    shape += " glfwPollEvents glfwGetTime";
    if (ahead > 0.0) shape += " sleep";
    EXPECT_EQ(shape, shapeOf(pass, shapeCalls));
    if (slept) {
      // sleep_for rounds the seconds to whole nanoseconds.
      EXPECT_NEAR(ahead, hexValue(firstCall(pass, "sleep")->args.at(0)), 2e-9);
    }
    if (drew) {
      // One strip per particle and two full-window quads. A particle is born every fourth
      // pass until there are 200.
      const int particles = static_cast<int>(std::min(200u, counter / 4));
      EXPECT_EQ(particles + 2, count(pass, "glBegin"));
    } else {
      for (const std::string& name : drawingCalls) EXPECT_EQ(0, count(pass, name)) << name;
    }
    records.push_back(PassRecord{drew, slept, ahead});
    drawExpected = ahead > 0.0 || counter % 4 == 0;
  }
  return records;
}

/// The texture names in the order the start-up created them.
std::vector<std::string> createdTextures(const Trace& trace) {
  std::vector<std::string> names;
  for (const Call& c : trace.startUp) {
    if (c.name == "glGenTextures") names.push_back(c.args.at(0));
  }
  return names;
}

/// The program under the call trace.
class TracedProgram : public RunningProgram {
 protected:
  /// Starts the program traced, on the real clock (`clockStep` 0) or on the controlled one
  /// that moves `clockStep` seconds a reading, and moved by `clockShifts` (see call_trace.cpp).
  void startTraced(double clockStep, const std::string& clockShifts) {
    const std::string stem = ::testing::TempDir() + "fluid-trace-" + std::to_string(::getpid());
    tracePath = stem + ".txt";
    // The loader splits LD_PRELOAD at spaces, which a checkout's path may hold: the library
    // is preloaded through a link of its own in the temporary folder.
    libraryLink = stem + ".so";
    std::remove(libraryLink.c_str());
    ASSERT_EQ(0, ::symlink(FLUID_TRACE_LIBRARY, libraryLink.c_str())) << libraryLink;
    setenv("LD_PRELOAD", libraryLink.c_str(), 1);
    setenv("FLUID_TRACE_FILE", tracePath.c_str(), 1);
    setenv("FLUID_TRACE_CLOCK_SHIFTS", clockShifts.c_str(), 1);
    setenv("FLUID_TRACE_CLOCK_STEP", std::to_string(clockStep).c_str(), 1);
    start();
    unsetenv("LD_PRELOAD");
  }

  /// Waits, for at most a minute, until the program has read the clock `readings` times
  /// (one a pass, after the first) and, with `sleptAfter`, has also slept after its reading
  /// number `sleptAfter` and read the clock `readings` times more since.
  void waitForClockReadings(int readings, int sleptAfter = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(tracePath);
      int seen = 0;
      int sleptAt = sleptAfter == 0 ? 0 : -1;
      for (std::string line; std::getline(in, line);) {
        seen += line.rfind("glfwGetTime ", 0) == 0 ? 1 : 0;
        if (sleptAt < 0 && seen > sleptAfter && line.rfind("sleep ", 0) == 0) sleptAt = seen;
      }
      if (sleptAt >= 0 && seen >= sleptAt + readings) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the program did not get that far in a minute";
  }

  Trace finish(int expectedStatus = 0) {
    EXPECT_EQ(expectedStatus, child->waitForExit(exitTimeoutSeconds));
    EXPECT_EQ("", child->output());
    Trace trace = readTrace(tracePath);
    std::remove(tracePath.c_str());
    std::remove(libraryLink.c_str());
    return trace;
  }

  /// Checks the clean-up: the screen copy's texture deleted first, then the sprite's, then
  /// the window destroyed and GLFW terminated, nothing else after the ending exit test.
  static void expectOrderlyShutdown(const Trace& trace, const std::string& endingExitTest) {
    const std::vector<std::string> textures = createdTextures(trace);
    ASSERT_EQ(2u, textures.size());
    std::string shutdown;
    for (const Call& c : trace.shutDown) {
      shutdown += (shutdown.empty() ? "" : "; ") + c.name;
      for (const std::string& a : c.args) shutdown += " " + a;
    }
    EXPECT_EQ(endingExitTest + "; glDeleteTextures " + textures[0] + "; glDeleteTextures " + textures[1] +
                  "; glfwDestroyWindow; glfwTerminate",
              shutdown);
  }

  std::string tracePath;
  std::string libraryLink;
};

// Mesa's software renderer, on a busy machine above all, can take longer than a slot for any
// frame, so a loop on the real clock might never be ahead. On the controlled clock a pass
// takes 10 ms, well inside its slot of 16.7 ms, so every pass sleeps but those that a staged
// stall makes late.
constexpr double passWithinItsSlot = 0.010;
constexpr double realClock = 0.0;

TEST_F(TracedProgram, EveryPassFollowsTheScheduleAndEscapeEndsItInOrder) {
  // 50 ms lost at the end of pass 14: passes 14 to 20 end late, the rest sleep.
  startTraced(passWithinItsSlot, "15:0.05");
  waitForClockReadings(60);
  fakeKey(display, XK_Escape, true);
  const Trace trace = finish();
  fakeKey(display, XK_Escape, false);

  // The screen copy's texture is created first, the sprite second (the sprite gets its image).
  const std::vector<std::string> textures = createdTextures(trace);
  ASSERT_EQ(2u, textures.size());
  EXPECT_NE(textures[0], textures[1]);

  ASSERT_GT(trace.passes.size(), 20u) << "the loop hardly ran";
  const std::vector<PassRecord> records = checkSchedule(trace);
  EXPECT_TRUE(records.at(0).drew);
  // Both branches of the rule ran, where the worked clock puts them: each pass is 6.7 ms
  // ahead and sleeps, until the 50 ms lost at the end of pass 14 leaves it 43.3 ms behind;
  // the passes after it gain 6.7 ms each, so 14 to 20 end late, and 21 is ahead again. The
  // pass after a late one draws only after a multiple of 4 (16 and 20: passes 17 and 21).
  std::vector<int> late;
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    if (!records[i].slept) late.push_back(static_cast<int>(i + 1));
  }
  EXPECT_EQ((std::vector<int>{14, 15, 16, 17, 18, 19, 20}), late);
  std::vector<int> drawnAfterLate;
  for (int pass = 15; pass <= 21; ++pass) {
    if (records.at(static_cast<std::size_t>(pass - 1)).drew) drawnAfterLate.push_back(pass);
  }
  EXPECT_EQ((std::vector<int>{17, 21}), drawnAfterLate);
  // Every drawn pass splats with the sprite, then copies into the screen texture.
  for (const Calls& pass : trace.passes) {
    if (count(pass, "glfwSwapBuffers") == 0) continue;
    std::string binds;
    for (const Call& c : pass) {
      if (c.name == "glBindTexture") binds += c.args.at(1) + " ";
      if (c.name == "glCopyTexImage2D") binds += "copy ";
    }
    EXPECT_EQ(textures[1] + " " + textures[0] + " copy ", binds);
  }

  expectOrderlyShutdown(trace, "glfwWindowShouldClose 0; glfwGetKey 256 1");
}

TEST_F(TracedProgram, CloseRequestEndsItInTheSameOrderWithoutReadingEscape) {
  startTraced(realClock, "");
  waitForClockReadings(10);
  requestClose(display, window);
  const Trace trace = finish();
  checkSchedule(trace);
  expectOrderlyShutdown(trace, "glfwWindowShouldClose 1");
}

}  // namespace
