#include "app/headless/saved_run.h"

#include <cstdio>

#include "app/headless/message_text.h"
#include "app/run_record.h"
#include "app/system/system.h"

namespace {

// The most of a script's start read for its header, in bytes.
constexpr std::size_t headerReadLimit = std::size_t{64} * 1024;

/// Whether `args` give the option `name` itself, as "--name value" or "--name=value".
bool gives(const std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == name || arg.rfind(name + "=", 0) == 0) return true;
    // The value of an option that takes one is no option, whatever it reads.
    const bool takesValue =
        arg == "--passes" || arg == "--steps" || arg == "--seed" || arg == "--input" || arg == "--every";
    if (takesValue) ++i;
  }
  return false;
}

}  // namespace

Parsed<HeadlessOptions> withSavedRunHeader(Parsed<HeadlessOptions> options, const std::vector<std::string>& args) {
  HeadlessOptions& o = options.value;
  if (!options.error.empty() || o.help || o.version || o.inputPath.empty()) return options;
  if (!fileNameProblem(o.inputPath).empty() || isFolder(o.inputPath)) return options;
  std::FILE* in = openFile(o.inputPath, "rb");
  if (in == nullptr) return options;
  // Only a file read twice gives the same bytes twice: a pipe (/dev/stdin) is left to the
  // runner alone.
  if (std::fseek(in, 0, SEEK_SET) != 0) {
    std::fclose(in);
    return options;
  }
  // The leading comments, a line at a time; the first line of pointer ends them, and so
  // does a line or a start longer than any the page writes (/dev/zero).
  std::string line;
  int number = 1;
  std::size_t read = 0;
  for (int c = std::getc(in);; c = std::getc(in)) {
    if (c != EOF && ++read > headerReadLimit) break;
    if (c != EOF && c != '\n') {
      if (line.size() == maxScriptLineBytes) break;
      line += static_cast<char>(c);
      continue;
    }
    if (number == 1 && line.rfind("\xef\xbb\xbf", 0) == 0) line.erase(0, 3);
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#') break;
    const RunHeader header = readRunHeader(line);
    if (!header.error.empty()) {
      options.error = pathForLocation(o.inputPath) + ":" + std::to_string(number) + ": " + header.error;
      break;
    }
    if (header.found) {
      if (!gives(args, "--seed")) o.seed = header.seed;
      if (!gives(args, "--passes") && !gives(args, "--steps")) o.passes = header.passes;
      break;
    }
    if (c == EOF) break;
    line.clear();
    ++number;
  }
  std::fclose(in);
  return options;
}
