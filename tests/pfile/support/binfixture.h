// Helpers of the binary file tests: hand-made block files built from field
// lists, and reading and writing file records through memory buffers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "pfile/pfmodel.h"

namespace kqtbin {

using Bytes = std::vector<uint8_t>;

// Concatenation of byte runs.
Bytes cat(std::initializer_list<Bytes> parts);
// Little-endian values and strings (with their NUL).
Bytes u8(std::initializer_list<unsigned> values);
Bytes u16(unsigned value);
Bytes i32(int32_t value);
Bytes f32(std::initializer_list<float> values);
Bytes f64(std::initializer_list<double> values);
Bytes str(const std::string& text);
// A block: tag word and the smallest length form, then the body.
Bytes blk(unsigned tag, const Bytes& body);
// A block whose header uses the given length field value and form (0, 1, 2),
// whatever the body: for damaged fixtures.
Bytes rawBlk(unsigned tagWord, int64_t length, int form, const Bytes& body);
// The magic followed by the blocks.
Bytes kwl(const Bytes& blocks);
// A HEADER block of the given version and content format (0 geometry).
Bytes headerBlk(unsigned major = 2, unsigned minor = 7, unsigned format = 0);
// The END block.
Bytes endBlk();
// A geometry file of one object with one direct patch holding `geometry`.
Bytes onePatchFile(const Bytes& geometry, unsigned minor = 7);

// Reads bytes through a memory handle (a fresh exact-size copy, so the
// sanitizers see any over-read) with the binary reader alone; *result gets
// its result. The record is closed; free it.
qpfFilePtr readBody(const Bytes& bytes, int* result);
// The same through qpfGetFileBody (reader and content check).
qpfFilePtr readChecked(const Bytes& bytes, int* result);
// Writes a record with KWLfileWrite into memory in the given precision.
Bytes writeBody(qpfFile* content, int precision = 0, int* result = nullptr);

// The bytes of a file with the date and time bytes of its header zeroed
// (they are stamped when a record is made).
Bytes withoutStamp(Bytes bytes);

// A log's text without the monitor's lines.
std::string withoutMonitorLines(const std::string& text);

}  // namespace kqtbin

namespace kqtbin {

// A geometry file using every block of the format: header values, a bound
// tree with a pmesh, an object with two levels of detail and patches of
// every geometry kind (vertices with normals and texture co-ordinates), and
// an object in the direct form. The caller frees it.
qpfFile* richGeometry();
// A material file with a texture, a ramp and a material using every block.
qpfFile* richMaterials();
// A file with one object, one implicit LOD and one patch; gives the patch.
qpfPatch* simplePatch(qpfFile* file);

}  // namespace kqtbin
