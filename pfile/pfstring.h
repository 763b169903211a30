// Names and counted byte blocks of the model.
//
// Names (of files, surfaces, materials, levels of detail ...) are NUL-ended
// texts on the C heap, owned by the record that holds them: make them with
// qpfDupName (or malloc) and release them with qpfFreeName. None (nullptr) is
// a valid name and compares equal only to none.
//
// A qpfString is a counted block of any bytes, zeros included, used for the
// SPECIAL and COMMENT data. Its data is on the C heap and owned by the block;
// qpfSetString takes a caller's malloc'ed data over.
//
// Limits: lengths are signed 32-bit; a block of length 0 holds no data.
#pragma once

#include <cstdint>

struct qpfString {
  int32_t length;  // number of data bytes; 0 for an empty block
  uint8_t* data;   // owned bytes, nullptr when length is 0
};

// A new heap copy of `name`; nullptr for nullptr (or when memory runs out).
char* qpfDupName(const char* name);
// The same operation, used for file-record names and answers typed at prompts.
char* qpfDupFileName(const char* name);
// Releases a name; nullptr is ignored.
void qpfFreeName(char* name);
// 0 for the same pointer or equal texts; 1 when only one is nullptr; else the
// byte-wise comparison result (as strcmp).
int qpfCmpName(const char* a, const char* b);

// A new empty block (length 0, no data); allocation failure ends the program.
qpfString* qpfCreateString();
// Takes `data` (malloc'ed, `length` bytes) over; with length 0 no data is kept
// and `data` is released. A previous different data block is released.
// A null block is reported ("qpfSetString") and gives -1; else 0.
int qpfSetString(qpfString* block, int32_t length, uint8_t* data);
// A new block with its own copy of the data; nullptr for nullptr.
qpfString* qpfDupString(const qpfString* block);
// Releases the data and the block; nullptr is ignored.
void qpfFreeString(qpfString* block);
// 0 when both are nullptr or both hold the same bytes; non-zero otherwise
// (1 when only one is nullptr).
int qpfCmpString(const qpfString* a, const qpfString* b);
// The length, 0 for nullptr.
int32_t qpfGetStringLength(const qpfString* block);
// The data, nullptr for nullptr.
uint8_t* qpfGetStringData(const qpfString* block);
