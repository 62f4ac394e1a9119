#include "app/run_record.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "sim/world.h"

namespace {

// The bytes begin with these four, then the program's version: another version may compute
// other bits, so its records are refused by name.
constexpr char magic[] = {'F', 'S', 'R', '\1'};
constexpr const char* programVersion = FLUID_VERSION;

// How a record starts: a seed, or the liquid after a pass.
constexpr unsigned char fromSeed = 0;
constexpr unsigned char fromState = 1;

bool samePointer(const PointerInput& a, const PointerInput& b) {
  return a.x == b.x && a.y == b.y && a.left == b.left && a.right == b.right;
}

unsigned buttonBits(const PointerInput& pointer) { return (pointer.left ? 1u : 0u) | (pointer.right ? 2u : 0u); }

void putWhole(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// Signed values zigzagged, so that small ones of either sign take one byte.
void putSigned(std::string& out, std::int64_t value) {
  putWhole(out, (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

void putFloat(std::string& out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) out += static_cast<char>(bits >> (8 * i) & 0xff);
}

/// Reads what the put functions wrote; `failed` once anything was missing or too large.
struct Reader {
  std::string_view bytes;
  std::size_t at = 0;
  bool failed = false;
};

std::uint64_t takeWhole(Reader& in) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (in.at >= in.bytes.size()) break;
    const auto byte = static_cast<unsigned char>(in.bytes[in.at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  in.failed = true;
  return 0;
}

std::uint32_t takeWhole32(Reader& in) {
  const std::uint64_t value = takeWhole(in);
  if (value > std::numeric_limits<std::uint32_t>::max()) in.failed = true;
  return static_cast<std::uint32_t>(value);
}

std::int64_t takeSigned(Reader& in) {
  const std::uint64_t value = takeWhole(in);
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

unsigned char takeByte(Reader& in) {
  if (in.at >= in.bytes.size()) {
    in.failed = true;
    return 0;
  }
  return static_cast<unsigned char>(in.bytes[in.at++]);
}

float takeFloat(Reader& in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(takeByte(in)) << (8 * i);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A pointer coordinate as the window reports it.
bool isCoordinate(std::int64_t value) {
  return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

PointerInput pointerWith(std::int64_t x, std::int64_t y, unsigned buttons) {
  return PointerInput{static_cast<int>(x), static_cast<int>(y), (buttons & 1u) != 0, (buttons & 2u) != 0};
}

constexpr const char* damaged = "it is cut short or was altered";

}  // namespace

RunRecord freshRecord(std::uint32_t seed) {
  RunRecord record;
  record.start.seed = seed;
  record.start.random = seedRandom(seed);
  return record;
}

PointerInput lastPointer(const RunRecord& record) {
  return record.changes.empty() ? record.start.pointer : record.changes.back().pointer;
}

void notePass(RunRecord& record, std::uint32_t pass, const PointerInput& pointer) {
  if (!samePointer(pointer, lastPointer(record))) record.changes.push_back(PointerChange{pass, pointer});
  record.lastPass = pass;
}

// The changes go in four columns, so that what compresses alike lies together: the passes
// between changes (mostly 1 while the pointer moves), then x and y as the change of their
// step from the last change's (a steady stroke is all zeros), then the buttons.
std::string encodeRecord(const RunRecord& record) {
  std::string out(magic, sizeof magic);
  putWhole(out, std::strlen(programVersion));
  out += programVersion;
  const RunStart& start = record.start;
  const bool fresh = start.pass == 0;
  out += static_cast<char>(fresh ? fromSeed : fromState);
  putWhole(out, start.seed);
  if (!fresh) {
    putWhole(out, start.pass);
    putWhole(out, start.random.next);
    putSigned(out, start.pointer.x);
    putSigned(out, start.pointer.y);
    out += static_cast<char>(buttonBits(start.pointer));
    putWhole(out, start.particles.size());
    for (const Particle& p : start.particles) {
      for (float field :
           {p.x, p.y, p.vx, p.vy, p.damping, p.strength, p.gravity, p.crowdFloor, p.red, p.green, p.blue}) {
        putFloat(out, field);
      }
    }
  }
  putWhole(out, record.lastPass);
  putWhole(out, record.changes.size());
  std::uint32_t pass = start.pass;
  for (const PointerChange& change : record.changes) {
    putWhole(out, change.pass - pass);
    pass = change.pass;
  }
  for (const bool isX : {true, false}) {
    std::int64_t at = isX ? start.pointer.x : start.pointer.y;
    std::int64_t step = 0;
    for (const PointerChange& change : record.changes) {
      const std::int64_t next = isX ? change.pointer.x : change.pointer.y;
      putSigned(out, next - at - step);
      step = next - at;
      at = next;
    }
  }
  for (const PointerChange& change : record.changes) out += static_cast<char>(buttonBits(change.pointer));
  return out;
}

ReadRecord decodeRecord(std::string_view bytes) {
  ReadRecord result;
  Reader in{bytes};
  if (bytes.size() < sizeof magic || bytes.substr(0, sizeof magic) != std::string_view(magic, sizeof magic)) {
    result.error = damaged;
    return result;
  }
  in.at = sizeof magic;
  const std::uint64_t versionLength = takeWhole(in);
  if (in.failed || versionLength > 64 || versionLength > bytes.size() - in.at) {
    result.error = damaged;
    return result;
  }
  const auto length = static_cast<std::size_t>(versionLength);
  const std::string_view version = bytes.substr(in.at, length);
  in.at += length;
  if (version != programVersion) {
    result.error = "it was made by another version of Fluid simulator (" + std::string(version) + "), and this one (" +
                   programVersion + ") may compute other bits";
    return result;
  }
  RunRecord& record = result.record;
  RunStart& start = record.start;
  const unsigned char kind = takeByte(in);
  start.seed = takeWhole32(in);
  start.random = seedRandom(start.seed);
  bool valid = kind == fromSeed || kind == fromState;
  if (kind == fromState) {
    start.pass = takeWhole32(in);
    start.random.next = takeWhole32(in);
    const std::int64_t x = takeSigned(in);
    const std::int64_t y = takeSigned(in);
    const unsigned buttons = takeByte(in);
    const std::uint64_t count = takeWhole(in);
    valid = valid && start.pass > 0 && isCoordinate(x) && isCoordinate(y) && buttons < 4 &&
            count <= static_cast<std::uint64_t>(maxParticles);
    start.pointer = pointerWith(x, y, buttons);
    for (std::uint64_t i = 0; valid && !in.failed && i < count; ++i) {
      Particle p{};
      for (float* field :
           {&p.x, &p.y, &p.vx, &p.vy, &p.damping, &p.strength, &p.gravity, &p.crowdFloor, &p.red, &p.green, &p.blue}) {
        *field = takeFloat(in);
      }
      start.particles.push_back(p);
    }
  }
  record.lastPass = takeWhole32(in);
  const std::uint64_t count = takeWhole(in);
  // Every change takes at least four bytes: no count beyond what is there is believed.
  valid = valid && !in.failed && record.lastPass >= start.pass && count <= (bytes.size() - in.at) / 4;
  if (!valid) {
    result.error = damaged;
    return result;
  }
  record.changes.resize(static_cast<std::size_t>(count));
  std::uint64_t pass = start.pass;
  for (PointerChange& change : record.changes) {
    const std::uint64_t gap = takeWhole(in);
    pass += gap;
    valid = valid && gap > 0 && pass <= record.lastPass;
    change.pass = static_cast<std::uint32_t>(valid ? pass : 0);
  }
  for (const bool isX : {true, false}) {
    std::int64_t at = isX ? start.pointer.x : start.pointer.y;
    std::int64_t step = 0;
    for (PointerChange& change : record.changes) {
      const std::int64_t residual = takeSigned(in);
      // Far outside any coordinate a window reports: the sums below stay well within range.
      valid = valid && residual > -(std::int64_t{1} << 40) && residual < (std::int64_t{1} << 40);
      if (!valid) break;
      step += residual;
      at += step;
      valid = isCoordinate(at);
      (isX ? change.pointer.x : change.pointer.y) = static_cast<int>(valid ? at : 0);
    }
  }
  PointerInput previous = start.pointer;
  for (PointerChange& change : record.changes) {
    const unsigned buttons = takeByte(in);
    valid = valid && buttons < 4;
    change.pointer.left = (buttons & 1u) != 0;
    change.pointer.right = (buttons & 2u) != 0;
    // A change that changes nothing is not one encodeRecord writes.
    valid = valid && !samePointer(change.pointer, previous);
    previous = change.pointer;
  }
  if (!valid || in.failed || in.at != bytes.size()) {
    result.record = RunRecord{};
    result.error = damaged;
  }
  return result;
}

namespace {

const char* buttonsName(const PointerInput& pointer) {
  if (pointer.left && pointer.right) return "both";
  if (pointer.left) return "left";
  if (pointer.right) return "right";
  return "none";
}

/// `text` as a whole number from 0 to 2^32 - 1, or false.
bool parseWhole32(std::string_view text, std::uint32_t& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && end == last && !text.empty();
}

/// The words of `line`, split at spaces and tabs.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t from = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > from) words.push_back(line.substr(from, at - from));
  }
  return words;
}

// What the runner takes when no option and no header says otherwise.
constexpr std::uint32_t runnerSeed = 1;
constexpr std::uint32_t runnerPasses = 1000;

}  // namespace

std::string savedRunScript(const RunRecord& record) {
  std::string out = "# A run of Fluid simulator " + std::string(programVersion) + ", saved by the page.\n";
  out += "# fluid-headless --input FILE replays it and prints its particles after its\n";
  out += "# last pass; the page opens it and replays it too.\n";
  out += "# seed " + std::to_string(record.start.seed) + " passes " + std::to_string(record.lastPass) + "\n";
  for (const PointerChange& change : record.changes) {
    out += std::to_string(change.pass) + " " + std::to_string(change.pointer.x) + " " +
           std::to_string(change.pointer.y) + " " + buttonsName(change.pointer) + "\n";
  }
  return out;
}

RunHeader readRunHeader(std::string_view line) {
  RunHeader header;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> words = wordsOf(line);
  if (words.size() < 2 || words[0] != "#" || words[1] != "seed") return header;
  header.found = true;
  std::uint32_t passes = 0;
  if (words.size() != 5 || words[3] != "passes" || !parseWhole32(words[2], header.seed) ||
      !parseWhole32(words[4], passes) || passes == 0) {
    header.error = "a saved run's header is '# seed S passes P', S from 0 and P from 1 to 4294967295";
    return header;
  }
  header.passes = passes;
  return header;
}

ReadRecord readSavedRun(std::string_view script) {
  ReadRecord result;
  if (script.substr(0, 3) == "\xef\xbb\xbf") script.remove_prefix(3);
  // The header, as the runner reads it, among the comments before the first pointer line.
  std::uint32_t seed = runnerSeed;
  std::uint32_t passes = runnerPasses;
  std::vector<std::pair<std::string_view, int>> lines;
  int number = 0;
  for (std::size_t at = 0; at <= script.size();) {
    std::size_t end = script.find('\n', at);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = wordsOf(line);
    if (words.empty()) continue;
    if (words[0][0] != '#') {
      lines.emplace_back(line, number);
      continue;
    }
    const RunHeader header = lines.empty() ? readRunHeader(line) : RunHeader{};
    if (!header.error.empty()) {
      result.error = "line " + std::to_string(number) + ": " + header.error;
      return result;
    }
    if (header.found) {
      seed = header.seed;
      passes = header.passes;
    }
  }
  RunRecord record = freshRecord(seed);
  PointerInput pointer = record.start.pointer;
  std::uint32_t previous = 0;
  for (const auto& [line, lineNumber] : lines) {
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    const std::vector<std::string_view> words = wordsOf(line);
    std::uint32_t pass = 0;
    PointerInput next{0, 0, false, false};
    auto integer = [](std::string_view text, int& out) {
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
      return ec == std::errc() && end == text.data() + text.size();
    };
    if (words.size() != 4) {
      result.error = where + "expected 'PASS X Y BUTTONS'";
      return result;
    }
    if (!parseWhole32(words[0], pass) || pass == 0) {
      result.error = where + "PASS must be a whole number from 1 to 4294967295";
      return result;
    }
    if (!integer(words[1], next.x) || !integer(words[2], next.y)) {
      result.error = where + "X and Y must be whole pixels";
      return result;
    }
    const std::string_view buttons = words[3];
    if (buttons != "none" && buttons != "left" && buttons != "right" && buttons != "both") {
      result.error = where + "BUTTONS must be none, left, right or both";
      return result;
    }
    next.left = buttons == "left" || buttons == "both";
    next.right = buttons == "right" || buttons == "both";
    if (pass <= previous) {
      result.error = where + "pass " + std::to_string(pass) + " does not come after pass " + std::to_string(previous);
      return result;
    }
    previous = pass;
    if (pass > passes || samePointer(next, pointer)) continue;
    record.changes.push_back(PointerChange{pass, next});
    pointer = next;
  }
  record.lastPass = passes;
  result.record = std::move(record);
  return result;
}
