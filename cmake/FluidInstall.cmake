# What installing puts where, included once by the top CMakeLists.txt (paths are from the
# project's root).

# Installing: the two programs with their manual pages, the desktop entry, its icons and the
# software-centre entry, the README, the licence and the changelog. Nothing of the tests,
# benchmarks or scripts. The programs are a game and its tool: the package puts both in games/
# (/usr/games, as Debian's section games wants); elsewhere they go to bin/.
include(GNUInstallDirs)
set(FLUID_INSTALL_GAMESDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING "Where the programs go, below the prefix")
set(fluid_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/fluid-simulator)
set(fluid_app_id org.example.fluid_simulator)

# Debian ships manual pages and changelogs compressed as gzip -9n makes them (no name, no
# time: the same bytes from every build).
function(fluid_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9n -c ${source} > ${output} DEPENDS ${source})
endfunction()

if(NOT EMSCRIPTEN AND NOT WIN32)
  set(gzipped "")
  if(FLUID_BUILD_APP)
    install(TARGETS fluid-simulator RUNTIME DESTINATION ${FLUID_INSTALL_GAMESDIR})
    install(FILES data/${fluid_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
      install(FILES data/icons/${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME fluid-simulator.png)
    endforeach()
    configure_file(data/${fluid_app_id}.metainfo.xml.in ${fluid_app_id}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/${fluid_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    list(APPEND manual_pages fluid-simulator.6)
  endif()
  if(FLUID_BUILD_HEADLESS)
    install(TARGETS fluid-headless RUNTIME DESTINATION ${FLUID_INSTALL_GAMESDIR})
    list(APPEND manual_pages fluid-headless.1)
  endif()
  foreach(page IN LISTS manual_pages)
    string(REGEX REPLACE ".*\\." "" section ${page})
    configure_file(data/man/${page} man/${page} @ONLY)
    fluid_gzip(${CMAKE_BINARY_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz)
    list(APPEND gzipped ${CMAKE_BINARY_DIR}/man/${page}.gz)
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  fluid_gzip(${PROJECT_SOURCE_DIR}/data/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
  list(APPEND gzipped ${CMAKE_BINARY_DIR}/changelog.gz)
  add_custom_target(fluid_gzipped_docs ALL DEPENDS ${gzipped})
  install(FILES README.md DESTINATION ${fluid_doc_dir})
  # The pages the README links, where its links find them.
  install(FILES docs/browser.md docs/platforms.md docs/releasing.md docs/windows.md DESTINATION ${fluid_doc_dir}/docs)
  install(FILES data/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${fluid_doc_dir})
endif()

# The Windows release zip: cpack -G ZIP in build-windows-zip/ (script/windows-zip). Both programs,
# statically linked, with the player's README, the licence and the third-party notices, in one
# folder named after the zip.
if(WIN32 AND NOT EMSCRIPTEN)
  install(TARGETS fluid-headless RUNTIME DESTINATION .)
  if(FLUID_BUILD_APP)
    install(TARGETS fluid-simulator RUNTIME DESTINATION .)
  endif()
  # The player's README, not the developers', and the licence, with Windows line ends.
  configure_file(data/windows/README.txt ${CMAKE_BINARY_DIR}/windows/README.txt @ONLY NEWLINE_STYLE WIN32)
  configure_file(LICENSE ${CMAKE_BINARY_DIR}/windows/LICENSE.txt @ONLY NEWLINE_STYLE WIN32)
  # The notices of what the programs contain of others' software: GLFW's as its source has it.
  set(FLUID_GLFW_VERSION "(not linked)")
  set(FLUID_GLFW_LICENSE "Not in this build.")
  if(FLUID_BUILD_APP AND FLUID_GLFW_SOURCE_DIR)
    file(STRINGS ${FLUID_GLFW_SOURCE_DIR}/CMakeLists.txt glfw_project REGEX "^project\\(GLFW VERSION")
    string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" FLUID_GLFW_VERSION "${glfw_project}")
    file(READ ${FLUID_GLFW_SOURCE_DIR}/LICENSE.md FLUID_GLFW_LICENSE)
    string(STRIP "${FLUID_GLFW_LICENSE}" FLUID_GLFW_LICENSE)
  endif()
  # With Windows line ends, GLFW's lines too (NEWLINE_STYLE would leave those as they are).
  configure_file(data/windows/THIRD-PARTY-NOTICES.txt.in ${CMAKE_BINARY_DIR}/windows/notices.txt @ONLY)
  file(READ ${CMAKE_BINARY_DIR}/windows/notices.txt notices)
  string(REPLACE "\n" "\r\n" notices "${notices}")
  file(WRITE ${CMAKE_BINARY_DIR}/windows/THIRD-PARTY-NOTICES.txt "${notices}")
  install(FILES ${CMAKE_BINARY_DIR}/windows/README.txt ${CMAKE_BINARY_DIR}/windows/LICENSE.txt
                ${CMAKE_BINARY_DIR}/windows/THIRD-PARTY-NOTICES.txt DESTINATION .)
  set(CPACK_PACKAGE_FILE_NAME fluid-simulator-${PROJECT_VERSION}-windows-x86_64)
  # The zip holds the two programs alone: packing it builds nothing else (the tests).
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
endif()
