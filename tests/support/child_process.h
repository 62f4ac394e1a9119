#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

/// A child process with standard output and standard error captured; killed on destruction
/// if it is still running.
class ChildProcess {
 public:
  /// Starts `program` with `args`, in the environment of this process.
  ChildProcess(const std::string& program, const std::vector<std::string>& args = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Waits up to `seconds` for the child to end; its exit status, or -1 if it is still
  /// running, or 128 + signal if a signal ended it.
  int waitForExit(double seconds);
  /// Everything the child wrote to standard output (read once it has ended).
  const std::string& output() const { return stdout_; }
  /// Everything the child wrote to standard error.
  const std::string& errors() const { return stderr_; }

 private:
  void drain();
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  int status_ = -1;
  std::string stdout_;
  std::string stderr_;
};
