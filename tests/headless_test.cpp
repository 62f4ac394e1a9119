#include "app/headless/input.h"
#include "app/headless/message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

const std::string runner = FLUID_HEADLESS_PATH;

// A line of this length, on purpose: messages must not echo it whole.
const std::size_t tenMegabytes = std::stoul("10000000");

TEST(ParseHeadlessOptions, AcceptsEveryOptionInBothForms) {
  const auto parsed = parseHeadlessOptions({"--passes", "900", "--seed=4294967295", "--input", "a.txt", "--every=0"});
  ASSERT_EQ("", parsed.error);
  EXPECT_EQ(900u, parsed.value.passes);
  EXPECT_EQ(4294967295u, parsed.value.seed);
  EXPECT_EQ("a.txt", parsed.value.inputPath);
  EXPECT_EQ(0u, parsed.value.every);
  const auto defaults = parseHeadlessOptions({});
  EXPECT_EQ(1000u, defaults.value.passes);
  // --steps, the option's first name, still works.
  EXPECT_EQ(7u, parseHeadlessOptions({"--steps=7"}).value.passes);
  EXPECT_EQ(1u, defaults.value.seed);
  EXPECT_EQ("", defaults.value.inputPath);
  EXPECT_TRUE(parseHeadlessOptions({"--help"}).value.help);
}

TEST(ParseHeadlessOptions, RejectsWithAMessageNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  const Case cases[] = {
      {{"--passes", "0"}, "--passes"},   {{"--passes", "-5"}, "--passes"},
      {{"--passes", "12x"}, "--passes"}, {{"--passes", "4294967296"}, "--passes"},
      {{"--steps", "0"}, "--steps"},     {{"--seed", "4294967296"}, "--seed"},
      {{"--seed", ""}, "--seed"},        {{"--every", "1.5"}, "--every"},
      {{"--passes"}, "--passes"},        {{"--input="}, "--input"},
      {{"--frames", "3"}, "--frames"},   {{"passes"}, "passes"},
      {{"--help=yes"}, "--help"},
  };
  for (const Case& c : cases) {
    const auto parsed = parseHeadlessOptions(c.args);
    EXPECT_NE(std::string::npos, parsed.error.find(c.mentions)) << c.args[0] << ": '" << parsed.error << "'";
  }
}

/// parsePointerScript on `text`, read as a file.
Parsed<std::vector<ScriptedPointer>> parseScriptText(std::string text, const std::string& sourceName) {
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  if (in == nullptr) return {};
  auto parsed = parsePointerScript(in, sourceName);
  std::fclose(in);
  return parsed;
}

TEST(ParsePointerScript, ReadsLinesSkippingBlanksAndComments) {
  const auto parsed = parseScriptText(
      "# a comment\n\n1 0 0 none\n  # indented comment\n5 -10 600 left\n6\t959 539  right\n7 1 2 both\n", "script");
  ASSERT_EQ("", parsed.error);
  ASSERT_EQ(4u, parsed.value.size());
  EXPECT_EQ(5u, parsed.value[1].pass);
  EXPECT_EQ(-10, parsed.value[1].pointer.x);
  EXPECT_EQ(600, parsed.value[1].pointer.y);
  EXPECT_TRUE(parsed.value[1].pointer.left);
  EXPECT_FALSE(parsed.value[1].pointer.right);
  EXPECT_TRUE(parsed.value[2].pointer.right);
  EXPECT_TRUE(parsed.value[3].pointer.left && parsed.value[3].pointer.right);
}

TEST(ParsePointerScript, RejectsWithTheFileAndLine) {
  const char* cases[] = {
      "1 0 0 none\n1 5 5 left\n",    // pass not increasing
      "1 0 0 none\n0 5 5 left\n",    // pass 0
      "1 0 0 none\n2 5 left\n",      // missing field
      "1 0 0 none\n2 5 5 left x\n",  // extra field
      "1 0 0 none\n2 5 5 middle\n",  // unknown buttons
      "1 0 0 none\n2 5.5 5 left\n",  // fractional pixel
      "1 0 0 none\nabc 5 5 left\n",  // bad pass
  };
  for (const char* text : cases) {
    const auto parsed = parseScriptText(text, "in.txt");
    EXPECT_EQ(0u, parsed.error.rfind("in.txt:2: ", 0)) << text << " -> '" << parsed.error << "'";
  }
}

/// Runs the headless runner to its end.
struct RunResult {
  int status;
  std::string output, errors;
};
RunResult runHeadless(const std::vector<std::string>& args) {
  ChildProcess child(runner, args);
  const int status = child.waitForExit(120.0);
  return RunResult{status, child.output(), child.errors()};
}

