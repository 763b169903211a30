// Tool registry lookups: rows and descriptors by name over the tools this
// build contains (tools/toolset.cpp).
#include "tools/toolreg.h"

#include <cstring>

namespace {
// Looks tools up by name or row with linear searches over two tables: one fixes the row numbers,
// the other is a null-terminated list of descriptors. A list set for tests replaces the built-in
// one in every descriptor search, but leaves the rows as they are.
const QtlToolDescriptor* const* testTools = nullptr;
}  // namespace

const QtlToolDescriptor* const* qtlJoinedTools() { return testTools != nullptr ? testTools : kQtlJoinedTools; }

// Passing null brings the built-in list back.
void qtlSetToolsForTests(const QtlToolDescriptor* const* tools) { testTools = tools; }

bool qtlStatisticsOnlyRun() {
  for (const QtlToolDescriptor* const* d = qtlJoinedTools(); *d != nullptr; ++d) {
    // The callback is optional, and a descriptor without one is passed over.
    if ((*d)->statisticsOnly != nullptr && (*d)->statisticsOnly()) return true;
  }
  return false;
}

int qtlToolRow(const char* hqmName) {
  if (hqmName == nullptr) return -1;
  for (int row = 0; row < kQtlToolRows; ++row) {
    if (std::strcmp(kQtlTableOrder[row], hqmName) == 0) return row;
  }
  return -1;
}

const QtlToolDescriptor* qtlFindDescriptor(const char* hqmName) {
  if (hqmName == nullptr) return nullptr;
  for (const QtlToolDescriptor* const* d = qtlJoinedTools(); *d != nullptr; ++d) {
    if (std::strcmp((*d)->name, hqmName) == 0) return *d;
  }
  return nullptr;
}

const QtlToolDescriptor* qtlToolAtRow(int row) {
  if (row < 0 || row >= kQtlToolRows) return nullptr;
  // A valid row still gives null when the current list has no descriptor of that name.
  return qtlFindDescriptor(kQtlTableOrder[row]);
}
