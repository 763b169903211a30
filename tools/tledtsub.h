// Substitution patterns of the edit tool: texture-map paths, material-library
// references and surface materials rewritten by "/from/to/" patterns. The
// converter builds a library pattern of its own to move every named patch
// material into a material library.
//
// Order of calls: qtlEdtGetPathSubstitute or qtlEdtGetMaterialSubstitute for
// each pattern argument (they split it with qtlEdtGetSubstitue and classify
// it), then qtlEdtSubstitutePath, qtlEdtSubstituteLibrary or
// qtlEdtSubstituteMaterial on each loaded file.
//
// Ownership: a pattern keeps its own copy of the argument text, and the list
// owns its patterns (qtlEdtFreeSubstitutes). Applying a pattern changes only
// the file record.
//
// Limits: malformed patterns are fatal usage errors (the program's option
// parser ends the run, as for every usage error).
#pragma once

#include <cstdint>
#include <string>

struct qpfFile;

// Match kinds: which existing names a pattern selects.
inline constexpr std::int32_t kQtlMatchEmpty = 0;      // names without the part (empty from text)
inline constexpr std::int32_t kQtlMatchNamed = 1;      // names given by the from text
inline constexpr std::int32_t kQtlMatchDefault = 2;    // the default material
inline constexpr std::int32_t kQtlMatchAll = 257;      // everything ("*")
// New kinds (material patterns): 0 none, 1 the to text, 2 default,
// 3 the front material, 256 the back material.
inline constexpr std::int32_t kQtlNewBack = 256;

struct qtlEdtSubstitute {
  std::int32_t matchKind = 0;
  std::int32_t newKind = 0;
  const char* fromText = nullptr;  // inside `text`, or none
  const char* toText = nullptr;    // inside `text`, or none
  qtlEdtSubstitute* next = nullptr;
  std::string text;                // the pattern's own copy, split in place
};

// Splits `pattern` at its separator (its first character; a separator right
// after a backslash does not count) into from and to texts, appends the new
// pattern at the end of *list and gives it. Fatal "Bad substitute pattern
// (bad second '/')\n..." or "(bad third '/')" when a separator is missing.
qtlEdtSubstitute* qtlEdtGetSubstitue(qtlEdtSubstitute** list, const char* pattern);
// A path (pathFlag 1) or library (0) pattern: from "" kind 0, "*" kind 257,
// else kind 1 (a path gets a trailing "/"); a to text of "*" is fatal.
qtlEdtSubstitute* qtlEdtGetPathSubstitute(qtlEdtSubstitute** list, const char* pattern, int pathFlag);
// A material pattern for the sides (bits 1 front, 2 back), with the checks of
// the keywords DEFAULT, F_MATERIAL, B_MATERIAL and "*".
qtlEdtSubstitute* qtlEdtGetMaterialSubstitute(qtlEdtSubstitute** list, const char* pattern, int sides);
// Releases every pattern of the list.
void qtlEdtFreeSubstitutes(qtlEdtSubstitute** list);

// Gives every selected texture map the to text as its directory.
void qtlEdtSubstitutePath(qpfFile* file, const qtlEdtSubstitute* pattern);
// Gives every selected named front and back material of every patch the to
// text as its library part ("to:name", or "name" without a to text).
void qtlEdtSubstituteLibrary(qpfFile* file, const qtlEdtSubstitute* pattern);
// Replaces the matching front (bit 1) and back (bit 2) materials of every
// patch by the pattern's new kind.
void qtlEdtSubstituteMaterial(qpfFile* file, const qtlEdtSubstitute* pattern, int sides);
