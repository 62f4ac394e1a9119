#pragma once

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

/// Makes standard output write the bytes it is given: in text mode the Windows C runtime turns
/// every "\n" into "\r\n", and a report would differ from every other system's.
inline void useBinaryStandardOutput() {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}
