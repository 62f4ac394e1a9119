# The release packages, included once by the top CMakeLists.txt after the install rules:
# CPack's settings for the Debian package and the Windows zip.

# A Debian package: cpack -G DEB in the build folder (script/package).
set(CPACK_PACKAGE_NAME fluid-simulator)
set(CPACK_PACKAGE_VENDOR "Fluid simulator developers")
set(CPACK_PACKAGE_CONTACT "Fluid simulator developers <fluid-simulator@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time 2-D liquid toy")
# Lines of at most 80 characters, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A stream of particles pours from the left of a 960 by 540 window, pushes\n"
       "itself apart, falls, bounces off the walls and is drawn as one glowing,\n"
       "merging liquid surface (metaballs). Hold the left mouse button to pull the\n"
       "liquid to the pointer, the right to push it away; hold Escape to quit.\n"
       "Includes fluid-headless, the simulation without a window.")
if(NOT WIN32)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/fluid-simulator")
include(CPack)
