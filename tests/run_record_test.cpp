#include "app/run_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/headless/saved_run.h"
#include "sim/simulation.h"

namespace {

std::uint32_t bitsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float floatOf(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::vector<std::uint32_t> fieldBits(const ParticleList& particles) {
  std::vector<std::uint32_t> bits;
  for (const Particle& p : particles) {
    for (float f : {p.x, p.y, p.vx, p.vy, p.damping, p.strength, p.gravity, p.crowdFloor, p.red, p.green, p.blue}) {
      bits.push_back(bitsOf(f));
    }
  }
  return bits;
}

std::string pointerText(const PointerInput& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y) + (p.left ? "L" : "") + (p.right ? "R" : "");
}

std::string changesText(const std::vector<PointerChange>& changes) {
  std::string text;
  for (const PointerChange& c : changes) text += std::to_string(c.pass) + ":" + pointerText(c.pointer) + " ";
  return text;
}

void expectSameRecord(const RunRecord& expected, const RunRecord& actual, const std::string& what) {
  EXPECT_EQ(expected.start.seed, actual.start.seed) << what;
  EXPECT_EQ(expected.start.pass, actual.start.pass) << what;
  EXPECT_EQ(expected.start.random.next, actual.start.random.next) << what;
  EXPECT_EQ(pointerText(expected.start.pointer), pointerText(actual.start.pointer)) << what;
  EXPECT_EQ(fieldBits(expected.start.particles), fieldBits(actual.start.particles)) << what;
  EXPECT_EQ(changesText(expected.changes), changesText(actual.changes)) << what;
  EXPECT_EQ(expected.lastPass, actual.lastPass) << what;
}

PointerInput at(int x, int y, bool left = false, bool right = false) { return PointerInput{x, y, left, right}; }

/// A stir of `passes` passes: circles with the left button, then the right, then both.
RunRecord stirred(std::uint32_t seed, std::uint32_t passes) {
  RunRecord record = freshRecord(seed);
  for (std::uint32_t pass = 1; pass <= passes; ++pass) {
    const int phase = static_cast<int>(pass % 120);
    const int x = 480 + (phase < 60 ? phase * 3 : (120 - phase) * 3);
    const int y = 270 + static_cast<int>((pass / 7) % 40);
    notePass(record, pass, at(x, y, pass % 300 < 200, pass % 300 >= 150));
  }
  return record;
}

/// The liquid after `passes` passes of `record`'s pointer from its fresh start, as the
/// runner runs a script.
Simulation runFresh(const RunRecord& record, std::uint32_t passes, RandomSource& random) {
  Simulation simulation = makeSimulation();
  random = seedRandom(record.start.seed);
  PointerInput pointer = record.start.pointer;
  std::size_t next = 0;
  for (std::uint32_t pass = 1; pass <= passes; ++pass) {
    while (next < record.changes.size() && record.changes[next].pass <= pass) pointer = record.changes[next++].pointer;
    simulatePass(simulation, pass, random, pointer);
  }
  return simulation;
}

TEST(RunRecord, NotesAChangeOnlyWhereThePointerChanges) {
  RunRecord record = freshRecord(5);
  // The runner's pointer before any line: (0, 0), no button.
  const PointerInput passes[] = {at(0, 0),       at(0, 0),        at(3, 4),       at(3, 4),
                                 at(3, 4, true), at(-2, 4, true), at(-2, 4, true)};
  for (std::uint32_t pass = 1; pass <= 7; ++pass) notePass(record, pass, passes[pass - 1]);
  EXPECT_EQ("3:3,4 5:3,4L 6:-2,4L ", changesText(record.changes));
  EXPECT_EQ(7u, record.lastPass);
  EXPECT_EQ("-2,4L", pointerText(lastPointer(record)));
}

TEST(RunRecord, EncodesEveryRecordBackBitForBit) {
  RunRecord fresh = freshRecord(4294967295u);
  RunRecord empty = freshRecord(0);
  RunRecord far = freshRecord(17);
  // Coordinates at the ends of their range, and steps between them as large as they come.
  for (const auto& [pass, pointer] :
       std::vector<std::pair<std::uint32_t, PointerInput>>{{1, at(INT_MAX, INT_MIN, true)},
                                                           {2, at(INT_MIN, INT_MAX)},
                                                           {9, at(0, 0, false, true)},
                                                           {4294967295u, at(-1, 1, true, true)}}) {
    far.changes.push_back(PointerChange{pass, pointer});
  }
  far.lastPass = 4294967295u;
  RunRecord state;
  state.start.seed = 99;
  state.start.pass = 1234;
  state.start.random = RandomSource{0xdeadbeefu};
  state.start.pointer = at(-40, 600, false, true);
  // Floats whose bits only an exact copy keeps: a NaN with a payload, -0, the smallest
  // subnormal, infinity.
  state.start.particles = {Particle{floatOf(0x7fc12345u), -0.0f, floatOf(1u), std::numeric_limits<float>::infinity(),
                                    0.98f, 1e-6f, 0.02f, 0.1f, 0.2f, 0.6f, 1.0f},
                           Particle{5.5f, 250.25f, 1.0f, -2.0f, 0.99f, 2e-6f, 0.01f, 0.2f, 0.3f, 0.7f, 0.9f}};
  notePass(state, 1300, at(-40, 600));
  notePass(state, 1301, at(10, 600, true));
  const struct {
    const char* what;
    RunRecord record;
  } cases[] = {{"a long stir", stirred(1735900000u, 3600)},
               {"the largest seed, no pass", fresh},
               {"no change", empty},
               {"far coordinates", far},
               {"from the liquid", state}};
  for (const auto& c : cases) {
    const ReadRecord read = decodeRecord(encodeRecord(c.record));
    ASSERT_EQ("", read.error) << c.what;
    expectSameRecord(c.record, read.record, c.what);
  }
}

TEST(RunRecord, RefusesBytesCutShortOrWithMore) {
  RunRecord record = stirred(8, 400);
  record.start.pass = 0;
  const std::string bytes = encodeRecord(record);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const ReadRecord read = decodeRecord(std::string_view(bytes).substr(0, length));
    EXPECT_EQ("it is cut short or was altered", read.error) << "cut to " << length << " of " << bytes.size();
  }
  EXPECT_EQ("it is cut short or was altered", decodeRecord(bytes + '\0').error);
}

