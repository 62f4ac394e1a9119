# Writes the site SITE from the page Emscripten linked into LINKED (index.html, index.js,
# index.wasm), the manifest MANIFEST and the icons ICON_128 and ICON_256. Every file but the
# page and the service worker is named by its content, index.<digest>.js and so on, and each
# file names the next: the page its script, icon and manifest, the script its WebAssembly, the
# manifest its icons. A page can then load only the script it names, and that script only the
# WebAssembly it was linked with, whatever a cache or a host in between does. The digest is the
# first 16 hex digits of the file's SHA-256, so a build's names depend on its bytes alone.
# SITE holds this build and nothing else: it is written beside it and then put in its place.
# cmake -DLINKED=... -DSITE=... -DMANIFEST=... -DICON_128=... -DICON_256=...
#       -DTEMPLATE=... -DPROJECT_VERSION=... -P write_site.cmake
set(staging ${SITE}.new)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})

# Sets `out` to STEM.<digest>EXTENSION, the name of `path`'s content.
function(content_name path stem extension out)
  file(SHA256 ${path} digest)
  string(SUBSTRING ${digest} 0 16 digest)
  set(${out} ${stem}.${digest}${extension} PARENT_SCOPE)
endfunction()

# Replaces the one occurrence of `from` in the variable `text` with `to`; a text that holds it
# any other number of times is a link or a shell this script does not know, and stops the build.
function(replace_once text from to what)
  string(REPLACE "${from}" "" without "${${text}}")
  string(LENGTH "${${text}}" whole)
  string(LENGTH "${without}" rest)
  string(LENGTH "${from}" one)
  math(EXPR count "(${whole} - ${rest}) / ${one}")
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "write_site: ${what} holds ${from} ${count} times, not once")
  endif()
  string(REPLACE "${from}" "${to}" replaced "${${text}}")
  set(${text} "${replaced}" PARENT_SCOPE)
endfunction()

# Writes `text` to the staging folder under the name of its content, and sets `out` to it.
function(write_by_content text stem extension out)
  file(WRITE ${staging}/unnamed "${text}")
  content_name(${staging}/unnamed ${stem} ${extension} name)
  file(RENAME ${staging}/unnamed ${staging}/${name})
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# The icons, then the manifest that names them.
file(READ ${MANIFEST} manifest)
file(READ ${LINKED}/index.html page)
foreach(size 128 256)
  content_name(${ICON_${size}} icon-${size} .png icon)
  file(COPY_FILE ${ICON_${size}} ${staging}/${icon})
  replace_once(manifest "\"icon-${size}.png\"" "\"${icon}\"" "the manifest")
  if(size EQUAL 128)
    replace_once(page "\"icon-128.png\"" "\"${icon}\"" "the page")
  endif()
endforeach()
write_by_content("${manifest}" manifest .webmanifest manifest_name)
replace_once(page "\"manifest.webmanifest\"" "\"${manifest_name}\"" "the page")

# The WebAssembly, then the script that names it, then the page that names the script, with
# the bytes of both, against which the page shows how much of them has arrived.
content_name(${LINKED}/index.wasm index .wasm wasm)
file(COPY_FILE ${LINKED}/index.wasm ${staging}/${wasm})
file(SIZE ${LINKED}/index.wasm wasm_bytes)
file(READ ${LINKED}/index.js script)
replace_once(script "\"index.wasm\"" "\"${wasm}\"" "the script")
write_by_content("${script}" index .js script_name)
file(SIZE ${staging}/${script_name} script_bytes)
replace_once(page "src=\"index.js\""
             "src=\"${script_name}\" data-script-bytes=\"${script_bytes}\" data-wasm-bytes=\"${wasm_bytes}\"" "the page")
file(WRITE ${staging}/index.html "${page}")

include(${CMAKE_CURRENT_LIST_DIR}/write_service_worker.cmake)
write_service_worker(${staging})

file(REMOVE_RECURSE ${SITE})
file(RENAME ${staging} ${SITE})
