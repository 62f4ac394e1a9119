# fluid_require(PACKAGE DEBIAN GROUP [find_package arguments...])
# Finds a package the build cannot do without. When it is missing, the configure step stops
# with the Debian package that brings it and the script/bootstrap group that installs it, in
# place of CMake's own list of the files it looked for.
macro(fluid_require package debian group)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${package} was not found: install ${debian} (script/bootstrap ${group} installs it)")
  endif()
endmacro()
