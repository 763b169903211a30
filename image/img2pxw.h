// img2pxw: the older picture-to-texture converter. It turns pictures into
// square pxw textures of 64, 128 or 256 texels (or BMP, SGI, TGA or nqr files
// of that size), resized and box-filtered as img2nqr does, with its own
// option iterator (pxwopt.h), name templates (pxwname.h) and a backup of the
// old output beside it. Every message goes to standard error.
//
// Order of calls: img2pxwMain does the whole run and gives the exit status:
// 0 when every file was converted, 1 for a usage error, help or a bad
// option, 2 when a file could not be read or its output not written.
#pragma once

#include <string>

struct Img2pxwSettings {
  std::string outputName;      // -o
  std::string outputPath;      // -p
  int format = 3;              // -Ob 1, -Os 2, -Ot 4, -Ov 6; pxw 3
  int size = -1;               // -s: 64, 128 or 256
  int opacity = -1;            // -t: 0..255, negative when not given
  bool backups = true;         // -b turns them off
  bool filterGiven = false;    // -f
  float coefficients[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  bool intensityGiven = false;  // -i
  float intensity = 1.0f;
  bool passesGiven = false;     // -n
  int passes = 0;
  bool verbose = false;         // -v
};

[[nodiscard]] int img2pxwMain(int argc, const char* const* argv);

// The output name of one input (none after a message).
[[nodiscard]] bool img2pxwOutputName(const Img2pxwSettings& settings, const std::string& input, std::string* name);
