#pragma once

#include "render/gl.h"

/// A new texture name, bound to GL_TEXTURE_2D, clamped and linearly filtered, with no image.
/// Needs a current OpenGL context.
GLuint createTexture();

/// A new texture holding the 128 by 128 falloff sprite; left bound to GL_TEXTURE_2D.
GLuint createFalloffTexture();
