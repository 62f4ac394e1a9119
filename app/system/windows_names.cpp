#include "app/system/windows_names.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

std::string upperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

/// `path` starts with `prefix`, either slash standing for the other and letters in any case.
bool startsWithPrefix(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = path[i] == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
    if (a != prefix[i]) return false;
  }
  return true;
}

/// Whether `suffix` is a port's number as Windows' naming rules list it: 0 to 9, or the
/// superscript digits ¹ ² ³ (UTF-8 C2 B9, C2 B2, C2 B3).
bool isPortNumber(std::string_view suffix) {
  if (suffix.size() == 1) return suffix[0] >= '0' && suffix[0] <= '9';
  return suffix == "\xc2\xb9" || suffix == "\xc2\xb2" || suffix == "\xc2\xb3";
}

}  // namespace

std::string windowsFileNameProblem(const std::string& path) {
  // The device namespace: \\.\NUL, \\.\COM1, \\.\PhysicalDrive0, and the object manager's
  // root; \\?\C:\... is a file's long path and stays one.
  if (startsWithPrefix(path, "\\\\.\\") || startsWithPrefix(path, "\\\\?\\GLOBALROOT")) {
    return "a device path (\\\\.\\ or \\\\?\\GLOBALROOT) names a device, not a file";
  }
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // A drive's colon ("C:name") belongs to the path, not to the name.
  if (slash == std::string::npos && name.size() >= 2 && name[1] == ':') name = name.substr(2);
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"|?*", c) != nullptr) {
      std::string reason = "a file name on Windows cannot hold ";
      if (static_cast<unsigned char>(c) < 32) return reason.append("a control character");
      return reason.append(1, '\'').append(1, c).append(1, '\'');
    }
  }
  // Windows drops a name's trailing dots and spaces, and keeps the device names with any
  // extension ("nul.input", "Con .txt"); the console's own two only as the whole name.
  std::string whole = name;
  while (!whole.empty() && (whole.back() == ' ' || whole.back() == '.')) whole.pop_back();
  whole = upperAscii(whole);
  if (whole == "CONIN$" || whole == "CONOUT$") return "Windows keeps the name " + whole + " for the console";
  std::string stem = upperAscii(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  const bool port =
      (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && isPortNumber(std::string_view(stem).substr(3));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || port) {
    return "Windows keeps the name " + stem + " for a device";
  }
  return "";
}
