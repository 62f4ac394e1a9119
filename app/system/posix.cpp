// The POSIX side of system.h: UTF-8 arguments and names pass through as they
// are.

#include "app/system/system.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool isFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void useBinaryStandardStreams() {}

void failWritesToClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

bool writeText(std::FILE* stream, const std::string& text) {
  return std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
}

std::string writeFailure(int error) {
  if (error == EPIPE) return "the program reading it has closed it";
  return error != 0 ? std::strerror(error) : "write error";
}

bool isSystemHelpSwitch(const std::string&) { return false; }

std::string fileNameProblem(const std::string&) { return ""; }

void waitForKeyInOwnConsole() {}

bool keepMessagesForRedirection() { return true; }

void showMessageBox(const std::string&, const std::string&) {}
