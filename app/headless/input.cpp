#include "app/headless/input.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

const char* const headlessUsage =
    "usage: fluid-headless [--passes N] [--seed S] [--input FILE] [--every K]\n"
    "       fluid-headless --help | --version\n"
    "Runs the fluid simulation without a window and prints the particles.\n"
    "  --passes N    passes to run, 1 to 4294967295 (default 1000); --steps N is the same\n"
    "  --seed S      seed of the emitter's generator, 0 to 4294967295 (default 1)\n"
    "  --input FILE  pointer script: lines 'PASS X Y BUTTONS', BUTTONS none|left|right|both;\n"
    "                from pass PASS on the pointer is at (X, Y) with those buttons held\n"
    "                (default: pointer at (0, 0), no button)\n"
    "  --every K     report every K passes as well as after the last (default 0: last only)\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "Each report is 'pass P count C' and one line per particle in list order with its eleven\n"
    "fields (x y vx vy damping strength gravity crowdFloor red green blue) as hex floats.\n"
    "Exit status: 0 after the whole run; 2 for bad options, or a pointer script that cannot be\n"
    "opened or is bad; 1 when the script cannot be read or the output cannot be written, also\n"
    "when the program reading it has gone (the run stops there).\n";

namespace {

/// The length of the UTF-8 sequence at the start of `text` if it encodes a character that
/// shows as itself, else 0: not a control character (C0, DEL, C1), not invisible or
/// reordering text (zero-width and bidirectional marks, the byte-order mark, line and
/// paragraph separators), and no malformed, overlong or surrogate sequence.
std::size_t visibleCharacterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7f) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0u) != 0x80u) return 0;
    code = code << 6 | (byte(i) & 0x3fu);
  }
  const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < shortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  if (code < 0xa0 || code == 0xad || (code >= 0x200b && code <= 0x200f) || (code >= 0x2028 && code <= 0x202e) ||
      (code >= 0x2060 && code <= 0x206f) || code == 0xfeff) {
    return 0;
  }
  return length;
}

}  // namespace

std::string escapeForMessage(std::string_view text) {
  constexpr std::size_t shown = 80;  // characters, an escape counting as its length
  std::string out;
  std::size_t used = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (used >= shown) {
      out += "...";
      break;
    }
    const char c = text[at];
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += c;
      used += 2;
      ++at;
    } else if (const std::size_t length = visibleCharacterLength(text.substr(at)); length > 0) {
      out.append(text.substr(at, length));
      used += 1;
      at += length;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
      used += 4;
      ++at;
    }
  }
  return out;
}

std::string quoteForMessage(std::string_view text) {
  std::string out = "'";
  out += escapeForMessage(text);
  out += '\'';
  return out;
}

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
    if (name == "--help" && !hasValue) {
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
  for (int number = 1;; ++number) {
    const std::string where = escapeForMessage(sourceName) + ":" + std::to_string(number) + ": ";
    // Read one line, never more than the limit: a file without line breaks (/dev/zero)
    // must not grow memory without bound.
    line.clear();
    bool broken = false;  // ended by a line break
    errno = 0;
    for (int c = std::getc(in); c != EOF; c = std::getc(in)) {
      if (c == '\n') {
        broken = true;
        break;
      }
      if (line.size() == maxScriptLineBytes) {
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
          "cannot read " + quoteForMessage(sourceName) + ": " + (errno != 0 ? std::strerror(errno) : "read error");
      result.readFailed = true;
      return result;
    }
    if (!broken && line.empty()) break;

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
