# The browser build: Emscripten's own toolchain file, from wherever Emscripten is installed
# (Debian's /usr/share/emscripten, an emsdk checkout, Homebrew's), as its em-config says.
# (Debian's Emscripten finds the acorn module its optimiser needs in /usr/share/nodejs, which
# the web preset adds to NODE_PATH after anything already there.)
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE emscripten_root
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "No Emscripten found: em-config EMSCRIPTEN_ROOT gave '${emscripten_root}' "
                      "(script/bootstrap web installs it)")
endif()
include("${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
