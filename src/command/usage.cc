#include "command/usage.h"

#include <string>

#include "command/build_info.h"

void printVersion(platform::OutputStream& out, std::string_view programName) {
  out.write(platform::shown(out, programName) + ": Version " + kVersionText + " (" + kBuildStamp +
            ")\n");
  out.write("\tsgrenum, by the sgrenum developers\n");
  out.write("\tSee README.md in the sgrenum sources\n");
}

void printUsage(platform::Console console, std::string_view programName,
                const flag::FlagSet& flags) {
  printVersion(console.out, programName);
  console.out.write("\n");
  const std::string shownName = platform::shown(console.err, programName);
  console.err.write("Usage: " + shownName + " [-q] [-s] -f N -t N -o output.syx input.syx\n");
  console.err.write("   or: " + shownName + " -l [-q] [-s] [-f N] [-lib DIR] input.syx\n");
  console.err.write("   or: " + shownName +
                    " [-q] [-s] -map FROM=TO,... -o output.syx input.syx\n");
  console.err.write("   or: " + shownName +
                    " [-q] [-s] -lib-was DIR -lib DIR -o output.syx input.syx\n");
  console.err.write("   or: " + shownName + " [-q] -ports [-midi alsa|jack]\n");
  console.err.write("   or: " + shownName +
                    " [-q] [-s] -fetch BANK,... -port NAME -o output.syx\n");
  console.err.write("   or: " + shownName +
                    " [-q] [-s] -send input.syx -port NAME [-backup FILE] [-all] [-pause MS] "
                    "[-cable] [-no-read-back]\n");
  flags.printDefaults();
}
