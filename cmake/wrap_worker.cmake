# Makes the page's sgrenum.js: the core as Emscripten built it (CORE) and the code that
# answers the page's calls (GLUE), both inside one function, sgrenumCoreWorker. The page
# starts a worker from that function's own text, so it needs no other file and no fetch:
# the page also works opened from its folder, where a worker cannot load a file.
#
#   cmake -DCORE=... -DGLUE=... -DOUTPUT=... -P wrap_worker.cmake
file(READ "${CORE}" core)
file(READ "${GLUE}" glue)
file(WRITE "${OUTPUT}"
  "// The page's core, run in a worker of its own: see core_worker.js.\n"
  "function sgrenumCoreWorker() {\n${core}\n${glue}}\n")
