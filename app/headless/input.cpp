#include "app/headless/input.h"

#include "app/headless/message_text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <utility>

// Every line fits a standard console of 80 columns, which wraps a longer one mid-word.
const char* const headlessUsage =
    "usage: fluid-headless [--passes N] [--seed S] [--input FILE] [--every K]\n"
    "       fluid-headless --help | --version\n"
    "Runs the fluid simulation without a window and prints the particles.\n"
    "  --passes N    passes to run, 1 to 4294967295 (default 1000);\n"
    "                --steps N is the same\n"
    "  --seed S      seed of the emitter's generator, 0 to 4294967295 (default 1)\n"
    "  --input FILE  pointer script, as below (default: the pointer at (0, 0), no\n"
    "                button held)\n"
    "  --every K     report every K passes as well as after the last\n"
    "                (default 0: after the last only)\n"
    "  --help, -h    print this help and exit (on Windows also /? and -?)\n"
    "  --version     print the version and exit\n"
    "A pointer script has a line 'PASS X Y BUTTONS' for each change of the mouse:\n"
    "from pass PASS on, the pointer is at pixel (X, Y) of the 960 by 540 window,\n"
    "counted from its top-left corner, with BUTTONS held: none, left, right or\n"
    "both. PASS counts from 1 and rises from line to line; X and Y are whole\n"
    "pixels. Blank lines and lines starting with # are skipped. Every line,\n"
    "comments too, is UTF-8 text (with or without a byte-order mark), or UTF-16\n"
    "with one. Held left at the middle, then let go at pass 600:\n"
    "  1 480 270 left\n"
    "  600 480 270 none\n"
    "Each report is 'pass P count C' and one line per particle in list order with\n"
    "its eleven fields (x y vx vy damping strength gravity crowdFloor red green\n"
    "blue) as hex floats.\n"
    "Exit status: 0 after the whole run; 2 for bad options, or a pointer script\n"
    "that is missing, a folder or bad; 1 when the script cannot be read or the\n"
    "output cannot be written, also when the program reading it has gone (the run\n"
    "stops there).\n";

