# The page: the core compiled to WebAssembly inside sgrenum.js, and the page's own files.
# `cmake --install` lays them side by side; the Makefile's `web` puts them in build/web.
# The core runs in a worker, so that the page stays responsive while it opens or renumbers
# a large file: sgrenum.js holds it, with the worker's side of the calls (core_worker.js),
# inside one function whose text the page starts the worker from, and after it the start
# itself (core_start.js), which the page's head runs before its style and body.
#
# The WebAssembly is embedded in the script, compressed (gzip, which the browser's own
# DecompressionStream undoes) and in base64, and the scripts are classic ones, so that the
# page also works opened straight from its folder (file://), where the browser loads
# neither modules nor a separate .wasm file. No eval: the page's content security policy
# allows compiling WebAssembly and nothing else.
#
# The web preset compiles with bulk memory (-mbulk-memory), which every current browser
# runs: the core's copies of a run's bytes are then the browser's own memory.copy, not a
# loop of words in the core's code. WebAssembly's vectors (-msimd128) measured no faster.
add_executable(sgrenum_page src/page/binding.cc)
target_link_libraries(sgrenum_page PRIVATE sgrenum_page_core)
set_target_properties(sgrenum_page PROPERTIES OUTPUT_NAME sgrenum_core SUFFIX .js)
target_link_options(sgrenum_page PRIVATE
  -sEXPORTED_FUNCTIONS=_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
  -sMODULARIZE
  -sEXPORT_NAME=createSgrenumCore
  -sENVIRONMENT=worker
  -sFILESYSTEM=0
  -sDYNAMIC_EXECUTION=0
  -sALLOW_MEMORY_GROWTH
  -sMAXIMUM_MEMORY=4GB)

set(SGRENUM_PAGE_FILES web/index.html web/style.css web/icon.svg web/state.js web/core_calls.js
    web/page.js web/midi.js)
set(SGRENUM_PAGE_CORE ${CMAKE_CURRENT_BINARY_DIR}/sgrenum.js)
# With it, the same page as one file, sgrenum.html, that a musician keeps and opens from
# anywhere (one command for both: two targets may not make one file).
set(SGRENUM_SINGLE_PAGE ${CMAKE_CURRENT_BINARY_DIR}/sgrenum.html)
add_custom_command(OUTPUT ${SGRENUM_PAGE_CORE} ${SGRENUM_SINGLE_PAGE}
  COMMAND ${CMAKE_COMMAND} -DCORE=$<TARGET_FILE:sgrenum_page>
          -DWASM=$<TARGET_FILE_DIR:sgrenum_page>/sgrenum_core.wasm
          -DGLUE=${CMAKE_CURRENT_SOURCE_DIR}/web/core_worker.js
          -DSTART=${CMAKE_CURRENT_SOURCE_DIR}/web/core_start.js -DOUTPUT=${SGRENUM_PAGE_CORE}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/wrap_worker.cmake
  COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/web/index.html
          -DWEB=${CMAKE_CURRENT_SOURCE_DIR}/web -DCORE=${SGRENUM_PAGE_CORE}
          -DOUTPUT=${SGRENUM_SINGLE_PAGE} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/single_page.cmake
  DEPENDS sgrenum_page web/core_worker.js web/core_start.js cmake/wrap_worker.cmake
          cmake/single_page.cmake
          ${SGRENUM_PAGE_FILES}
  VERBATIM)
add_custom_target(sgrenum_page_worker ALL DEPENDS ${SGRENUM_PAGE_CORE} ${SGRENUM_SINGLE_PAGE})

install(FILES ${SGRENUM_PAGE_CORE} DESTINATION .)
install(FILES ${SGRENUM_PAGE_FILES} DESTINATION .)

# make package: sgrenum-web-VERSION.zip, one folder to unpack and open index.html in. The
# Makefile puts sgrenum.html beside the folder's files in build/web and beside the zip:
# each is a download of its own, neither holds the other.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sgrenum-web)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME sgrenum-web-${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
