#include "platform/log.h"

#include "platform/console.h"

namespace platform {
namespace {

OutputStream* logSink = nullptr;

std::string withLineBreak(std::string_view message) {
  std::string line(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return line;
}

}  // namespace

void logPrint(std::string_view message) {
  OutputStream& sink = logSink != nullptr ? *logSink : standardError();
  sink.write(withLineBreak(message));
}

OutputStream* setLogOutput(OutputStream* sink) {
  OutputStream* previous = logSink;
  logSink = sink;
  return previous;
}

}  // namespace platform
