// Helpers of the utility tests: the console prompt reader fed from text.
// Scratch directories, scoped environment, log capture and the throwing
// fatal exit come from the common support and are included here.
#pragma once

#include <cstdio>
#include <string>

#include "support/env.h"
#include "support/fatal.h"
#include "support/logcapture.h"
#include "support/scratch.h"

namespace kqttest {

// Feeds text to the console prompt reader for one scope.
class ConsoleInput {
 public:
  explicit ConsoleInput(const std::string& text);
  ~ConsoleInput();
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

 private:
  FILE* file_;
};

}  // namespace kqttest
