// Centring and icon sizing over the file's bounding box.
#include "ptool/ptcentre.h"

#include <cmath>

#include "ptool/ptbbox.h"
#include "ptool/ptscale.h"
#include "ptool/ptxlate.h"
#include "util/pgeneral.h"

namespace {

struct Box {
  float maximum[3];
  float minimum[3];
  float size[3];
};

// The offset that puts the box's centre on the origin; false for the empty
// box (no points: the minimum above the maximum) or one that is not finite,
// which no offset centres.
bool centringOffset(const Box& box, float offset[3]) {
  for (int k = 0; k < 3; ++k) {
    if (!(box.size[k] >= 0.0f)) return false;
    offset[k] = static_cast<float>(0.0 - box.minimum[k] - box.size[k] / 2.0);
    if (!std::isfinite(offset[k])) return false;
  }
  return true;
}

// x when it exceeds both y and z, else y when it exceeds z, else z.
float largestExtent(const float size[3]) {
  if (size[0] > size[1] && size[0] > size[2]) return size[0];
  if (size[1] > size[2]) return size[1];
  return size[2];
}

}  // namespace

int qptCentreFile(qpfFile* file) {
  Box box;
  const int result = qptGetBBoxFile(file, box.maximum, box.minimum, box.size);
  if (result != 0) return result;
  float offset[3];
  if (!centringOffset(box, offset)) return 0;
  return qptTranslateFile(file, offset) != 0 ? -1 : 0;
}

int qptIconFile(qpfFile* file, float size) {
  if (size < 0.0f) size = 1.0f;
  // note: the extent is tested on the first query, so a file that cannot be
  // sized is refused before centring moves it.
  Box box;
  if (qptGetBBoxFile(file, box.maximum, box.minimum, box.size) != 0) return -1;
  float offset[3];
  const float before = largestExtent(box.size);
  if (!centringOffset(box, offset) || !(before > 0.0f) || !std::isfinite(before))
    return qpgFail(kErrBadArgument, "File has no extent to size as an icon\n");
  if (qptTranslateFile(file, offset) != 0) return -1;
  if (qptGetBBoxFile(file, box.maximum, box.minimum, box.size) != 0) return -1;
  const float largest = largestExtent(box.size);
  const float factor = largest > 0.0f ? static_cast<float>(static_cast<double>(size) / largest) : 0.0f;
  if (!(largest > 0.0f) || !std::isfinite(factor))
    return qpgFail(kErrBadArgument, "File has no extent to size as an icon\n");
  const float scale[3] = {factor, factor, factor};
  return qptScaleFile(file, scale);
}
