// img2pxw's option iterator.
#include "image/pxwopt.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Kept between calls, so only one argument list can be walked at a time.
struct State {
  int index = 1;       // the next argument
  std::string group;   // flags still to parse from a flag group (-Ih)
  std::string value;   // the joined value given back (owned here)
} state;

std::string programOf(const char* const* argv) {
  std::string name = argv != nullptr && argv[0] != nullptr ? argv[0] : "img2pxw";
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The format must take two strings, program then option. The result is pxwGetParam's own code for
// a missing value.
int missing(const char* program, const char* format, const char* option) {
  std::fprintf(stderr, format, program, option);
  return -1;
}

}  // namespace

void pxwResetParams() { state = State(); }

int pxwGetParam(int argc, const char* const* argv, const PxwOption* table, qgpArgList* files, const char** first,
                const char** second) {
  *first = *second = nullptr;
  const std::string program = programOf(argv);
  std::string text;
  // The rest of a flag group comes before the next argument and is matched as if it had its own
  // dash.
  if (!state.group.empty()) {
    text = state.group;
    state.group.clear();
  } else {
    for (;;) {
      // Files are gathered while looking for the next option, so the list is complete only once 0
      // is given back.
      if (state.index >= argc || argv[state.index] == nullptr) return 0;
      const char* arg = argv[state.index++];
      if (arg[0] != '-') {
        (void)qgpAddFile(arg, files);
        continue;
      }
      text = arg + 1;
      break;
    }
  }
  const PxwOption* entry = nullptr;
  size_t length = 0;
  for (const PxwOption* o = table; o->kind != 0; ++o) {
    // A name may fill all 15 bytes without a NUL, hence the bounded length.
    length = strnlen(o->name, sizeof o->name);
    if (length > 0 && text.compare(0, length, o->name, length) == 0) {
      entry = o;
      break;
    }
  }
  if (entry == nullptr) {
    std::fprintf(stderr, "%s : Error - unrecognised parameter %s\n", program.c_str(), text.c_str());
    return -2;
  }
  const std::string option(entry->name, length);
  // Joined values point into this string, so a caller must copy one it needs after the next call.
  // Values taken from the next argument point into argv instead.
  state.value = text.substr(length);
  const bool joined = !state.value.empty();
  const bool hasNext = state.index < argc && argv[state.index] != nullptr;
  // Moving the index keeps a taken value from being read again as an option or file name.
  auto takeNext = [&]() { return argv[state.index++]; };
  switch (entry->kind) {
    case kOptFlag:
      // For "-Ih" with flag I, this call gives I's code and leaves "h" for the next one.
      if (joined) state.group = state.value;
      break;
    case kOptJoinedOrNext:
      // Joined text wins, and the next argument then stays for the following call.
      if (joined)
        *first = state.value.c_str();
      else if (hasNext)
        *first = takeNext();
      else
        return missing(program.c_str(), "%s : Error - String expected joining or after option %s\n", option.c_str());
      break;
    case kOptJoined:
      if (!joined) return missing(program.c_str(), "%s : Error - String expected joining option %s\n", option.c_str());
      *first = state.value.c_str();
      break;
    case kOptNext:
      if (joined || !hasNext)
        return missing(program.c_str(), "%s : Error - String expected after option %s\n", option.c_str());
      *first = takeNext();
      break;
    case kOptJoinedAndNext:
      if (!joined || !hasNext)
        return missing(program.c_str(), "%s : Error - String expected joining and after option %s\n", option.c_str());
      *first = state.value.c_str();
      *second = takeNext();
      break;
    case kOptJoinedOrNextOpt:
      // The optional kinds leave the pointers null when no value is found, without an error. A
      // next argument is taken even when it begins with a dash.
      if (joined)
        *first = state.value.c_str();
      else if (hasNext)
        *first = takeNext();
      break;
    case kOptJoinedOpt:
      if (joined) *first = state.value.c_str();
      break;
    case kOptNextOpt:
      if (hasNext) *first = takeNext();
      break;
    case kOptJoinedNextOpt:
      if (joined) *first = state.value.c_str();
      if (hasNext) *second = takeNext();
      break;
    default:
      std::fprintf(stderr, "%s : option %s is an invalid type %d\n", program.c_str(), option.c_str(),
                   static_cast<int>(entry->kind));
      return -3;
  }
  return entry->code;
}
