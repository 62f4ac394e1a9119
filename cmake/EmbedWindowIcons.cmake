# Run at build time (cmake -P): writes OUTPUT, a C++ source defining windowIconImages from the
# raw RGBA images listed in ICONS as SIZE=FILE pairs (data/icons/window/SIZE.rgba, which
# script/icon makes with the other icon images), so that no generated pixels are committed.
#
#   cmake -DOUTPUT=window_icon_pixels.cpp "-DICONS=16=a.rgba;32=b.rgba" -P EmbedWindowIcons.cmake
set(arrays "")
set(entries "")
foreach(pair IN LISTS ICONS)
  string(REGEX MATCH "^([0-9]+)=(.+)$" matched "${pair}")
  if(NOT matched)
    message(FATAL_ERROR "ICONS takes SIZE=FILE pairs, not '${pair}'")
  endif()
  set(size ${CMAKE_MATCH_1})
  set(file ${CMAKE_MATCH_2})
  file(SIZE "${file}" bytes)
  math(EXPR expected "${size} * ${size} * 4")
  if(NOT bytes EQUAL expected)
    message(FATAL_ERROR "${file}: ${bytes} bytes, where a ${size}-pixel RGBA image has ${expected}")
  endif()
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND arrays "const unsigned char icon${size}[] = {\n${hex}\n};\n\n")
  string(APPEND entries "    {${size}, icon${size}},\n")
endforeach()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [=[
// Made by the build from data/icons/window/*.rgba (cmake/EmbedWindowIcons.cmake).

#include "app/desktop/window_icon.h"

namespace {

@arrays@}  // namespace

const WindowIconImage windowIconImages[windowIconCount] = {
@entries@};
]=] @ONLY)
