#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/pointer.h"

/// What the headless runner was asked to do.
struct HeadlessOptions {
  std::uint64_t passes = 1000;  // passes to run, 1 to 2^32 - 1
  std::uint32_t seed = 1;       // seed of the emitter's generator
  std::uint64_t every = 0;      // report every this many passes; 0: only after the last
  std::string inputPath;        // pointer script; empty: pointer at (0, 0), no button held
  bool help = false;
  bool version = false;
};

/// One line of a pointer script: from pass `pass` on, the mouse is `pointer`.
struct ScriptedPointer {
  std::uint64_t pass;
  PointerInput pointer;
};

/// The outcome of parsing: `error` is empty on success, else one line naming the culprit.
template <class T>
struct Parsed {
  T value{};
  std::string error;
  bool readFailed = false;  // the error is the input failing to read, not what it says
};

/// Longest pointer-script line read, in bytes, its line break not counted.
inline constexpr std::size_t maxScriptLineBytes = 4096;

/// Parses the command line (argv[0] excluded): --passes N (or its first name, --steps N),
/// --seed S, --input FILE, --every K, --help (or -h), --version; each as "--name value" or
/// "--name=value".
Parsed<HeadlessOptions> parseHeadlessOptions(const std::vector<std::string>& args);

/// Parses a pointer script: lines "PASS X Y BUTTONS" with PASS from 1 and strictly
/// increasing, X and Y whole pixels, BUTTONS one of none, left, right, both; blank lines and
/// lines starting with # are skipped. A line ends in LF or CR LF. Every line, comments too,
/// must be UTF-8 (UTF-16 with its byte-order mark is decoded to it). Errors name
/// `sourceName` and the line number. A line longer than maxScriptLineBytes is an error as
/// soon as it is seen; so is a read error, which sets readFailed.
Parsed<std::vector<ScriptedPointer>> parsePointerScript(std::FILE* in, const std::string& sourceName);

/// The usage text printed by --help.
extern const char* const headlessUsage;
