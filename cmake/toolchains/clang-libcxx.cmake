# This machine's clang with LLVM's libc++ in place of libstdc++ (not a cross build). A missing
# libc++ would otherwise show only as the linker's "cannot find -lc++" in CMake's compiler check.
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
foreach(library IN ITEMS libc++.so libc++abi.so)
  execute_process(COMMAND clang++ -stdlib=libc++ -print-file-name=${library} OUTPUT_VARIABLE found
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT IS_ABSOLUTE "${found}")
    message(FATAL_ERROR "clang's ${library} was not found: install clang, libc++-dev and libc++abi-dev "
                        "(script/bootstrap platforms installs them)")
  endif()
endforeach()
