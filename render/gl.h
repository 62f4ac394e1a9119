#pragma once

// The fixed-function OpenGL the renderer draws with, and the little that differs by platform,
// in this one place. GLFW includes the platform's own header: OpenGL/gl.h on macOS (whose
// deprecation warnings the build silences), GL/gl.h elsewhere, with what Windows needs first.

#include <GLFW/glfw3.h>

#if defined(__EMSCRIPTEN__)
// WebGL has neither the legacy clamp nor the legacy "number of components" internal format.
// The edge clamp and RGBA give the same picture: the sprite's border texels are zero, and the
// screen copy is sampled only at texel centres, so neither ever samples past an edge.
inline constexpr GLint textureWrap = GL_CLAMP_TO_EDGE;
inline constexpr GLint spriteInternalFormat = GL_RGBA;
#else
// The legacy clamp keeps the sprite's zero border at the edges of every splat; internal
// format 4 is the legacy "four components" form of RGBA.
inline constexpr GLint textureWrap = GL_CLAMP;
inline constexpr GLint spriteInternalFormat = 4;
#endif
