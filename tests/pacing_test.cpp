#include "app/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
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

/// Runs a display's frames at `now` through the page's frame rule, each pass taking
/// `passSeconds` of the clock: passes per frame.
std::vector<std::uint32_t> runPageFrames(PageSchedule& schedule, const std::vector<double>& frames,
                                         double passSeconds = 0.0) {
  std::vector<std::uint32_t> passes;
  for (const double now : frames) {
    double clock = now;
    const PageFrame frame = runPageFrame(
        schedule, now, [&] { return clock; }, [&] { clock += passSeconds; });
    passes.push_back(frame.ran);
  }
  return passes;
}

/// Frame times of a display at `hertz` for `seconds`, each off by up to `jitter` seconds
/// (a fixed pseudo-random pattern), starting at `start`.
std::vector<double> displayFrames(double hertz, double seconds, double jitter, double start = 0.0) {
  std::vector<double> frames;
  std::uint32_t noise = 12345;
  for (int k = 0; k < static_cast<int>(seconds * hertz); ++k) {
    noise = noise * 1103515245u + 12345u;
    const double offset = jitter * ((static_cast<double>(noise >> 16 & 0x7FFF) / 32767.0) * 2.0 - 1.0);
    frames.push_back(start + k / hertz + offset);
  }
  return frames;
}

TEST(PageSchedule, RunsThePassesWhoseSlotHasBegun) {
  struct Case {
    const char* what;
    double nextFrameTime, now;
    std::uint32_t due;
  };
  // A first frame, with no frame interval known yet: exactly the slots begun by now.
  const Case cases[] = {
      {"before the slot", 10.0, 9.999, 0},
      {"exactly at the slot's start", 10.0, 10.0, 1},
      {"within the first slot", 10.0, 10.01, 1},
      {"a slot and a half late", 10.0, 10.0 + 1.5 * stepSeconds, 2},
      {"a second behind: every step of it, none dropped", 10.0, 10.999, 60},
      {"more than a second behind: resumed from now", 10.0, 12.001, 1},
  };
  for (const Case& c : cases) {
    PageSchedule schedule{c.nextFrameTime};
    EXPECT_EQ(std::vector<std::uint32_t>{c.due}, runPageFrames(schedule, {c.now})) << c.what;
  }
}

TEST(PageSchedule, OnePassEveryFrameAtSixtyHertzDespiteJitter) {
  // A 60 Hz display whose callbacks come up to 1.5 ms early or late, in every phase against
  // the schedule: after a few frames to learn the interval, each frame runs one pass.
  // (A display off 60 Hz, such as 59.94, slips a pass now and then: the schedule stays 60.)
  for (const double hertz : {60.0}) {
    for (const double phase : {0.0, 0.004, 0.008, 0.0125, 0.0166}) {
      PageSchedule schedule{phase};
      const std::vector<std::uint32_t> passes = runPageFrames(schedule, displayFrames(hertz, 10.0, 0.0015, 0.001));
      for (std::size_t k = 10; k < passes.size(); ++k) {
        ASSERT_EQ(1u, passes[k]) << "frame " << k << ", " << hertz << " Hz, phase " << phase;
      }
    }
  }
}

TEST(PageSchedule, KeepsSixtyPassesASecondWhateverTheDisplayRate) {
  // At 30, 120 and 144 Hz, with and without jitter, some 600 passes in 10 s; at 120 Hz about
  // half the frames run none.
  for (const double hertz : {30.0, 60.0, 120.0, 144.0}) {
    for (const double jitter : {0.0, 0.0015}) {
      PageSchedule schedule{};
      const std::vector<std::uint32_t> passes = runPageFrames(schedule, displayFrames(hertz, 10.0, jitter));
      std::uint32_t total = 0;
      int idle = 0;
      for (const std::uint32_t n : passes) {
        total += n;
        idle += n == 0 ? 1 : 0;
      }
      EXPECT_NEAR(600.0, total, 2.0) << hertz << " Hz, jitter " << jitter;
      if (hertz == 120.0) {
        EXPECT_NEAR(static_cast<double>(passes.size()) / 2.0, idle, 3.0);
      }
    }
  }
}

