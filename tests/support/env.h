// An environment variable set or unset for one scope: the constructor
// applies the change, the destructor puts back the value that stood before
// (or unsets it again). Not for use from several threads at once.
#pragma once

#include <optional>
#include <string>

namespace kqttest {

class ScopedEnv {
 public:
  // Sets name to value, or unsets it when value is none.
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace kqttest
