#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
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

/// `text` for an error message: at most about 80 characters of it, then "..."; characters
/// that show as themselves (printable ASCII, and UTF-8 letters, digits and signs such as
/// "Ünï cödé 水") as they are; every other byte (control bytes, NUL, invisible marks such as
/// a byte-order mark, malformed UTF-8) as \xNN, and a quote or backslash escaped, so that the
/// message shows exactly what the input holds.
std::string escapeForMessage(std::string_view text);

/// escapeForMessage(text) in single quotes.
std::string quoteForMessage(std::string_view text);

/// Parses the command line (argv[0] excluded): --passes N (or its first name, --steps N),
/// --seed S, --input FILE, --every K, --help, --version; each as "--name value" or
/// "--name=value".
Parsed<HeadlessOptions> parseHeadlessOptions(const std::vector<std::string>& args);

/// Parses a pointer script: lines "PASS X Y BUTTONS" with PASS from 1 and strictly
/// increasing, X and Y whole pixels, BUTTONS one of none, left, right, both; blank lines and
/// lines starting with # are skipped. Errors name `sourceName` and the line number. A line
/// longer than maxScriptLineBytes is an error as soon as it is seen; so is a read error,
/// which sets readFailed.
Parsed<std::vector<ScriptedPointer>> parsePointerScript(std::FILE* in, const std::string& sourceName);

/// The usage text printed by --help.
extern const char* const headlessUsage;
