// Linked into the update tests' second build of the site: the WebAssembly's own mark, set as
// it starts, beside the script's (next_build.js).
#include <emscripten/em_asm.h>

__attribute__((constructor)) static void markTheNextBuild() {
  EM_ASM({ Module.fluidWasmBuild = 'next'; });
}
