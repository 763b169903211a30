// Names and counted byte blocks: duplication, comparison and release on the
// C heap. Blocks may hold any bytes, zeros included.
#include "pfile/pfstring.h"

#include <cstdlib>
#include <cstring>

#include "util/pgeneral.h"

// Copies, compares and releases NUL-ended names and counted blocks, all on the C heap so that
// free() serves both what a caller malloc'ed and what a duplicate made. Names take their extent
// from the terminator, blocks from their length field. A duplicate shares nothing with its
// original, so either may be released first.
char* qpfDupName(const char* name) {
  if (name == nullptr) return nullptr;
  size_t length = std::strlen(name);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, name, length + 1);
  return copy;
}

char* qpfDupFileName(const char* name) { return qpfDupName(name); }

void qpfFreeName(char* name) { std::free(name); }

// One null side gives 1 whichever side it is, so the sign orders two texts but never a text
// against none.
int qpfCmpName(const char* a, const char* b) {
  if (a == b) return 0;
  if (a == nullptr || b == nullptr) return 1;
  return std::strcmp(a, b);
}

qpfString* qpfCreateString() {
  return static_cast<qpfString*>(qpgCalloc(1, sizeof(qpfString), "qpfCreateString"));
}

int qpfSetString(qpfString* block, int32_t length, uint8_t* data) {
  if (block == nullptr) return qpgNullPointer("qpfSetString");
  // note: the block owns its data, so a replaced block of bytes is released
  // here rather than leaked; handing the same data back keeps it.
  if (block->data != nullptr && block->data != data) std::free(block->data);
  if (length <= 0) {
    if (data != block->data) std::free(data);
    block->length = 0;
    block->data = nullptr;
    return 0;
  }
  block->length = length;
  block->data = data;
  return 0;
}

qpfString* qpfDupString(const qpfString* block) {
  if (block == nullptr) return nullptr;
  // Zeroed, so a source with length 0 or no data gives a valid empty copy without a second
  // allocation.
  auto* copy = static_cast<qpfString*>(std::calloc(1, sizeof(qpfString)));
  if (copy == nullptr) return nullptr;
  if (block->length > 0 && block->data != nullptr) {
    copy->data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(block->length)));
    if (copy->data == nullptr) {
      // The half-built copy goes too, so the caller gets either a full duplicate or nullptr.
      std::free(copy);
      return nullptr;
    }
    std::memcpy(copy->data, block->data, static_cast<size_t>(block->length));
    copy->length = block->length;
  }
  return copy;
}

void qpfFreeString(qpfString* block) {
  if (block == nullptr) return;
  std::free(block->data);
  std::free(block);
}

int qpfCmpString(const qpfString* a, const qpfString* b) {
  if (a == b) return 0;
  if (a == nullptr || b == nullptr) return 1;
  // Lengths must agree before the bytes are read, so that memcmp stays within both blocks.
  if (a->length != b->length) return 1;
  if (a->length <= 0) return 0;
  return std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) != 0 ? 1 : 0;
}

int32_t qpfGetStringLength(const qpfString* block) { return block == nullptr ? 0 : block->length; }

uint8_t* qpfGetStringData(const qpfString* block) { return block == nullptr ? nullptr : block->data; }