TEST(RunRecord, NamesAnotherVersion) {
  std::string bytes = encodeRecord(stirred(8, 50));
  // After the four bytes of the mark, the version's length and its text.
  const std::string version = FLUID_VERSION;
  ASSERT_EQ(version, bytes.substr(5, version.size()));
  bytes.replace(5, version.size(), std::string(version.size(), '9'));
  EXPECT_EQ("it was made by another version of Fluid simulator (" + std::string(version.size(), '9') +
                "), and this one (" + version + ") may compute other bits",
            decodeRecord(bytes).error);
}

TEST(RunRecord, GoesOnFromTheLiquidExactly) {
  // A run stopped at pass 700 and kept as its liquid, then both go on for 500 passes under
  // the same pointer: the same bits, which needs the generator and the pass count too (the
  // emitter draws from one and reads the other modulo 4).
  const RunRecord stir = stirred(3, 1200);
  RandomSource random{};
  Simulation whole = runFresh(stir, 700, random);
  RunRecord kept;
  kept.start = RunStart{3, 700, whole.particles, random, at(1, 2)};
  kept.lastPass = 700;
  const ReadRecord read = decodeRecord(encodeRecord(kept));
  ASSERT_EQ("", read.error);
  Simulation resumed = makeSimulation();
  resumed.particles.assign(read.record.start.particles.begin(), read.record.start.particles.end());
  RandomSource resumedRandom = read.record.start.random;
  for (std::uint32_t pass = read.record.start.pass + 1; pass <= 1200; ++pass) {
    const PointerInput pointer = at(480 + static_cast<int>(pass % 50), 300, pass % 90 < 40, false);
    simulatePass(whole, pass, random, pointer);
    simulatePass(resumed, pass, resumedRandom, pointer);
  }
  ASSERT_EQ(200u, whole.particles.size());
  EXPECT_EQ(fieldBits(whole.particles), fieldBits(resumed.particles));
  EXPECT_EQ(random.next, resumedRandom.next);
}

