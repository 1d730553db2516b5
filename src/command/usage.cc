#include "command/usage.h"

#include <string>

#include "command/build_info.h"

namespace {

// Where the owner reads more: the zip for Windows holds the README beside the binary's
// folder; elsewhere the binary is installed with its man page, or runs from the sources.
#ifdef _WIN32
constexpr std::string_view kReadMoreLine = "\tSee README.md, in the zip sgrenum came in\n";
#else
constexpr std::string_view kReadMoreLine =
    "\tSee man sgrenum, or README.md where it runs from the sources\n";
#endif

}  // namespace

void printVersion(platform::OutputStream& out, std::string_view programName) {
  out.write(platform::shown(out, programName) + ": Version " + kVersionText + " (" + kBuildStamp +
            ")\n");
  out.write("\tsgrenum, by the sgrenum developers\n");
  out.write(kReadMoreLine);
}

void printUsage(platform::Console console, std::string_view programName,
                const flag::FlagSet& flags) {
  printVersion(console.out, programName);
  console.out.write("\n");
  const std::string shownName = platform::shown(console.err, programName);
  // The usage lines as one text: most command lines that go wrong end here.
  constexpr std::string_view kSendForm =
      " [-q] [-s] -send input.syx -port NAME [-backup FILE] [-all] [-pause MS] [-cable] "
      "[-no-read-back]\n";
  constexpr std::string_view kForms[] = {
      " [-q] [-s] -f N -t N -o output.syx input.syx\n",
      " -l [-q] [-s] [-f N] [-lib DIR] input.syx\n",
      " [-q] [-s] -map FROM=TO,... -o output.syx input.syx\n",
      " [-q] [-s] -lib-was DIR -lib DIR -o output.syx input.syx\n",
      " [-q] -ports [-midi alsa|jack]\n",
      " [-q] [-s] -fetch BANK,... -port NAME -o output.syx [-cable]\n",
      " [-q] [-s] -receive -port NAME -o output.syx\n",
      kSendForm,
  };
  std::string lines;
  lines.reserve(1024);
  for (const std::string_view form : kForms) {
    lines.append(lines.empty() ? "Usage: " : "   or: ").append(shownName).append(form);
  }
  console.err.write(lines);
  flags.printDefaults();
}
