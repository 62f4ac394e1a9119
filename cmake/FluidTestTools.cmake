# fluid_missing_test_tools(OUT)
# Sets OUT to what the tests need and this system lacks, one "what (Debian package)" an item:
# GoogleTest; Python, which runs the golden and script tests; and, where the window tests run
# (an X server with XTEST), the X11 and XTEST libraries and ImageMagick's convert, which
# decodes the icon images. The checks are the standard find modules, so that a configure
# can be told to do without one (-DCMAKE_DISABLE_FIND_PACKAGE_ImageMagick=ON).
function(fluid_missing_test_tools out)
  set(missing "")
  # A cross or libc++ build makes GoogleTest from Debian's sources; a native one uses its library.
  if(CMAKE_CROSSCOMPILING OR FLUID_GTEST_FROM_SOURCE)
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
      list(APPEND missing "GoogleTest's sources (libgtest-dev)")
    endif()
  else()
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
      list(APPEND missing "GoogleTest (libgtest-dev)")
    endif()
  endif()
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(NOT Python3_Interpreter_FOUND)
    list(APPEND missing "Python 3 (python3)")
  endif()
  if(FLUID_BUILD_APP AND NOT APPLE AND NOT WIN32)
    # Each library by itself: naming a package that is installed sends the reader after it.
    find_package(X11 QUIET)
    if(NOT X11_FOUND)
      list(APPEND missing "the X11 library (libx11-dev)")
    endif()
    if(NOT X11_Xtst_FOUND)
      list(APPEND missing "the XTEST library (libxtst-dev)")
    endif()
    find_package(ImageMagick COMPONENTS convert QUIET)
    if(NOT ImageMagick_convert_FOUND)
      list(APPEND missing "ImageMagick's convert (imagemagick)")
    endif()
  endif()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()
