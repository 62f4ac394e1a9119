# Writes SITE/service-worker.js from TEMPLATE once the page is linked. It records the SHA-256
# of every file the worker keeps, which the worker checks each download against, and names the
# kept copy by all of them: a change of any file, the page or an icon too, is a new worker.
# cmake -DSITE=... -DTEMPLATE=... -DPROJECT_VERSION=... -P write_service_worker.cmake
set(kept_files index.html index.js index.wasm manifest.webmanifest icon-128.png icon-256.png)
set(FLUID_SITE_FILES "")
set(all_digests "")
foreach(name IN LISTS kept_files)
  file(SHA256 ${SITE}/${name} digest)
  string(APPEND FLUID_SITE_FILES "\n  '${name}': '${digest}',")
  string(APPEND all_digests "${name} ${digest}\n")
endforeach()
string(SHA256 FLUID_SITE_DIGEST "${all_digests}")
string(SUBSTRING ${FLUID_SITE_DIGEST} 0 16 FLUID_SITE_DIGEST)
configure_file(${TEMPLATE} ${SITE}/service-worker.js @ONLY)