TEST(PageSchedule, AGapWithinASecondIsWorkedOffAndALongerOneResumesFromNow) {
  PageSchedule schedule{};
  runPageFrames(schedule, displayFrames(60.0, 1.0, 0.0));
  const double start = schedule.nextFrameTime;
  // 0.8 s without a frame: the 48 passes of the gap, every one, and the schedule no later.
  runPageFrames(schedule, {1.8});
  EXPECT_GT(schedule.nextFrameTime, 1.8);
  EXPECT_NEAR(start + (1.8 - start) + stepSeconds, schedule.nextFrameTime, stepSeconds);
  // 20 s without a frame: the schedule starts again from the frame that ends the gap.
  EXPECT_EQ(std::vector<std::uint32_t>{1}, runPageFrames(schedule, {21.8}));
  EXPECT_EQ(21.8 + stepSeconds, schedule.nextFrameTime);
}

TEST(PageSchedule, LateFramesOnABusyMachineDoNotSlowTheSchedule) {
  // 60 Hz frames that come up to 6 ms late, never early: still 600 passes in 10 s.
  PageSchedule schedule{};
  std::vector<double> frames = displayFrames(60.0, 10.0, 0.003);
  for (double& frame : frames) frame += 0.003;
  std::uint32_t total = 0;
  for (const std::uint32_t n : runPageFrames(schedule, frames)) total += n;
  EXPECT_NEAR(600.0, total, 2.0);
}

TEST(PageSchedule, AFrameSharesThePassesOfItsInterval) {
  struct Case {
    double sinceLastFrame;
    std::uint32_t share;
  };
  // The first frame: one pass; after 1/60 s its pass and one more; 1/30 s, 0.25 s; a longer
  // gap (a blocked page) no more than 0.25 s, the rest within the budget.
  const Case cases[] = {{-1.0, 1}, {1.0 / 60.0, 2}, {1.0 / 30.0, 3}, {0.25, 16}, {0.5, 16}};
  for (const Case& c : cases) {
    PageSchedule schedule{};
    if (c.sinceLastFrame >= 0.0) beginPageFrame(schedule, 0.0);
    beginPageFrame(schedule, std::max(c.sinceLastFrame, 0.0));
    EXPECT_EQ(c.share, framePassShare(schedule)) << c.sinceLastFrame;
  }
}

TEST(PageSchedule, AResumedPageStartsAtNowWithoutTheBacklog) {
  PageSchedule schedule{};
  runPageFrames(schedule, displayFrames(60.0, 1.0, 0.0));
  resumePageSchedule(schedule, 0.5 + 1.0);
  EXPECT_EQ(std::vector<std::uint32_t>{1}, runPageFrames(schedule, {1.5}));
}

TEST(PageSchedule, ABacklogBeyondTheShareRunsOnlyWithinTheBudget) {
  // After a second at 60 Hz, a frame 0.9 s late: 54 passes due. Its share is 16 (0.25 s of
  // passes and one more), and it runs more only while it has spent less than 8 ms; the
  // following 60 Hz frames each run their own 2 and take the backlog on, no pass dropped.
  struct Case {
    const char* what;
    double passSeconds;  // binary fractions, so the clock sums exactly
    std::uint32_t firstFrame;
  };
  const Case cases[] = {
      {"passes of 0.98 ms: the share alone, though it takes 15.6 ms", 0x1p-10, 16},
      {"passes of 0.24 ms: the share, then more until 8 ms have gone (33 x 0.24 = 8.06)", 0x1p-12, 33},
      {"passes of 0.06 ms: the whole backlog within the budget", 0x1p-14, 54},
  };
  for (const Case& c : cases) {
    PageSchedule schedule{};
    runPageFrames(schedule, displayFrames(60.0, 1.0, 0.0));
    const double gapEnd = 59.0 / 60.0 + 0.9;
    std::vector<double> frames = {gapEnd};
    for (int k = 1; k <= 60; ++k) frames.push_back(gapEnd + k / 60.0);
    const std::vector<std::uint32_t> passes = runPageFrames(schedule, frames, c.passSeconds);
    EXPECT_EQ(c.firstFrame, passes[0]) << c.what;
    // Every slot of the gap and the second after it runs, none twice: by the end the schedule
    // is where the frames are.
    std::uint32_t total = 0;
    for (const std::uint32_t n : passes) total += n;
    EXPECT_EQ(54u + 60u, total) << c.what;
  }
}

}  // namespace
