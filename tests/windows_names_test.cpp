#include "app/system/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What Windows' naming rules ("Naming Files, Paths, and Namespaces") say of each name.
enum class Verdict { file, device, console, devicePath, badCharacter };

Verdict verdictOf(const std::string& problem) {
  if (problem.empty()) return Verdict::file;
  if (problem.find("for a device") != std::string::npos) return Verdict::device;
  if (problem.find("for the console") != std::string::npos) return Verdict::console;
  if (problem.find("device path") != std::string::npos) return Verdict::devicePath;
  return Verdict::badCharacter;
}

TEST(WindowsFileNameProblem, RefusesWhatWindowsKeepsAndNothingElse) {
  struct Case {
    const char* path;
    Verdict verdict;
  };
  const Case cases[] = {
      // The devices, with any extension, in any case, trailing dots and spaces dropped.
      {"NUL", Verdict::device},
      {"nul.input", Verdict::device},
      {"NUL.", Verdict::device},
      {"Con ", Verdict::device},
      {"Con .txt", Verdict::device},
      {"prn", Verdict::device},
      {"aux.log", Verdict::device},
      {"lpt9.log", Verdict::device},
      {"COM0", Verdict::device},
      {"LPT0", Verdict::device},
      {"COM\xc2\xb9", Verdict::device},      // COM¹
      {"com\xc2\xb2", Verdict::device},      // com²
      {"LPT\xc2\xb3.txt", Verdict::device},  // LPT³.txt
      {"C:NUL", Verdict::device},            // on drive C:
      {"folder\\NUL", Verdict::device},
      {"folder/aux.txt", Verdict::device},
      {"CONIN$", Verdict::console},
      {"conout$ .", Verdict::console},
      // The device namespace.
      {"\\\\.\\NUL", Verdict::devicePath},
      {"//./COM1", Verdict::devicePath},
      {"\\\\.\\PhysicalDrive0", Verdict::devicePath},
      {"\\\\?\\GLOBALROOT\\Device\\Null", Verdict::devicePath},
      {"\\\\?\\globalroot\\device\\null", Verdict::devicePath},
      // Characters no file name holds.
      {"a?b", Verdict::badCharacter},
      {"a*b", Verdict::badCharacter},
      {"a<b>", Verdict::badCharacter},
      {"x|y", Verdict::badCharacter},
      {"say\"", Verdict::badCharacter},
      {"tab\tname", Verdict::badCharacter},
      {"C:a:b", Verdict::badCharacter},
      // Ordinary names, however close.
      {"stir.input", Verdict::file},
      {"CONOUT$.txt", Verdict::file},
      {"CONIN$.log", Verdict::file},
      {"COM10", Verdict::file},
      {"COM", Verdict::file},
      {"COM1x", Verdict::file},
      {"NULL", Verdict::file},
      {"CON1", Verdict::file},
      {"COM\xe2\x81\xb4", Verdict::file},  // COM⁴: only ¹ ² ³ are listed
      {"\\\\?\\C:\\long\\stir.input", Verdict::file},
      {"C:\\Users\\\xc3\x9cn\xc3\xaf\\O'Brien.input", Verdict::file},
      {"NUL\\stir.input", Verdict::file},  // a folder's name: opening it fails on its own
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.verdict), static_cast<int>(verdictOf(windowsFileNameProblem(c.path))))
        << c.path << ": '" << windowsFileNameProblem(c.path) << "'";
  }
  EXPECT_EQ("Windows keeps the name COM\xc2\xb9 for a device", windowsFileNameProblem("com\xc2\xb9.input"));
  EXPECT_EQ("a file name on Windows cannot hold '?'", windowsFileNameProblem("a?b"));
}

}  // namespace
