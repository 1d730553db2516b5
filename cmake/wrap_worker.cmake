# Makes the page's sgrenum.js: the core as Emscripten built it (CORE, its WebAssembly
# WASM), and the code that answers the page's calls (GLUE), all inside one function,
# sgrenumCoreWorker. The page starts a worker from that function's own text, so it needs
# no other file and no fetch: the page also works opened from its folder, where a worker
# cannot load a file. The WebAssembly goes in as sgrenumCoreWasm, gzip in base64: a third
# of its size, made the same from the same input (no name or time in the gzip header).
# After the function comes the code that starts the worker (START, core_start.js) as soon as
# the script has run: in the same file, the start does not wait for another one to load.
#
#   cmake -DCORE=... -DWASM=... -DGLUE=... -DSTART=... -DOUTPUT=... -P wrap_worker.cmake
file(READ "${CORE}" core)
file(READ "${GLUE}" glue)
file(READ "${START}" start)
execute_process(COMMAND gzip -9nc "${WASM}" OUTPUT_FILE "${OUTPUT}.wasm.gz"
                RESULT_VARIABLE zipped)
execute_process(COMMAND base64 -w0 "${OUTPUT}.wasm.gz" OUTPUT_VARIABLE wasm
                RESULT_VARIABLE encoded)
file(REMOVE "${OUTPUT}.wasm.gz")
if(NOT zipped EQUAL 0 OR NOT encoded EQUAL 0)
  message(FATAL_ERROR "could not compress ${WASM} (gzip and base64)")
endif()
file(WRITE "${OUTPUT}"
  "// The page's core, run in a worker of its own: see core_worker.js.\n"
  "function sgrenumCoreWorker() {\n${core}\nconst sgrenumCoreWasm = '${wasm}';\n${glue}}\n\n${start}")
