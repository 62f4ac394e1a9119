/*
 * Runs a program with its two output streams sent into pipes, which the parent empties while it
 * polls for the exit.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

#include "tests/support/exec_args.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return;
  // Built before the fork, so the child only has to redirect its streams and call execv.
  std::vector<char*> v = execArgs(program, args);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    execv(program.c_str(), v.data());
    // Reached only if execv fails; _exit skips the exit handlers and stdio buffers copied from the
    // parent.
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  fcntl(stdoutFd_, F_SETFL, O_NONBLOCK);
  fcntl(stderrFd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  // A status of 0 or more means the child was already reaped, and its pid may since belong to
  // another process.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stdoutFd_ >= 0) close(stdoutFd_);
  if (stderrFd_ >= 0) close(stderrFd_);
}

void ChildProcess::drain() {
  char buffer[4096];
  for (auto [fd, text] : {std::pair{stdoutFd_, &stdout_}, std::pair{stderrFd_, &stderr_}}) {
    ssize_t n = 0;
    while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<std::size_t>(n));
  }
}

int ChildProcess::waitForExit(double seconds) {
  if (status_ >= 0) return status_;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  // The body runs before the deadline test, so waitForExit(0) still polls once.
  do {
    drain();  // keep the pipes from filling while the child runs
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Collects what the child wrote between the drain above and its end.
      drain();
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return -1;
}
