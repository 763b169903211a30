// The tools variable's flags, applied to the settings.
#include "tools/tlenviron.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "tools/tlsettings.h"
#include "util/edition.h"
#include "util/pgeneral.h"
#include "util/platform.h"

namespace {

// A decimal number at text, as "%ld" reads it; false when none is there.
bool readNumber(const char* text, long long* value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (end == text) return false;
  *value = errno == ERANGE ? (v < 0 ? INT64_MIN : INT64_MAX) : v;
  return true;
}

}  // namespace

const char* qtlEnvFlag(const char* text, char letter) {
  if (text == nullptr) return nullptr;
  for (const char* p = std::strchr(text, '-'); p != nullptr; p = std::strchr(p + 1, '-')) {
    if (p[1] == letter) return p + 2;
  }
  return nullptr;
}

void qtlReadEnvironment() {
  const char* varName = qtlSettings.envName.c_str();
  std::optional<std::string> env = qsysGetenv(varName);
  if (!env) return;
  const char* value = env->c_str();
  bool show = qtlEnvFlag(value, 'D') != nullptr;
  bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;

  if (qtlEnvFlag(value, 'b') != nullptr) {
    qtlSettings.backup = 0;
    if (show) qpgPrint("%s Env: Disable backup\n", varName);
  }
  if (qtlEnvFlag(value, 'v') != nullptr) {
    qtlSettings.verbose = 1;
    if (show) qpgPrint("%s Env: Enabling Verbose\n", varName);
  }
  long long n = 0;
  if (readNumber(qtlEnvFlag(value, 'H'), &n)) {
    if (n < 1 || n > kQtlMaxHashSize) {
      // note: every mesh allocates this many buckets; a hostile or mistyped
      // size must not end the run there.
      if (qpgWarningsOn()) {
        qpgWarning("%s Env: Hash table size %lld out of range (1-%d), ignored\n", varName, n, kQtlMaxHashSize);
      }
    } else {
      qtlSettings.hashSize = static_cast<std::int32_t>(n);
      if (show) qpgPrint("%s Env: Setting Hash table size to %d\n", varName, qtlSettings.hashSize);
    }
  }
  if (readNumber(qtlEnvFlag(value, 'w'), &n)) {
    qtlSettings.textureWraps = n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(n));
    if (show) qpgPrint("%s Env: Setting wraps to %d\n", varName, qtlSettings.textureWraps);
  }
  const char* o = qtlEnvFlag(value, 'O');
  if (o != nullptr) {
    if (*o == 't' && !kwl) {
      qtlSettings.optimise = 0;
      if (show) qpgPrint("%s Env: Optimising to Tristrips\n", varName);
    } else if (*o == 'p') {
      // The count is read as "%ld" reads it: after blanks, with a sign.
      if (readNumber(o + 1, &n) && n >= 4 && n <= 255) {
        qtlSettings.optimise = static_cast<std::int32_t>(n);
      }
      qtlSettings.optimise |= kwl ? 0x20000 : 0x10000;
      int pcount = qtlSettings.optimise & 0xff;
      if (show) qpgPrint("%s Env: Optimising to Pmesh with pcount %d\n", varName, pcount != 0 ? pcount : 3);
    }
  }
}
