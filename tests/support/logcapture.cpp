// Log capture through a temporary file.
#include "support/logcapture.h"

namespace kqttest {

LogCapture::LogCapture(LogStart start, const std::string& programName)
    : start_(start), saved_(qpgLogState), file_(std::tmpfile()) {
  if (start == LogStart::fresh) {
    qpgResetLogState();
    qpgLogState.programName = programName;
  }
  qpgLogState.pendingLine = 0;
  qpgLogState.logStream = file_;
}

LogCapture::~LogCapture() {
  // note: a fresh capture also drops an exit hook the test installed, as the
  // load-time record has none.
  const int32_t lastError = qpgLogState.lastError;
  if (start_ == LogStart::fresh) qpgResetLogState();
  qpgLogState = saved_;
  qpgSetLastError(lastError);
  if (file_ != nullptr) std::fclose(file_);
}

std::string LogCapture::text() const {
  if (file_ == nullptr) return "";
  std::fflush(file_);
  const long end = std::ftell(file_);
  std::string bytes(static_cast<size_t>(end < 0 ? 0 : end), '\0');
  std::rewind(file_);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file_);
  bytes.resize(got);
  std::fseek(file_, 0, SEEK_END);
  return bytes;
}

}  // namespace kqttest
