// Silences the error, warning and monitor reports that hostile input
// provokes by design, so a fuzz run prints only what goes wrong.
#pragma once

#include "util/pgeneral.h"

inline void fuzzQuietLog() {
  qpgLogState.errorLevel = -1;
  qpgLogState.warningLevel = -1;
  qpgLogState.monitorMask = 0;
}
