// Running a check in a child process under a limit on address space: the
// limit is what the test process holds now plus `room` bytes. The child
// exits with the value `body` gives (3 when the limit cannot be set). Gives
// the child's exit status (-1 when it did not exit normally), or none with
// the reason in *skip where no such limit can be applied here (no
// /proc/self/statm; a sanitizer build, which reserves terabytes of shadow
// memory at start and does not run under a limit).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kqttest {

std::optional<int> runUnderAddressLimit(size_t room, const std::function<int()>& body, std::string* skip);

}  // namespace kqttest
