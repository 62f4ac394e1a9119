#include "render/textures.h"

#include <memory>

#include "render/falloff.h"

GLuint createTexture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, textureWrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, textureWrap);
  // Linear minification needs no mipmaps: level 0 alone completes the texture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  return name;
}

GLuint createFalloffTexture() {
  // 64 KiB, needed only until the upload.
  const auto image = std::make_unique<FalloffImage>();
  fillFalloffImage(*image);
  const GLuint name = createTexture();
  // Rows of 512 bytes suit the default unpack alignment.
  glTexImage2D(GL_TEXTURE_2D, 0, spriteInternalFormat, falloffSize, falloffSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image->data());
  return name;
}
