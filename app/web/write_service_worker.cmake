# Writes SITE/service-worker.js from TEMPLATE once the page is linked, with a digest of the
# script and the WebAssembly built, so that every new build replaces the copy kept offline.
# cmake -DSITE=... -DTEMPLATE=... -DPROJECT_VERSION=... -P write_service_worker.cmake
file(SHA256 ${SITE}/index.js script_digest)
file(SHA256 ${SITE}/index.wasm wasm_digest)
string(SHA256 FLUID_SITE_DIGEST "${script_digest}${wasm_digest}")
string(SUBSTRING ${FLUID_SITE_DIGEST} 0 16 FLUID_SITE_DIGEST)
configure_file(${TEMPLATE} ${SITE}/service-worker.js @ONLY)
