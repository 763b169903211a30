// The console prompt reader fed from text.
#include "util/support/utilfixture.h"

#include "util/platform.h"

namespace kqttest {

ConsoleInput::ConsoleInput(const std::string& text) : file_(std::tmpfile()) {
  std::fwrite(text.data(), 1, text.size(), file_);
  std::rewind(file_);
  qsysSetConsoleInput(file_);
}

ConsoleInput::~ConsoleInput() {
  qsysSetConsoleInput(nullptr);
  std::fclose(file_);
}

}  // namespace kqttest