TEST(SavedRun, IsAPointerScriptWithItsHeader) {
  RunRecord record = freshRecord(42);
  notePass(record, 1, at(0, 0));
  notePass(record, 2, at(480, -3, true));
  notePass(record, 3, at(480, -3, true, true));
  notePass(record, 4, at(7, 8));
  notePass(record, 5, at(7, 8));
  const std::string script = savedRunScript(record);
  const std::string lines = "# seed 42 passes 5\n2 480 -3 left\n3 480 -3 both\n4 7 8 none\n";
  ASSERT_GE(script.size(), lines.size());
  EXPECT_EQ(lines, script.substr(script.size() - lines.size()));
  for (std::size_t at = 0, end; (end = script.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_LE(end - at, 80u) << script.substr(at, end - at);
  }
  const ReadRecord read = readSavedRun(script);
  ASSERT_EQ("", read.error);
  expectSameRecord(record, read.record, "saved and read");
  const RunRecord stir = stirred(77, 2000);
  const ReadRecord long_ = readSavedRun(savedRunScript(stir));
  ASSERT_EQ("", long_.error);
  expectSameRecord(stir, long_.record, "a long stir");
}

TEST(SavedRun, ReadsAScriptAsTheRunnerRunsIt) {
  const struct {
    const char* script;
    std::string expected;  // seed/passes and the changes, or the error
  } cases[] = {
      {"", "1/1000 "},
      {"\xef\xbb\xbf# seed 9 passes 3\r\n\r\n1 5 5 left\r\n2 5 5 left\r\n4 6 6 none\n", "9/3 1:5,5L "},
      {"# a note\n# seed 0 passes 10\n3 1 1 right", "0/10 3:1,1R "},
      {"1 0 0 none\n# seed 5 passes 2\n2 1 1 none\n", "1/1000 2:1,1 "},
      {"  \t7\t-1 2 both\n", "1/1000 7:-1,2LR "},
      {"# seed 5\n", "line 1: a saved run's header is '# seed S passes P', S from 0 and P from 1 to 4294967295"},
      {"# seed 5 passes 0\n",
       "line 1: a saved run's header is '# seed S passes P', S from 0 and P from 1 to 4294967295"},
      {"1 0 0 none\n\n3 0 0\n", "line 3: expected 'PASS X Y BUTTONS'"},
      {"0 0 0 none\n", "line 1: PASS must be a whole number from 1 to 4294967295"},
      {"1 0.5 0 none\n", "line 1: X and Y must be whole pixels"},
      {"1 0 0 middle\n", "line 1: BUTTONS must be none, left, right or both"},
      {"5 0 0 left\n5 1 1 left\n", "line 2: pass 5 does not come after pass 5"},
  };
  for (const auto& c : cases) {
    const ReadRecord read = readSavedRun(c.script);
    const std::string got = !read.error.empty()
                                ? read.error
                                : std::to_string(read.record.start.seed) + "/" + std::to_string(read.record.lastPass) +
                                      " " + changesText(read.record.changes);
    EXPECT_EQ(c.expected, got) << c.script;
  }
}

TEST(SavedRunHeader, GivesTheRunnerItsSeedAndPassesUnlessTheOptionsDo) {
  const std::string path = testing::TempDir() + "saved-run-header.txt";
  const struct {
    const char* script;
    std::vector<std::string> args;  // before --input PATH
    std::string expected;           // seed/passes, or the error
  } cases[] = {
      {"# A note first\n# seed 77 passes 1234\n1 0 0 left\n", {}, "77/1234"},
      {"# seed 77 passes 1234\n", {"--seed", "3"}, "3/1234"},
      {"# seed 77 passes 1234\n", {"--passes=12"}, "77/12"},
      {"# seed 77 passes 1234\n", {"--steps", "12", "--seed=0"}, "0/12"},
      // The header ends with the first pointer line, as the page reads it.
      {"1 0 0 left\n# seed 77 passes 1234\n", {}, "1/1000"},
      {"\xef\xbb\xbf# seed 8 passes 9\r\n", {"--every", "3"}, "8/9"},
      {"# seed 77 passes many\n",
       {},
       "saved-run-header.txt:1: a saved run's header is '# seed S passes P', S from "
       "0 and P from 1 to 4294967295"},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary) << c.script;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--input", path});
    const Parsed<HeadlessOptions> options = withSavedRunHeader(parseHeadlessOptions(args), args);
    std::string got = options.error.empty()
                          ? std::to_string(options.value.seed) + "/" + std::to_string(options.value.passes)
                          : options.error;
    if (const auto cut = got.find(path); cut != std::string::npos)
      got.replace(cut, path.size(), "saved-run-header.txt");
    EXPECT_EQ(c.expected, got) << c.script;
  }
  // A value that reads like an option is the option's value: --input names a file called
  // --seed here, in the working folder, whose header still gives the seed.
  const std::string odd = "--seed";
  std::ofstream(odd, std::ios::binary) << "# seed 6 passes 2\n";
  const std::vector<std::string> args = {"--input", odd};
  EXPECT_EQ(6u, withSavedRunHeader(parseHeadlessOptions(args), args).value.seed);
  std::remove(path.c_str());
  std::remove(odd.c_str());
}

}  // namespace
