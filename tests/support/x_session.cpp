/*
 * Forks a script that starts an X server, learns the display number from the script's standard
 * output, and then acts on windows through Xlib and XTEST. The display name reaches the programs
 * under test through the environment, so useDisplay has to run before they start or open a
 * connection. The other functions keep no state of their own: they work on the caller's open
 * Display, and the window waitForWindow returns is what the close, pointer and capture functions
 * take. Requests that wait for no reply are flushed at once, since Xlib would otherwise hold them
 * in its buffer.
 */
#include "tests/support/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/exec_args.h"

namespace {

using Clock = std::chrono::steady_clock;

// Depth-first search that tests a window before its children; 0, which is no valid window, means
// no match. Titles must match exactly.
Window findNamed(Display* display, Window window, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return window;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && found == 0; ++i) found = findNamed(display, children[i], title);
    if (children != nullptr) XFree(children);
  }
  return found;
}

}  // namespace

XvfbServer::XvfbServer(const std::vector<std::string>& extraArgs) {
  int fds[2];
  if (pipe(fds) != 0) return;
  // The scripts' way to start a server, with their readiness, limit and default screen.
  const std::string program = FLUID_XVFB_SCRIPT;
  std::vector<char*> v = execArgs(program, extraArgs);
  // What the script and the server print, for the failure message should it not start.
  char logPath[] = "/tmp/fluid-xvfb-log.XXXXXX";
  const int log = mkstemp(logPath);
#if defined(__linux__)
  // Taken before the fork, because the child can only compare its parent with a number it already
  // holds.
  const pid_t testProcess = getpid();
#endif
  pid_ = fork();
  if (pid_ == 0) {
#if defined(__linux__)
    // A test killed before its destructors run takes its server with it. (The check after
    // the request covers a test that died before it was made.)
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != testProcess) _exit(127);
#endif
    // The X server is the test's surroundings, not the program under test: whatever the
    // test preloads into its own processes (a sanitizer runtime) is not for it.
    unsetenv("LD_PRELOAD");
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    if (log >= 0) dup2(log, STDERR_FILENO);
    execv(program.c_str(), v.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited from
    // the test process.
    _exit(127);
  }
  // The parent's copy of the write end must go, or the read below would never see end of file when
  // the child dies.
  close(fds[1]);
  // The display's number, one line, once it accepts clients; nothing when it did not start.
  std::string number;
  // Blocks until a newline or end of file: "5\n" gives display ":5", while end of file with
  // nothing read leaves the name empty.
  for (char c = 0;;) {
    const ssize_t got = read(fds[0], &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
  if (log < 0) return;
  if (display_.empty()) {
    int status = 0;
    waitpid(pid_, &status, 0);
    // The process is already reaped, so the destructor must not signal or wait for this number
    // again.
    pid_ = -1;
    failure_ = "its start ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    char text[2048];
    // Reads from offset 0 explicitly, since the child shares this descriptor's file position and
    // has moved it by writing.
    const ssize_t length = pread(log, text, sizeof text, 0);
    if (length > 0) failure_ += "; it printed: " + std::string(text, static_cast<std::size_t>(length));
  }
  close(log);
  // Only the name goes: a running server keeps its open standard error.
  unlink(logPath);
}

XvfbServer::~XvfbServer() {
  // A pid of -1 passed to kill would signal every process the user may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void useDisplay(const std::string& display) {
  if (display.empty()) {
    unsetenv("DISPLAY");
  } else {
    setenv("DISPLAY", display.c_str(), 1);
  }
  // Toolkits that prefer Wayland would otherwise open on the user's own desktop.
  unsetenv("WAYLAND_DISPLAY");
}

Window waitForWindow(Display* display, const char* title, double seconds, const std::function<bool()>& running) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  // Searches at least once, even with zero seconds.
  do {
    const Window w = findNamed(display, DefaultRootWindow(display), title);
    if (w != 0) {
      XWindowAttributes a{};
      // A window can carry its title before it is mapped; until it is viewable the search goes on.
      if (XGetWindowAttributes(display, w, &a) != 0 && a.map_state == IsViewable) return w;
    }
    if (!running()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < deadline);
  return 0;
}

void requestClose(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

void fakeKey(Display* display, unsigned long keysym, bool down) {
  // Only the key itself is sent, without modifiers, so a capital letter needs its own Shift press.
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
  XFlush(display);
}

void fakePointerMove(Display* display, Window window, int x, int y) {
  int rootX = 0;
  int rootY = 0;
  Window child = 0;
  // XTEST motion takes root coordinates: with the window's origin at (100, 50), the point (10, 20)
  // becomes (110, 70).
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
  XFlush(display);
}

void fakeButton(Display* display, unsigned int button, bool down) {
  XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
  XFlush(display);
}

Screenshot captureWindow(Display* display, Window window) {
  XWindowAttributes a{};
  // XGetImage needs a viewable window, and its size must come from the server first.
  XGetWindowAttributes(display, window, &a);
  Screenshot shot;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  // A failed capture is a Screenshot of size 0 by 0 with no pixels.
  if (image == nullptr) return shot;
  shot.width = a.width;
  shot.height = a.height;
  shot.rgb.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * 3);
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      std::uint8_t* out = &shot.rgb[static_cast<std::size_t>(y * a.width + x) * 3];
      // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x336699 becomes 0x33, 0x66,
      // 0x99.
      out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return shot;
}
