// Value clamps, reporting and silent. The reporting family names the place
// of the value: the tokenizer's line for text files, the stream position for
// binary ones (whose readers do not call these clamps).
#include "pfile/pfclamp.h"

#include "pfile/pffile.h"
#include "pfile/pfparser.h"
#include "util/flfile.h"
#include "util/pgeneral.h"

namespace {

// Where a clamped value came from: "line" and the tokenizer's line for the
// text encodings, "byte" and the stream position for the binary ones.
void placeOf(const qpfFile* file, const char** word, int* where) {
  const bool text = file->type == kqpfTypeText2 || file->type == kqpfTypeText1;
  *word = text ? "line" : "byte";
  *where = 0;
  if (text && file->parser != nullptr) {
    *where = file->parser->lineNumber;
  } else if (!text && file->stream != nullptr) {
    const int64_t position = qflTell(file->stream);
    *where = position > INT32_MAX ? INT32_MAX : static_cast<int>(position);
  }
}

}  // namespace

float qpfClampReadValue(const qpfFile* file, float value, float maximum, float minimum, const char* label) {
  const bool above = value > maximum;
  const bool below = value < minimum;
  if (!above && !below) return value;
  const float clamped = above ? maximum : minimum;
  if (qpgLogState.warningLevel > 2) {
    const char* name = file != nullptr && file->name != nullptr ? file->name : "";
    const char* word = "byte";
    int where = 0;
    if (file != nullptr) placeOf(file, &word, &where);
    if (above) {
      qpgWarning("File [%s] %s %d: %s value %f greater than max %f.\n", name, word, where, label,
                 static_cast<double>(value), static_cast<double>(maximum));
    } else {
      qpgWarning("File [%s] %s %d: %s value %f less than min %f.\n", name, word, where, label,
                 static_cast<double>(value), static_cast<double>(minimum));
    }
  }
  return clamped;
}

float qpfClampReadColour(const qpfFile* file, float value) {
  return qpfClampReadValue(file, value, 1.0f, 0.0f, "colour");
}

float qpfClampReadAlpha(const qpfFile* file, float value) {
  return qpfClampReadValue(file, value, 1.0f, 0.0f, "Alpha");
}

float qpfClampReadV1Power(const qpfFile* file, float value) {
  if (value == 0.0f) return 1.0f;
  return qpfClampReadValue(file, value, 32.0f, 1.0f, "power");
}

float qpfClampReadPower(const qpfFile* file, float value) {
  return qpfClampReadValue(file, value, 128.0f, 1.0f, "power");
}

float qpfClampReadOpacity(const qpfFile* file, float value) {
  return qpfClampReadValue(file, value, 1.0f, 0.0f, "opacity");
}

float qpfClampValue(float value, float maximum, float minimum) {
  if (value > maximum) return maximum;
  if (value < minimum) return minimum;
  return value;
}

float qpfClampColour(float value) {
  return qpfClampValue(value, 1.0f, 0.0f);
}
float qpfClampAlpha(float value) {
  return qpfClampValue(value, 1.0f, 0.0f);
}
float qpfClampOpacity(float value) {
  return qpfClampValue(value, 1.0f, 0.0f);
}
float qpfClampPower(float value) {
  return qpfClampValue(value, 128.0f, 1.0f);
}

float qpfClampV1Power(float value) {
  const float x = qpfClampValue(value, 32.0f, 1.0f);
  return (x - 1.0f) * 127.0f / 31.0f + 1.0f;
}

int32_t qpfClampDice(int32_t value) {
  return value <= 2 && value >= 0 ? 0 : value;
}