namespace {

/// `text` as a whole number from `low` to `high`, or false.
bool parseWhole(const std::string& text, std::uint64_t low, std::uint64_t high, std::uint64_t& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && end == last && !text.empty() && out >= low && out <= high;
}

bool parseInteger(const std::string& text, int& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && end == last && !text.empty();
}

/// A pointer script's bytes as UTF-8, however a Windows editor saved it: Notepad's "UTF-8
/// with BOM" loses its byte-order mark, and UTF-16 with its mark, little- or big-endian (what
/// Windows PowerShell 5.1's > writes), is decoded. UTF-32 is known by its mark, and refused.
/// Anything else is read as it is.
struct ScriptReader {
  std::FILE* in = nullptr;
  enum class Encoding { utf8, utf16le, utf16be, utf32 } encoding = Encoding::utf8;
  std::string pending;   // bytes to hand out before reading more
  std::size_t next = 0;  // the next of them
  long heldUnit = -1;    // a UTF-16 unit read ahead: the first, or one that ended no pair
  bool cutUnit = false;  // the file ended half way through a UTF-16 unit
};

ScriptReader openScriptReader(std::FILE* in) {
  ScriptReader reader;
  reader.in = in;
  // The marks: EF BB BF (UTF-8), FF FE (UTF-16 LE, or UTF-32 LE when 00 00 follows), FE FF
  // (UTF-16 BE) and 00 00 FE FF (UTF-32 BE). Bytes read that start none are the text's own.
  const std::string marks[] = {"\xef\xbb\xbf", "\xff\xfe", "\xfe\xff", std::string("\0\0\xfe\xff", 4)};
  std::string start;
  for (int i = 0; i < 4; ++i) {
    const int c = std::getc(in);
    if (c == EOF) break;
    start += static_cast<char>(c);
    if (start == marks[0]) return reader;
    if (start == marks[3]) {
      reader.encoding = ScriptReader::Encoding::utf32;
      return reader;
    }
    if (start == marks[1] || start == marks[2]) {
      reader.encoding = start[0] == '\xff' ? ScriptReader::Encoding::utf16le : ScriptReader::Encoding::utf16be;
      if (reader.encoding == ScriptReader::Encoding::utf16le) {
        // UTF-32 LE's mark starts as UTF-16 LE's does; else the two bytes are the first unit.
        const int low = std::getc(in);
        const int high = low == EOF ? EOF : std::getc(in);
        if (low == 0 && high == 0) {
          reader.encoding = ScriptReader::Encoding::utf32;
        } else if (high != EOF) {
          reader.heldUnit = high << 8 | low;
        } else if (low != EOF) {
          reader.cutUnit = true;
        }
      }
      return reader;
    }
    bool starts = false;
    for (const std::string& mark : marks) starts = starts || mark.compare(0, start.size(), start) == 0;
    if (!starts) break;
  }
  reader.pending = start;
  return reader;
}

/// The next UTF-16 unit, or -1 at the end of the file.
long readUnit(ScriptReader& reader) {
  if (reader.heldUnit >= 0) return std::exchange(reader.heldUnit, -1);
  const int first = std::getc(reader.in);
  if (first == EOF) return -1;
  const int second = std::getc(reader.in);
  if (second == EOF) {
    reader.cutUnit = true;
    return -1;
  }
  return reader.encoding == ScriptReader::Encoding::utf16le ? second << 8 | first : first << 8 | second;
}

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

/// The next byte of the script as UTF-8, or EOF. A UTF-16 surrogate without its partner
/// becomes U+FFFD, the replacement character, which no field accepts.
int readScriptByte(ScriptReader& reader) {
  if (reader.next < reader.pending.size()) return static_cast<unsigned char>(reader.pending[reader.next++]);
  if (reader.encoding == ScriptReader::Encoding::utf8) return std::getc(reader.in);
  const long unit = readUnit(reader);
  if (unit < 0) return EOF;
  char32_t code = static_cast<char32_t>(unit);
  if (unit >= 0xd800 && unit <= 0xdbff) {
    const long low = readUnit(reader);
    if (low >= 0xdc00 && low <= 0xdfff) {
      code = 0x10000 + (static_cast<char32_t>(unit - 0xd800) << 10 | static_cast<char32_t>(low - 0xdc00));
    } else {
      code = 0xfffd;
      reader.heldUnit = low;
    }
  } else if (unit >= 0xdc00 && unit <= 0xdfff) {
    code = 0xfffd;
  }
  reader.pending.clear();
  reader.next = 0;
  appendUtf8(reader.pending, code);
  return static_cast<unsigned char>(reader.pending[reader.next++]);
}

/// Why `line` cannot be text of a UTF-8 script, or "" when it can: a NUL byte (UTF-16 saved
/// without its byte-order mark) or a byte that UTF-8 cannot hold there (another code page).
std::string encodingProblem(const std::string& line) {
  // Plain text in UTF-16 has a NUL beside every ASCII letter, in UTF-32 three.
  if (line.find(std::string(3, '\0')) != std::string::npos) {
    return "it holds NUL bytes, as UTF-32 without a byte-order mark does";
  }
  if (line.find('\0') != std::string::npos) return "it holds NUL bytes, as UTF-16 without a byte-order mark does";
  for (std::size_t at = 0; at < line.size();) {
    const auto lead = static_cast<unsigned char>(line[at]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xc2 && lead <= 0xdf ? 2
                         : lead >= 0xe0 && lead <= 0xef ? 3
                         : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                        : 0;
    for (std::size_t i = 1; length > 0 && i < length; ++i) {
      if (at + i >= line.size() || (static_cast<unsigned char>(line[at + i]) & 0xc0u) != 0x80u) length = 0;
    }
    if (length == 0) {
      constexpr char digits[] = "0123456789abcdef";
      return std::string("byte 0x") + digits[lead >> 4] + digits[lead & 15u] + " is not UTF-8";
    }
    at += length;
  }
  return "";
}

bool parseButtons(const std::string& text, PointerInput& pointer) {
  if (text == "none") {
    pointer.left = pointer.right = false;
  } else if (text == "left") {
    pointer.left = true;
    pointer.right = false;
  } else if (text == "right") {
    pointer.left = false;
    pointer.right = true;
  } else if (text == "both") {
    pointer.left = pointer.right = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Parsed<HeadlessOptions> parseHeadlessOptions(const std::vector<std::string>& args) {
  Parsed<HeadlessOptions> result;
  HeadlessOptions& o = result.value;
  constexpr std::uint64_t maxWhole = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if ((name == "--help" || name == "-h") && !hasValue) {
      o.help = true;
      continue;
    }
    if (name == "--version" && !hasValue) {
      o.version = true;
      continue;
    }
    // --steps is the option's first name, still taken, so that a command written with it runs.
    const bool passes = name == "--passes" || name == "--steps";
    if (!passes && name != "--seed" && name != "--input" && name != "--every") {
      result.error = "unknown option " + quoteForMessage(args[i]) + " (see --help)";
      return result;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        result.error = name + ": missing value";
        return result;
      }
      value = args[++i];
    }
    std::uint64_t number = 0;
    if (name == "--input") {
      if (value.empty()) {
        result.error = "--input: missing file name";
        return result;
      }
      o.inputPath = value;
    } else if (passes) {
      if (!parseWhole(value, 1, maxWhole, number)) {
        result.error = name + ": expected a whole number from 1 to 4294967295, got " + quoteForMessage(value);
        return result;
      }
      o.passes = number;
    } else if (name == "--seed") {
      if (!parseWhole(value, 0, maxWhole, number)) {
        result.error = "--seed: expected a whole number from 0 to 4294967295, got " + quoteForMessage(value);
        return result;
      }
      o.seed = static_cast<std::uint32_t>(number);
    } else {
      if (!parseWhole(value, 0, maxWhole, number)) {
        result.error = "--every: expected a whole number from 0 to 4294967295, got " + quoteForMessage(value);
        return result;
      }
      o.every = number;
    }
  }
  return result;
}

Parsed<std::vector<ScriptedPointer>> parsePointerScript(std::FILE* in, const std::string& sourceName) {
  Parsed<std::vector<ScriptedPointer>> result;
  std::string line;
  line.reserve(maxScriptLineBytes);
  ScriptReader reader = openScriptReader(in);
  const std::string location = pathForLocation(sourceName);
  const std::string saveAsUtf8 = "; save it as UTF-8 (in Notepad: Save as, Encoding: UTF-8)";
  if (reader.encoding == ScriptReader::Encoding::utf32) {
    result.error = location + ":1: the script is not UTF-8 text (it is UTF-32)" + saveAsUtf8;
    return result;
  }
  for (int number = 1;; ++number) {
    const std::string where = location + ":" + std::to_string(number) + ": ";
    // Read one line, never more than the limit: a file without line breaks (/dev/zero)
    // must not grow memory without bound. A carriage return before the line feed is part
    // of the line break, as Windows editors end lines, and does not count.
    line.clear();
    bool broken = false;  // ended by a line break
    errno = 0;
    for (int c = readScriptByte(reader); c != EOF; c = readScriptByte(reader)) {
      if (c == '\n') {
        broken = true;
        break;
      }
      if (line.size() > maxScriptLineBytes || (line.size() == maxScriptLineBytes && c != '\r')) {
        line.resize(maxScriptLineBytes);
        result.error =
            where + "longer than " + std::to_string(maxScriptLineBytes) + " bytes, starting " + quoteForMessage(line);
        return result;
      }
      line += static_cast<char>(c);
    }
    // A read error (a directory, an unreadable device) is not the end of the file. The C
    // library tells the two apart on every system; not every C++ library's streams do.
    if (std::ferror(in) != 0) {
      result.error =
          "cannot read " + quotePathForMessage(sourceName) + ": " + (errno != 0 ? std::strerror(errno) : "read error");
      result.readFailed = true;
      return result;
    }
    if (reader.cutUnit) {
      result.error = where + "the script ends half way through a UTF-16 character";
      return result;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!broken && line.empty()) break;
    // One rule for every line, comments and blank ones too: the script is UTF-8 text.
    if (const std::string problem = encodingProblem(line); !problem.empty()) {
      result.error = where + "the script is not UTF-8 text (" + problem + ")" + saveAsUtf8;
      return result;
    }

    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first) || first[0] == '#') {
      if (!broken) break;
      continue;
    }
    std::string x;
    std::string y;
    std::string buttons;
    std::string extra;
    ScriptedPointer entry{0, PointerInput{0, 0, false, false}};
    if (!(fields >> x >> y >> buttons) || (fields >> extra)) {
      result.error = where + "expected 'PASS X Y BUTTONS', got " + quoteForMessage(line);
      return result;
    }
    if (!parseWhole(first, 1, std::numeric_limits<std::uint32_t>::max(), entry.pass)) {
      result.error = where + "PASS must be a whole number from 1 to 4294967295, got " + quoteForMessage(first);
      return result;
    }
    if (!parseInteger(x, entry.pointer.x) || !parseInteger(y, entry.pointer.y)) {
      result.error = where + "X and Y must be whole pixels, got " + quoteForMessage(x) + " and " + quoteForMessage(y);
      return result;
    }
    if (!parseButtons(buttons, entry.pointer)) {
      result.error = where + "BUTTONS must be none, left, right or both, got " + quoteForMessage(buttons);
      return result;
    }
    if (!result.value.empty() && entry.pass <= result.value.back().pass) {
      result.error = where + "pass " + first + " does not come after pass " + std::to_string(result.value.back().pass);
      return result;
    }
    result.value.push_back(entry);
    if (!broken) break;
  }
  return result;
}
