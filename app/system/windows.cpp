// The Windows side of system.h: UTF-16 underneath, the C runtime's text mode
// undone, and consoles told from redirections.

#include "app/system/system.h"

#include "app/system/windows_names.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it builds on.
#include <shellapi.h>

#include <cerrno>
#include <cstring>

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

/// Whether a standard handle is redirected to a file or a pipe, where whoever redirected it
/// reads it. Not a console, nor another character device: NUL, which nobody reads, and, under
/// Wine, the terminal of a console that did not wait.
bool isRedirected(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

std::FILE* openFile(const std::string& path, const char* mode) {
  return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

bool isFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void useBinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void failWritesToClosedPipes() {}

bool writeText(std::FILE* stream, const std::string& text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) {
    return std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
  }
  // A console: as UTF-16, whatever its code page, after what the stream holds already.
  std::fflush(stream);
  const std::wstring wide = widen(text);
  DWORD written = 0;
  return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

std::string writeFailure(int error) {
  // The C runtime reports a pipe whose reader has gone as EINVAL (ERROR_NO_DATA) or EPIPE.
  const bool pipe = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
  if (error == EPIPE || (pipe && error == EINVAL)) return "the program reading it has closed it";
  return error != 0 ? std::strerror(error) : "write error";
}

bool isSystemHelpSwitch(const std::string& argument) { return argument == "/?" || argument == "-?"; }

std::string fileNameProblem(const std::string& path) { return windowsFileNameProblem(path); }

void waitForKeyInOwnConsole() {
  // A console that cmd or PowerShell shares lists them too, and stays open after the run.
  DWORD processes[2] = {};
  if (GetConsoleProcessList(processes, 2) != 1) return;
  DWORD mode = 0;
  const bool shown = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
                     GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  if (!shown) return;
  // The console's own input and screen, whatever the standard handles are.
  const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (input != INVALID_HANDLE_VALUE && screen != INVALID_HANDLE_VALUE) {
    std::fflush(stdout);
    std::fflush(stderr);
    const std::wstring prompt = L"Press any key to close this window.\n";
    DWORD written = 0;
    WriteConsoleW(screen, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
    // A key pressed before the prompt showed does not count.
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD read = 0;
    while (ReadConsoleInputW(input, &record, 1, &read) != 0 && read == 1) {
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0) break;
    }
  }
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
}

bool keepMessagesForRedirection() {
  // A console that started a windowed program has not waited for it (cmd shows its next
  // prompt at once): a message written there would land on that prompt and on what the
  // user types next. Only a redirected stream is written.
  const bool output = isRedirected(STD_OUTPUT_HANDLE);
  const bool errors = isRedirected(STD_ERROR_HANDLE);
  if (!output) std::freopen("NUL", "w", stdout);
  if (!errors) std::freopen("NUL", "w", stderr);
  return output || errors;
}

void showMessageBox(const std::string& title, const std::string& message) {
  MessageBoxW(nullptr, widen(message).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR);
}
