// Helpers of the version-1 tests: kwl records built byte by byte, files
// read from bytes with a default texture, and files written in a version-1
// form to memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

struct qpfFile;

namespace v1fix {

// Little-endian record bytes of the version-1 binary form.
class Kwl {
 public:
  Kwl();  // starts with the banner
  Kwl& i32(std::int32_t value);
  Kwl& f32(float value);
  Kwl& reals(std::initializer_list<float> values);
  // A patch record: front colour, strength, power, back colour, strength,
  // power, the three words and the floats-per-vertex field.
  Kwl& patch(std::initializer_list<float> front, std::initializer_list<float> back, std::int32_t cooked,
             std::int32_t normals, std::int32_t texture, std::int32_t floatsPerVertex);
  // A strip header (type, count, floats per vertex); the vertices follow
  // through reals().
  Kwl& strip(std::int32_t type, std::int32_t count, std::int32_t floatsPerVertex);
  Kwl& end();
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads bytes in any encoding as file `name` with the default texture;
// *result gets the body's result (content check included).
qpfFile* read(const std::string& bytes, int* result, const char* name = "m", const char* defaultTexture = nullptr);
// The file written as version-1 text (type 2) or binary (type 3); *result
// gets the writer's result.
std::string write(qpfFile* file, std::int32_t type, int* result = nullptr, qpfFile* library = nullptr);

}  // namespace v1fix
