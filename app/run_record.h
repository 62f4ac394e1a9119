#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/particle.h"
#include "sim/pointer.h"
#include "sim/random.h"

/// From pass `pass` on, the pointer is `pointer` (a pointer script's line).
struct PointerChange {
  std::uint32_t pass;
  PointerInput pointer;
};

/// Where a recorded run begins: a fresh run seeded with `seed` (`pass` 0), or the liquid as
/// it was after pass `pass` of a run, exactly.
struct RunStart {
  std::uint32_t seed = 0;
  std::uint32_t pass = 0;                    // passes already run; 0: a fresh run
  ParticleList particles;                    // after pass `pass`; empty for a fresh run
  RandomSource random{};                     // the emitter's generator after pass `pass`
  PointerInput pointer{0, 0, false, false};  // in force after pass `pass`
};

/// A run as the page keeps it to share: its start and the pointer of every pass since, as
/// the changes a pointer script would hold, up to its last pass.
struct RunRecord {
  RunStart start;
  std::vector<PointerChange> changes;  // passes after start.pass, increasing
  std::uint32_t lastPass = 0;          // the last pass recorded; start.pass before any
};

/// The outcome of reading a record: `error` is empty on success, else one sentence for the
/// person who opened it.
struct ReadRecord {
  RunRecord record;
  std::string error;
};

/// A fresh run's record, seeded with `seed`: the pointer at (0, 0) with no button held until
/// the first change, as in fluid-headless.
RunRecord freshRecord(std::uint32_t seed);

/// Notes that pass `pass` (the one after record.lastPass) ran with `pointer`: a change when
/// it differs from the pointer in force.
void notePass(RunRecord& record, std::uint32_t pass, const PointerInput& pointer);

/// The pointer in force after `record`'s last pass.
PointerInput lastPointer(const RunRecord& record);

/// The bytes of `record`, for a link: the program's version, the start (a seed, or every
/// particle's fields and the generator's state, bit for bit) and the changes, delta-coded.
std::string encodeRecord(const RunRecord& record);

/// The record that encodeRecord wrote into `bytes`; bytes cut short, with anything after
/// the end, or out of order are refused, and so are those of another version, by name.
ReadRecord decodeRecord(std::string_view bytes);

/// `record` as a pointer script of fluid-headless, its seed and last pass in a header
/// comment (see readRunHeader). Only a fresh run's record has one.
std::string savedRunScript(const RunRecord& record);

/// The run a pointer script holds, as fluid-headless would run it: the seed and the passes of
/// its header, else the runner's defaults (seed 1, 1000 passes); lines past the last pass
/// never take effect. A script that the runner refuses is refused, naming the line.
ReadRecord readSavedRun(std::string_view script);

/// What a saved run's header comment says: `found` when `line` is one.
struct RunHeader {
  bool found = false;
  std::uint32_t seed = 0;
  std::uint32_t passes = 0;
  std::string error;  // the line begins as a header but does not say both numbers
};

/// Reads the header comment "# seed S passes P" of a saved run from `line` (without its
/// line break); any other line is no header.
RunHeader readRunHeader(std::string_view line);
