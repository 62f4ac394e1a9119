// Run before the rest of the update tests' second build of the script: the script's own mark,
// beside the WebAssembly's (next_build.cpp).
Module.fluidScriptBuild = 'next';