TEST(HeadlessRunner, ReportsEveryKPassesAndTheLast) {
  const RunResult run = runHeadless({"--passes", "10", "--every", "4"});
  ASSERT_EQ(0, run.status) << run.errors;
  std::istringstream lines(run.output);
  std::vector<std::string> headers;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("pass ", 0) == 0) {
      headers.push_back(line);
    } else {
      int fields = 0;
      std::istringstream words(line);
      for (std::string w; words >> w; ++fields) EXPECT_TRUE(w.rfind("0x", 0) == 0 || w.rfind("-0x", 0) == 0) << w;
      EXPECT_EQ(11, fields) << line;
    }
  }
  EXPECT_EQ((std::vector<std::string>{"pass 4 count 1", "pass 8 count 2", "pass 10 count 2"}), headers);
  EXPECT_EQ(3u + 1u + 2u + 2u, static_cast<std::size_t>(std::count(run.output.begin(), run.output.end(), '\n')));
}

/// `start` and `end` on either side of the "…" of a shortened text, in quotes.
std::string shortenedAs(const std::string& start, const std::string& end) {
  std::string out = "'";
  out.append(start).append("\xe2\x80\xa6").append(end).append("'");
  return out;
}

/// `text` `count` times over.
std::string repeated(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

TEST(QuoteForMessage, ShowsTextAsTypedAndEscapesOnlyWhatCannotBeShown) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::string accented =
      "\xc3\x9c"
      "n\xc3\xaf c\xc3\xb6"
      "d\xc3\xa9 \xe6\xb0\xb4";  // Ünï cödé 水
  const Case cases[] = {
      {"left", "'left'"},
      {"", "''"},
      // Backslashes and apostrophes as typed: a Windows path, a name.
      {"C:\\Users\\O'Brien\\stir.input", "'C:\\Users\\O'Brien\\stir.input'"},
      // Letters, digits and signs of any script show as themselves.
      {accented, "'" + accented + "'"},
      {"\xef\xbc\x95 \xd9\xa1\xd9\xa2", "'\xef\xbc\x95 \xd9\xa1\xd9\xa2'"},  // fullwidth 5, Arabic-Indic 12
      // What cannot be shown is named in angle brackets, in words a user of any system
      // reads: control characters by their short names, invisible marks by their code
      // points, bytes that are no UTF-8 as bytes.
      {"\xef\xbb\xbf"
       "1",
       "'<BOM>1'"},
      {std::string("no\0ne", 5), "'no<NUL>ne'"},
      {"a\tb\r", "'a<TAB>b<CR>'"},
      {"\x1b[2J\x7f\n", "'<ESC>[2J<DEL><LF>'"},
      {"\x01", "'<U+0001>'"},
      {"\xc2\x85", "'<U+0085>'"},  // C1 control NEL
      {"a\xe2\x80\xae"
       "b",
       "'a<U+202E>b'"},                                         // right-to-left override
      {"\xc3", "'<byte 0xc3>'"},                                // a sequence cut short
      {"\xc0\xaf", "'<byte 0xc0><byte 0xaf>'"},                 // an overlong '/'
      {"\xed\xa0\x80", "'<byte 0xed><byte 0xa0><byte 0x80>'"},  // a surrogate
      {"gauche\xe9", "'gauche<byte 0xe9>'"},                    // Latin-1
      // Backslashes and apostrophes stay as typed beside a name.
      {"it's \\\x01", "'it's \\<U+0001>'"},
      // A < of the text is named too: every < shown starts a name, and a typed "<CR>" is
      // told from a carriage return.
      {"<CR>", "'<U+003C>CR>'"},
      {"a>b", "'a>b'"},
      // Longer than 80 characters as shown: the middle gives way, two thirds of the room to
      // the start.
      {std::string(tenMegabytes, 'x'), shortenedAs(std::string(52, 'x'), std::string(27, 'x'))},
      // Names are never cut: six of eight characters fit in the 52 of the start, three in
      // the 27 left for the end.
      {std::string(100, '\x01'), shortenedAs(repeated("<U+0001>", 6), repeated("<U+0001>", 3))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, quoteForMessage(c.text)) << c.text.substr(0, 100);
}

TEST(QuotePathForMessage, KeepsTheFileNameOfALongPathWhole) {
  // A Documents path of 120 characters: the drive's folder, "…", and the last folders that fit.
  const std::string folders = "C:\\Users\\J\xc3\xbcrgen\\Documents\\Projects\\fluid simulator\\experiments 2026";
  const std::string path = folders + "\\december\\stirring the liquid\\stir with both buttons.input";
  EXPECT_EQ("'C:\\\xe2\x80\xa6\\experiments 2026\\december\\stirring the liquid\\stir with both buttons.input'",
            quotePathForMessage(path));
  struct Case {
    std::string path;
    std::string shown;
  };
  const std::string longName(90, 'n');
  const Case cases[] = {
      {"/tmp/short/stir.input", "'/tmp/short/stir.input'"},
      // A name longer than the room on its own is still shown whole.
      {"/home/user/" + longName, shortenedAs("/home/", "/" + longName)},
      {"/a/b/" + std::string(100, 'c') + "/stir.input", shortenedAs("/a/", "/stir.input")},
      // No folder to give up: the middle of the text goes instead.
      {std::string(100, 'p'), shortenedAs(std::string(52, 'p'), std::string(27, 'p'))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, quotePathForMessage(c.path)) << c.path;
}

}  // namespace
