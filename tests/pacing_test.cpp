#include "app/pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(DecidePacing, SingleDecisions) {
  struct Case {
    const char* name;
    double nextFrameTime, now;
    std::uint32_t frameCounter;
    double sleepSeconds;
    bool renderThisFrame;
  };
  const Case cases[] = {
      {"ahead: sleep out the slot, draw next", 10.0, 9.99, 3, 10.0 - 9.99, true},
      {"ahead on an emitting pass", 10.0, 9.99, 4, 10.0 - 9.99, true},
      {"exactly on time counts as late", 10.0, 10.0, 5, 0.0, false},
      {"exactly on time after a multiple of four", 10.0, 10.0, 8, 0.0, true},
      {"behind", 10.0, 12.0, 6, 0.0, false},
      {"behind after a multiple of four", 10.0, 12.0, 12, 0.0, true},
      {"counter wrapped to 0 is a multiple of four", 10.0, 12.0, 0, 0.0, true},
      {"last counter before the wrap", 10.0, 12.0, 0xFFFFFFFFu, 0.0, false},
  };
  for (const Case& c : cases) {
    const PacingDecision d = decidePacing(c.nextFrameTime, c.now, c.frameCounter);
    EXPECT_EQ(c.sleepSeconds, d.sleepSeconds) << c.name;
    EXPECT_EQ(c.renderThisFrame, d.renderThisFrame) << c.name;
  }
}

/// The frame loop's schedule against a simulated clock: each pass takes `passSeconds[k]`
/// of real time (the last entry repeats), and a sleep lasts exactly as long as asked.
struct Schedule {
  std::vector<bool> drawn;  // per pass, from pass 1
  std::vector<bool> slept;
  double nextFrameTime;
  double clock;
};

Schedule runSchedule(std::uint32_t passes, const std::vector<double>& passSeconds, std::uint32_t firstCounter = 0) {
  Schedule s{{}, {}, 0.0, 0.0};
  LoopSchedule loop{0.0};
  std::uint32_t frameCounter = firstCounter;
  for (std::uint32_t k = 0; k < passes; ++k) {
    const auto pass = [&](bool renderThisFrame) {
      s.drawn.push_back(renderThisFrame);
      s.clock += passSeconds[k < passSeconds.size() ? k : passSeconds.size() - 1];
      return ++frameCounter;
    };
    bool slept = false;
    runLoopPass(
        loop, pass, [&] { return s.clock; },
        [&](double seconds) {
          slept = true;
          s.clock += seconds;
        });
    s.slept.push_back(slept);
  }
  s.nextFrameTime = loop.nextFrameTime;
  return s;
}

TEST(DecidePacing, AlwaysBehindDrawsPassesOneFiveNine) {
  const Schedule s = runSchedule(13, {1.0});
  const std::vector<bool> expected = {true,  false, false, false, true,  false, false,
                                      false, true,  false, false, false, true};
  EXPECT_EQ(expected, s.drawn);
  for (bool slept : s.slept) EXPECT_FALSE(slept);
}

TEST(DecidePacing, OnScheduleEveryPassDrawsAndSleepsOnce) {
  const Schedule s = runSchedule(600, {0.004});
  for (std::size_t k = 0; k < s.drawn.size(); ++k) {
    ASSERT_TRUE(s.drawn[k]) << "pass " << k + 1;
    ASSERT_TRUE(s.slept[k]) << "pass " << k + 1;
  }
  // The schedule is absolute: after N passes it is N steps past the start.
  EXPECT_NEAR(600 * stepSeconds, s.nextFrameTime, 1e-9);
  EXPECT_DOUBLE_EQ(s.nextFrameTime, s.clock);
}

TEST(DecidePacing, TwoSecondStallIsCaughtUpWithoutDroppingSteps) {
  // 10 passes on time, one pass stalled for 2 s, then fast passes again.
  std::vector<double> passSeconds(10, 0.001);
  passSeconds.push_back(2.0);
  passSeconds.push_back(0.001);
  const Schedule s = runSchedule(400, passSeconds);
  std::size_t firstSleepAfterStall = 10;
  while (!s.slept[firstSleepAfterStall]) ++firstSleepAfterStall;
  const std::size_t backToBack = firstSleepAfterStall - 10;
  EXPECT_GE(backToBack, 120u);
  // While catching up, exactly the passes after a multiple of four draw.
  for (std::size_t k = 11; k <= firstSleepAfterStall; ++k) {
    const std::uint32_t previousCounter = static_cast<std::uint32_t>(k);  // counter of pass k is k + 1
    EXPECT_EQ(previousCounter % 4 == 0, s.drawn[k]) << "pass " << k + 1;
  }
  // The pass after a sleep always draws, whatever its counter.
  EXPECT_TRUE(s.drawn[firstSleepAfterStall + 1]);
}

TEST(DecidePacing, CadenceSurvivesTheCounterWrap) {
  // Start four passes before 2^32: the counter runs ..., 0xFFFFFFFF, 0, 1, ...
  const Schedule s = runSchedule(9, {1.0}, 0xFFFFFFFFu - 4u);
  // Counters 0xFFFFFFFC (multiple of 4) and 0 are the passes before a drawn pass.
  const std::vector<bool> expected = {true, true, false, false, false, true, false, false, false};
  EXPECT_EQ(expected, s.drawn);
}

}  // namespace
