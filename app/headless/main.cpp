// fluid-headless: the simulation without a window, drawing or pacing. It runs the very pass
// the window program runs, so for a given seed and pointer script it prints exactly the
// particles the window would show.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/headless/input.h"
#include "app/headless/message_text.h"
#include "app/headless/saved_run.h"
#include "app/system/system.h"
#include "sim/simulation.h"

namespace {

// Exit statuses: bad options or a bad pointer script; the script or the output failing.
constexpr int usageError = 2;
constexpr int ioError = 1;

// What --version prints: the version, then the copyright and the licence, as GNU programs do.
constexpr const char* versionText = "fluid-headless " FLUID_VERSION
                                    "\n"
                                    "Copyright (c) 2026 Fluid simulator developers\n"
                                    "License MIT <https://opensource.org/license/mit>.\n"
                                    "This is free software: you are free to change and redistribute it.\n"
                                    "There is NO WARRANTY, to the extent permitted by law.\n";

int fail(const std::string& message, int status) {
  writeText(stderr, "fluid-headless: " + message + "\n");
  return status;
}

/// Prints one report; false once a write to standard output has failed (a full disk, a
/// closed pipe), with errno saying why.
bool report(std::uint64_t pass, const ParticleList& particles) {
  if (std::printf("pass %llu count %zu\n", static_cast<unsigned long long>(pass), particles.size()) < 0) return false;
  for (const Particle& p : particles) {
    // %a prints every float exactly, so two reports are equal only if every bit is.
    if (std::printf("%a %a %a %a %a %a %a %a %a %a %a\n", double{p.x}, double{p.y}, double{p.vx}, double{p.vy},
                    double{p.damping}, double{p.strength}, double{p.gravity}, double{p.crowdFloor}, double{p.red},
                    double{p.green}, double{p.blue}) < 0) {
      return false;
    }
  }
  return std::ferror(stdout) == 0;
}

int writeFailed() { return fail("cannot write the output: " + writeFailure(errno), ioError); }

/// Whether `argument` is the name of a file that can be opened, as a script would be.
bool namesAFile(const std::string& argument) {
  if (argument.empty() || !fileNameProblem(argument).empty() || isFolder(argument)) return false;
  std::FILE* file = openFile(argument, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

int run(const std::vector<std::string>& args);

}  // namespace

int main(int argc, char** argv) {
  useBinaryStandardStreams();
  failWritesToClosedPipes();
  int status = ioError;
  try {
    status = run(programArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    status = fail("out of memory", ioError);
  }
  // Double-clicked, the runner's console would close with it, before anyone read it.
  waitForKeyInOwnConsole();
  return status;
}

namespace {

int run(const std::vector<std::string>& args) {
  // Help the way the system's own programs take it, too (/? and -? on Windows).
  if (args.size() == 1 && isSystemHelpSwitch(args[0])) return run({"--help"});
  const Parsed<HeadlessOptions> options = withSavedRunHeader(parseHeadlessOptions(args), args);
  if (!options.error.empty()) {
    // A script's name alone: typed after the program's, or a file dropped on it.
    if (args.size() == 1 && namesAFile(args[0])) {
      return fail(quotePathForMessage(args[0]) + ": to run a pointer script, use --input FILE", usageError);
    }
    return fail(options.error, usageError);
  }
  const HeadlessOptions& o = options.value;
  // The texts are buffered: only the flush tells whether they reached their destination.
  if (o.help || o.version) {
    if (std::fputs(o.help ? headlessUsage : versionText, stdout) < 0 || std::fflush(stdout) != 0) return writeFailed();
    return 0;
  }

  std::vector<ScriptedPointer> script;
  if (!o.inputPath.empty()) {
    // No script to read, however it is missing: the same status and words on every system,
    // where a folder opens on some and not on others.
    const std::string cannotOpen = "cannot open " + quotePathForMessage(o.inputPath) + ": ";
    const std::string problem = fileNameProblem(o.inputPath);
    if (!problem.empty()) return fail(cannotOpen + problem, usageError);
    if (isFolder(o.inputPath)) return fail(cannotOpen + "it is a folder, not a file", usageError);
    errno = 0;
    std::FILE* in = openFile(o.inputPath, "rb");
    if (in == nullptr) {
      const bool missing = errno == ENOENT || errno == ENOTDIR;
      return fail(cannotOpen + (missing      ? "there is no such file"
                                : errno != 0 ? std::strerror(errno)
                                             : "open failed"),
                  usageError);
    }
    Parsed<std::vector<ScriptedPointer>> parsed = parsePointerScript(in, o.inputPath);
    std::fclose(in);
    if (!parsed.error.empty()) return fail(parsed.error, parsed.readFailed ? ioError : usageError);
    script = std::move(parsed.value);
  }

  Simulation simulation = makeSimulation();
  RandomSource random = seedRandom(o.seed);
  PointerInput pointer{0, 0, false, false};
  std::size_t nextLine = 0;
  for (std::uint64_t pass = 1; pass <= o.passes; ++pass) {
    while (nextLine < script.size() && script[nextLine].pass <= pass) pointer = script[nextLine++].pointer;
    simulatePass(simulation, static_cast<std::uint32_t>(pass), random, pointer);
    if ((o.every > 0 && pass % o.every == 0) || pass == o.passes) {
      if (!report(pass, simulation.particles)) return writeFailed();
    }
  }
  // What is still buffered must reach its destination too, or the run did not succeed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return writeFailed();
  return 0;
}

}  // namespace
