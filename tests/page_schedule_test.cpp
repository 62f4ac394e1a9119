#include "app/web/page_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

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
    double nextSlotStart, now;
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
    PageSchedule schedule{c.nextSlotStart};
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
  const double start = schedule.nextSlotStart;
  // 0.8 s without a frame: the 48 passes of the gap, every one, and the schedule no later.
  runPageFrames(schedule, {1.8});
  EXPECT_GT(schedule.nextSlotStart, 1.8);
  EXPECT_NEAR(start + (1.8 - start) + stepSeconds, schedule.nextSlotStart, stepSeconds);
  // 20 s without a frame: the schedule starts again from the frame that ends the gap.
  EXPECT_EQ(std::vector<std::uint32_t>{1}, runPageFrames(schedule, {21.8}));
  EXPECT_EQ(21.8 + stepSeconds, schedule.nextSlotStart);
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
