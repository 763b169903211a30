// pisave: puts a finished byte image under a name so that the name holds
// either its old content or the whole new one at every moment. The bytes go
// to a free temporary name beside the target, are flushed to the disk, and
// the temporary file is renamed over the target; the folder is flushed last.
// A target that exists and is not a regular file (a named pipe, a device) is
// written in place, as such a target cannot be replaced.
//
// Ownership: the caller keeps the bytes. Limits: no backup is made; the
// temporary file is removed on every failure.
#pragma once

#include <cstddef>
#include <string>

// Writes size bytes to name. True when the new content is in place; false
// with *reason (when not null) holding the system's explanation.
[[nodiscard]] bool imgSaveWhole(const char* name, const void* bytes, std::size_t size, std::string* reason);
