#pragma once

/// One of the window's icons: a square image of `size` pixels, RGBA, 8 bits a channel, top row
/// first. The images are the program's icon (script/icon draws them with the renderer).
struct WindowIconImage {
  int size;
  const unsigned char* rgba;
};

/// The window's icons, smallest first: 16, 32 and 48 pixels.
inline constexpr int windowIconCount = 3;
extern const WindowIconImage windowIconImages[windowIconCount];

struct GLFWwindow;

/// Gives `window` the program's icons, for the window manager's title bar and task switcher.
void setWindowIcon(GLFWwindow* window);
