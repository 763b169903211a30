// The library's log stream captured in memory for one scope. The capture
// saves the whole reporting record (levels, monitor mask, stream, pending
// line, program name) when it starts and puts it back when it ends, so what
// one test sets cannot leak into the next; only the last error code is left
// as the code under test set it, since it is an outcome a test checks after
// the capture. text() gives everything written to the log stream so far; it
// may be called any number of times.
#pragma once

#include <cstdio>
#include <string>

#include "util/pgeneral.h"

namespace kqttest {

// What the reporting record holds while a capture is alive.
enum class LogStart {
  fresh,  // the load-time record (and no exit hook) under the given program name
  kept,   // the record as it stands; only the stream changes and no line is pending
};

class LogCapture {
 public:
  explicit LogCapture(LogStart start = LogStart::fresh, const std::string& programName = "prog");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const;

 private:
  LogStart start_;
  QpgLogState saved_;
  FILE* file_;
};

}  // namespace kqttest
