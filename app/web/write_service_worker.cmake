# Writes the service worker of a site folder from TEMPLATE. It records the SHA-256 of every
# file the worker keeps, which the worker checks each download against, and whether the
# program needs it (the page, its script and its WebAssembly) or runs without it (the manifest
# and the icons). The kept copy is named by all of them and by the worker's own template: a
# change of any file, the page, an icon or the worker alone, is a new worker with a copy under
# a name of its own. Run on its own for a folder whose page was changed after the build:
# cmake -DSITE=... -DTEMPLATE=... -DPROJECT_VERSION=... -P write_service_worker.cmake

# Writes `folder`/service-worker.js for the files in `folder`.
function(write_service_worker folder)
  file(GLOB names RELATIVE ${folder} ${folder}/*)
  list(REMOVE_ITEM names service-worker.js)
  list(SORT names)
  set(FLUID_SITE_FILES "")
  set(all_digests "")
  foreach(name IN LISTS names)
    file(SHA256 ${folder}/${name} digest)
    if(name STREQUAL "index.html" OR name MATCHES "^index\\.[0-9a-f]+\\.(js|wasm)$")
      set(needed true)
    else()
      set(needed false)
    endif()
    string(APPEND FLUID_SITE_FILES "\n  '${name}': { sha256: '${digest}', needed: ${needed} },")
    string(APPEND all_digests "${name} ${digest}\n")
  endforeach()
  file(SHA256 ${TEMPLATE} template_digest)
  string(APPEND all_digests "service-worker.js.in ${template_digest}\n")
  string(SHA256 FLUID_SITE_DIGEST "${all_digests}")
  string(SUBSTRING ${FLUID_SITE_DIGEST} 0 16 FLUID_SITE_DIGEST)
  configure_file(${TEMPLATE} ${folder}/service-worker.js @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  write_service_worker(${SITE})
endif()
