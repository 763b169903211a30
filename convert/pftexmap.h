// Texture-map list (sqo file): for geometry files named by base name, the
// front and back texture that the patches of a version-1 file show once it
// becomes version 2; and the operation that gives a patch's two materials
// their textures from that list or from the default texture name.
//
// Order of calls: qpfReadTextureMapFile once (the converter does this while
// parsing its options), qpfSetTextureMaps on each input record, the
// version-1 readers call qpfApplyTextureMap, qpfFreeTextureMaps at the end.
//
// Ownership: the list is the caller's; every node owns its five texts (C
// heap). A file record only borrows the list.
//
// Limits: the sqo file is scanned as bytes, not tokenised; quoted names have
// no escapes and no length limit; an end of file inside a quoted name drops
// that entry and ends the scan.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

struct qpfFile;
struct qpfMaterial;

struct qpfTextureMap {
  char* geometryName;  // base name of the GEOMETRY string: the key
  char* frontName;     // base name of the F_TEXTURE string, or none
  char* frontMap;      // the F_TEXTURE string as written, or none
  char* backName;      // base name of the B_TEXTURE string, or none
  char* backMap;       // the B_TEXTURE string as written, or none
  qpfTextureMap* next;
};

// Reads the whole sqo file `name`; the first node, or none (also, without a
// message, when the file cannot be opened).
[[nodiscard]] qpfTextureMap* qpfReadTextureMapFile(const char* name);
// The same over bytes in memory (tests and the fuzz target).
[[nodiscard]] qpfTextureMap* qpfReadTextureMapText(std::string_view text);
// Frees every node with its texts; none is accepted.
void qpfFreeTextureMaps(qpfTextureMap* first);
// Prints every entry to the log stream with "Texture map file [%s] with %s
// front (map %s), %s back (map %s)\n" ("NO" and an empty map for none).
void qpfPrintTextureMaps(const qpfTextureMap* first);
// The base name of a path: after the last ':', '/' or '\', up to the last '.'.
[[nodiscard]] std::string_view qpfTextureBaseName(std::string_view path);

// Gives the two materials their textures for `file`: the first entry whose
// geometry name equals the base name of the file's name, else the default
// texture name (named by its base name, mapped by its text); the textures
// are added to the file (an existing one of that name stays). The back
// material takes the front's texture when the entry names no back texture.
void qpfApplyTextureMap(qpfFile* file, qpfMaterial* front, qpfMaterial* back, const char* defaultTexture);
