// A preload library for the real program: it records the GLFW and OpenGL calls the frame
// loop makes, and its sleeps, one line each, to the file named by FLUID_TRACE_FILE, and
// forwards every call to the real library. It can also move the clock the program reads:
// FLUID_TRACE_CLOCK_STEP=D replaces the real clock with one the test controls: every reading
// is D seconds after the one before, plus the time the loop slept in between, and a sleep
// returns at once. The program then sees the same clock on any machine, however slowly it
// draws. FLUID_TRACE_CLOCK_SHIFTS="K:S,K2:S2" adds S seconds to the K-th clock reading and
// every later one, as if the process had been held up for S seconds just before it (a stall,
// or with a small S a slow frame). Used as LD_PRELOAD=libfluid_trace.so by tests/e2e.
//
// Line format: the call's name, then its arguments and result as the trace tests read them;
// clock readings as hex floats, so the tests recompute the schedule to the bit.

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ClockShift {
  unsigned long reading;  // 1-based index of the first shifted clock reading
  double seconds;
};

/// What the library keeps between calls. A preload library has no other place for it.
struct Tracer {
  std::FILE* out = nullptr;
  std::vector<ClockShift> shifts;
  double clockStep = 0.0;       // > 0: the controlled clock, seconds a reading
  double virtualSeconds = 0.0;  // the controlled clock's time, before shifts
  unsigned long clockReadings = 0;
  int depth = 0;  // > 0 while inside a forwarded call: sleeps made there are not the loop's
};

Tracer& tracer() {
  static Tracer t = [] {
    Tracer made;
    if (const char* path = std::getenv("FLUID_TRACE_FILE")) made.out = std::fopen(path, "w");
    if (const char* step = std::getenv("FLUID_TRACE_CLOCK_STEP")) made.clockStep = std::strtod(step, nullptr);
    if (const char* list = std::getenv("FLUID_TRACE_CLOCK_SHIFTS")) {
      std::string text = list;
      std::size_t at = 0;
      while (at < text.size()) {
        const std::size_t end = text.find(',', at);
        const std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        ClockShift shift{0, 0.0};
        if (std::sscanf(item.c_str(), "%lu:%lf", &shift.reading, &shift.seconds) == 2) made.shifts.push_back(shift);
        if (end == std::string::npos) break;
        at = end + 1;
      }
    }
    return made;
  }();
  return t;
}

bool onMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

/// Writes one line of the trace, from the main thread only (Mesa's threads are not the loop).
[[gnu::format(printf, 1, 2)]] void record(const char* format, ...) {
  Tracer& t = tracer();
  if (t.out == nullptr || !onMainThread()) return;
  std::va_list args;
  va_start(args, format);
  std::vfprintf(t.out, format, args);
  va_end(args);
  std::fputc('\n', t.out);
}

