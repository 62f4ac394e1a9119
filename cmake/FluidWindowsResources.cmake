# fluid_windows_resources(TARGET DESCRIPTION [ICON FILE] [DPI_AWARE])
# Gives a Windows program its resources (app/windows/): the application manifest (a UTF-8
# active code page, long paths, Windows 10 and 11; with DPI_AWARE, per-monitor DPI awareness,
# for a window that keeps its pixels on a scaled display), its version information and an icon;
# and a link map, TARGET.map beside it, which tells the zip's test what the program contains of
# others' software.
function(fluid_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "DPI_AWARE" "ICON" "")
  enable_language(RC)
  set(FLUID_RC_NAME ${target})
  set(FLUID_RC_DESCRIPTION ${description})
  set(FLUID_RC_ICON "")
  # GLFW_ICON: GLFW gives the program's icon to its window too.
  if(arg_ICON)
    set(FLUID_RC_ICON "GLFW_ICON ICON \"${arg_ICON}\"")
  endif()
  set(FLUID_RC_DPI "")
  if(arg_DPI_AWARE)
    string(CONCAT FLUID_RC_DPI "\n      <!-- Its own pixels on every monitor, whatever the monitor's scale. -->\n"
                  "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n"
                  "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>")
  endif()
  set(FLUID_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/app/windows/program.manifest.in ${FLUID_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/app/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS ${FLUID_RC_MANIFEST})
  target_link_options(${target} PRIVATE "-Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map")
endfunction()
