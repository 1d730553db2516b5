# The page: the core compiled to WebAssembly inside sgrenum.js, and the page's own files.
# `cmake --install` lays them side by side; the Makefile's `web` puts them in build/web.
#
# The WebAssembly is embedded in the script and the scripts are classic ones, so that the
# page also works opened straight from its folder (file://), where the browser loads
# neither modules nor a separate .wasm file. No eval: the page's content security policy
# allows compiling WebAssembly and nothing else.
add_executable(sgrenum_page src/page/binding.cc)
target_link_libraries(sgrenum_page PRIVATE sgrenum_page_core)
set_target_properties(sgrenum_page PROPERTIES OUTPUT_NAME sgrenum SUFFIX .js)
target_link_options(sgrenum_page PRIVATE
  --bind
  -sSINGLE_FILE
  -sMODULARIZE
  -sEXPORT_NAME=createSgrenumCore
  -sENVIRONMENT=web
  -sFILESYSTEM=0
  -sDYNAMIC_EXECUTION=0
  -sALLOW_MEMORY_GROWTH
  -sMAXIMUM_MEMORY=4GB)

set(SGRENUM_PAGE_FILES web/index.html web/style.css web/icon.svg web/state.js web/midi_logic.js
    web/page.js web/midi.js)
install(FILES $<TARGET_FILE:sgrenum_page> DESTINATION .)
install(FILES ${SGRENUM_PAGE_FILES} DESTINATION .)

# make package: sgrenum-web-VERSION.zip, one folder to unpack and open index.html in.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sgrenum-web)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME sgrenum-web-${PROJECT_VERSION})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
