/*
 * Builds version-1 binary records in a string and passes files between memory and the library's
 * reader and writer. Each Kwl method appends and returns the object, so records are written as
 * chains of calls, and all numbers pass through i32, which alone fixes the byte order.
 */
#include "tests/convert/support/v1fix.h"

#include <cstring>
#include <vector>

#include "convert/pfalfile.h"
#include "pfile/pfmodel.h"
#include "util/flfile.h"

namespace v1fix {

Kwl::Kwl() { bytes_.assign(kqpfV1Banner, sizeof kqpfV1Banner); }

Kwl& Kwl::i32(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  // Lowest byte first: 34 becomes 22 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
  return *this;
}

// The bit pattern is copied, not the value converted: 1.0f is stored as 00 00 80 3f.
Kwl& Kwl::f32(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  return i32(static_cast<std::int32_t>(bits));
}

Kwl& Kwl::reals(std::initializer_list<float> values) {
  for (float v : values) f32(v);
  return *this;
}

// The list lengths aren't checked; a missing real shifts every field after it.
Kwl& Kwl::patch(std::initializer_list<float> front, std::initializer_list<float> back, std::int32_t cooked,
                std::int32_t normals, std::int32_t texture, std::int32_t floatsPerVertex) {
  i32(34);
  reals(front);
  reals(back);
  return i32(cooked).i32(normals).i32(texture).i32(floatsPerVertex);
}

Kwl& Kwl::strip(std::int32_t type, std::int32_t count, std::int32_t floatsPerVertex) {
  return i32(35).i32(type).i32(count).i32(floatsPerVertex);
}

Kwl& Kwl::end() { return i32(37); }

qpfFile* read(const std::string& bytes, int* result, const char* name, const char* defaultTexture) {
  qflFile* in = qflOpenMemory(bytes.data(), bytes.size(), name);
  qpfFile* f = qpfOpenAnyHandle(in, name, 0, 0);
  int r = f == nullptr ? -1 : qpfGetFileBody(f, defaultTexture);
  if (f != nullptr) (void)qpfCloseFile(f);
  if (result != nullptr) *result = r;
  return f;
}

std::string write(qpfFile* file, std::int32_t type, int* result, qpfFile* library) {
  std::vector<std::uint8_t> bytes;
  qflFile* sink = qflOpenMemoryWrite(&bytes, "out");
  std::int32_t saved = file->type;
  file->type = type;
  int r = qpfWriteAnyHandle(sink, "out", file, library);
  file->type = saved;
  // The bytes are returned even after a failure, so only *result tells.
  if (result != nullptr) *result = r;
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace v1fix
