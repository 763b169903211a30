// The fatal exit of the reporting library turned into an exception, so a
// test can check that a call ends the program without ending the test
// program. installFatalThrow sets the hook for the rest of the test (a fresh
// LogCapture or qpgResetLogState takes it away again); a FatalThrowScope
// sets it for one scope and then leaves the default exit.
#pragma once

namespace kqttest {

// Thrown by the hook with the status the program would have ended with.
struct FatalExit {
  int status;
};

void installFatalThrow();

class FatalThrowScope {
 public:
  FatalThrowScope();
  ~FatalThrowScope();
  FatalThrowScope(const FatalThrowScope&) = delete;
  FatalThrowScope& operator=(const FatalThrowScope&) = delete;
};

}  // namespace kqttest
