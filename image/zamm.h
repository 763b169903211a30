// zamm: packs single-channel textures into bit fields of one array of 32-bit
// texels and writes it as a raw file, most significant byte of each texel
// first (the texel layout of a wqk bundle). Two builds, chosen by the edition
// record (kqt::qEdition().zamm):
//   - mode-driven: "/m:<digit> input" pairs and one output name; inputs are
//     raw square textures;
//   - targa: "/m<char> input" pairs and one output name; inputs are 24-bit
//     TGA pictures.
// Messages go to `out`. The output is written only when texels were packed,
// through a temporary name and a rename, so a failed run leaves an old
// output as it was.
//
// Exit status: 0 when every input was packed and the output written; the
// build's error status (255 mode-driven, 154 targa: the original -1 and 666
// as a process sees them) after an argument error, an input that could not
// be read or a failed write. The targa build's bilinear mode ends with 0.
#pragma once

#include <cstdio>

inline constexpr int kZammModeDrivenError = 255;  // -1
inline constexpr int kZammTargaError = 154;       // 666 & 0xff

// Runs the build of the edition in force over argv[1..argc-1]; gives the
// exit status. argv[0] names the program in messages (its base name).
[[nodiscard]] int zammRun(int argc, char** argv, std::FILE* out);
