#pragma once

// Helpers for running real programs against a real X server: an Xvfb of the test's own and
// the X requests a user's desktop would make (find a window, ask it to close, press keys
// through XTEST, read its pixels).

#include <sys/types.h>

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// An Xvfb server on a display number it picks itself, stopped on destruction.
class XvfbServer {
 public:
  /// Starts Xvfb with `extraArgs` (for instance "-extension", "GLX") and, unless they give a
  /// screen of their own, a 1280x720x24 screen.
  explicit XvfbServer(const std::vector<std::string>& extraArgs = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  /// The display name, such as ":5"; empty when the server did not start.
  const std::string& display() const { return display_; }

  /// Why the server did not start, with what it printed; empty when it started.
  const std::string& failure() const { return failure_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string failure_;
};

/// Sets DISPLAY for this process and its children to `display`; an empty name unsets it.
void useDisplay(const std::string& display);

/// Searches the window tree of `display` for a window named `title` for up to `seconds`, and
/// no longer than `running` (asked between searches) says the program that should show it
/// runs: a program that has ended shows none. Returns 0 when none shows up.
Window waitForWindow(Display* display, const char* title, double seconds, const std::function<bool()>& running);

/// Sends `window` the WM_DELETE_WINDOW request that a window manager's close button sends.
void requestClose(Display* display, Window window);

/// Presses (down = true) or releases a key through XTEST, as a real keyboard would.
void fakeKey(Display* display, unsigned long keysym, bool down);

/// Moves the pointer to (x, y) inside `window`, through XTEST.
void fakePointerMove(Display* display, Window window, int x, int y);

/// Presses or releases mouse button 1 (left) or 3 (right) through XTEST.
void fakeButton(Display* display, unsigned int button, bool down);

/// The window's pixels as 8-bit RGB triples, row by row from the top.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[static_cast<std::size_t>(y * width + x) * 3]; }
};
Screenshot captureWindow(Display* display, Window window);