/// The real function `name` of the library the program linked against.
template <class F>
F real(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "call trace: no real %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

/// Forwards a call to the real `name`, marking that the program's own code is not running.
#define FORWARD(name, ...)                                \
  [&] {                                                   \
    static const auto f = real<decltype(&::name)>(#name); \
    ++tracer().depth;                                     \
    struct Leave {                                        \
      ~Leave() { --tracer().depth; }                      \
    } leave;                                              \
    return f(__VA_ARGS__);                                \
  }()

}  // namespace

extern "C" {

// GLFW: the window, the clock, input and events.

int glfwInit(void) {
  const int result = FORWARD(glfwInit);
  record("glfwInit %d", result);
  return result;
}

void glfwTerminate(void) {
  record("glfwTerminate");
  FORWARD(glfwTerminate);
  if (tracer().out != nullptr) std::fflush(tracer().out);
}

void glfwWindowHint(int hint, int value) {
  record("glfwWindowHint 0x%x %d", hint, value);
  FORWARD(glfwWindowHint, hint, value);
}

GLFWwindow* glfwCreateWindow(int width, int height, const char* title, GLFWmonitor* monitor, GLFWwindow* share) {
  GLFWwindow* window = FORWARD(glfwCreateWindow, width, height, title, monitor, share);
  record("glfwCreateWindow %d %d %d", width, height, window != nullptr ? 1 : 0);
  return window;
}

void glfwDestroyWindow(GLFWwindow* window) {
  record("glfwDestroyWindow");
  FORWARD(glfwDestroyWindow, window);
}

int glfwWindowShouldClose(GLFWwindow* window) {
  const int result = FORWARD(glfwWindowShouldClose, window);
  record("glfwWindowShouldClose %d", result);
  return result;
}

int glfwGetKey(GLFWwindow* window, int key) {
  const int result = FORWARD(glfwGetKey, window, key);
  record("glfwGetKey %d %d", key, result);
  return result;
}

int glfwGetMouseButton(GLFWwindow* window, int button) {
  const int result = FORWARD(glfwGetMouseButton, window, button);
  record("glfwGetMouseButton %d %d", button, result);
  return result;
}

void glfwGetCursorPos(GLFWwindow* window, double* x, double* y) {
  FORWARD(glfwGetCursorPos, window, x, y);
  record("glfwGetCursorPos %a %a", x != nullptr ? *x : 0.0, y != nullptr ? *y : 0.0);
}

double glfwGetTime(void) {
  Tracer& t = tracer();
  double now = 0.0;
  if (t.clockStep > 0.0) {
    t.virtualSeconds += t.clockStep;
    now = t.virtualSeconds;
  } else {
    now = FORWARD(glfwGetTime);
  }
  const unsigned long reading = ++t.clockReadings;
  for (const ClockShift& shift : t.shifts) {
    if (reading >= shift.reading) now += shift.seconds;
  }
  record("glfwGetTime %a", now);
  // Once a pass, so a test can watch the run's progress in the file.
  if (t.out != nullptr) std::fflush(t.out);
  return now;
}

void glfwPollEvents(void) {
  record("glfwPollEvents");
  FORWARD(glfwPollEvents);
}

void glfwSwapBuffers(GLFWwindow* window) {
  record("glfwSwapBuffers");
  FORWARD(glfwSwapBuffers, window);
}

// OpenGL: textures and the composition.

void glGenTextures(GLsizei n, GLuint* textures) {
  FORWARD(glGenTextures, n, textures);
  for (GLsizei i = 0; i < n; ++i) record("glGenTextures %u", textures[i]);
}

void glDeleteTextures(GLsizei n, const GLuint* textures) {
  for (GLsizei i = 0; i < n; ++i) record("glDeleteTextures %u", textures[i]);
  FORWARD(glDeleteTextures, n, textures);
}

void glBindTexture(GLenum target, GLuint texture) {
  record("glBindTexture 0x%x %u", target, texture);
  FORWARD(glBindTexture, target, texture);
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
  record("glTexImage2D %d %d", width, height);
  FORWARD(glTexImage2D, target, level, internalFormat, width, height, border, format, type, pixels);
}

void glCopyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x, GLint y, GLsizei width,
                      GLsizei height, GLint border) {
  record("glCopyTexImage2D %d %d %d %d", x, y, width, height);
  FORWARD(glCopyTexImage2D, target, level, internalFormat, x, y, width, height, border);
}

void glClear(GLbitfield mask) {
  record("glClear 0x%x", mask);
  FORWARD(glClear, mask);
}

void glBlendFunc(GLenum source, GLenum destination) {
  record("glBlendFunc 0x%x 0x%x", source, destination);
  FORWARD(glBlendFunc, source, destination);
}

void glEnable(GLenum capability) {
  record("glEnable 0x%x", capability);
  FORWARD(glEnable, capability);
}

void glDisable(GLenum capability) {
  record("glDisable 0x%x", capability);
  FORWARD(glDisable, capability);
}

void glAlphaFunc(GLenum function, GLclampf reference) {
  record("glAlphaFunc 0x%x %a", function, static_cast<double>(reference));
  FORWARD(glAlphaFunc, function, reference);
}

void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  record("glColor4f %a %a %a %a", static_cast<double>(red), static_cast<double>(green), static_cast<double>(blue),
         static_cast<double>(alpha));
  FORWARD(glColor4f, red, green, blue, alpha);
}

void glBegin(GLenum mode) {
  record("glBegin 0x%x", mode);
  FORWARD(glBegin, mode);
}

void glEnd(void) {
  record("glEnd");
  FORWARD(glEnd);
}

// The sleep of the pacing step, whichever call the C++ library makes for it.

namespace {

/// Records a sleep the loop asked for; true when the controlled clock takes it instead, so
/// that it returns at once.
bool traceSleep(const struct timespec* duration) {
  const double seconds = static_cast<double>(duration->tv_sec) + static_cast<double>(duration->tv_nsec) * 1e-9;
  record("sleep %a", seconds);
  Tracer& t = tracer();
  if (t.clockStep <= 0.0) return false;
  t.virtualSeconds += seconds;
  return true;
}

}  // namespace

// glibc's declarations name the parameters with reserved identifiers.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int nanosleep(const struct timespec* duration, struct timespec* remaining) {
  if (tracer().depth > 0 || !onMainThread()) return FORWARD(nanosleep, duration, remaining);
  if (traceSleep(duration)) return 0;
  return FORWARD(nanosleep, duration, remaining);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining) {
  if (tracer().depth > 0 || !onMainThread() || flags != 0) {
    return FORWARD(clock_nanosleep, clock, flags, duration, remaining);
  }
  if (traceSleep(duration)) return 0;
  return FORWARD(clock_nanosleep, clock, flags, duration, remaining);
}

}  // extern "C"
