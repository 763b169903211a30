// Materials: defaults, copy and comparison, the file's material list with the
// same-name rule, lookup, version-1 naming and library-qualified names.
#include "pfile/pfmater.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pfile/pffile.h"
#include "pfile/pfnameidx.h"
#include "pfile/pfrecpool.h"
#include "util/pgeneral.h"

namespace {

// Handed to the shared adding code together with the next text, by the single and the run form
// alike. It has no placeholder, so it needs no arguments.
constexpr const char* kNullNameText = "NULL material name pointer given to qpfAddMaterial\n";
// Has two placeholders, the material's name first and the file second; a change of wording must
// keep both and their order.
constexpr const char* kSameNameText =
    "2 materials with the same name [%s] but different characturistics in file [%s].\n!!! NEW MATERIAL IGNORED!!!\n";

// Every material record of the process.
static_assert(sizeof(qpfMaterial) == 160 && alignof(qpfMaterial) == 32, "a material is five half lines");
// qpfCreateMaterial takes records from here and the two free calls give them back, so a material
// is never passed to free().
qpfRecordPool materialRecords{{}, sizeof(qpfMaterial), alignof(qpfMaterial)};

// Gives back what a record owns: four names and the special string, which has its own free call.
// The pointers are cleared because a record may live on afterwards, as the target of a copy does.
// It also serves as the callback for copying and for freeing a chain.
void releaseTexts(qpfMaterial* m) {
  qpfFreeName(m->name);
  qpfFreeName(m->textureName);
  qpfFreeName(m->rampName);
  qpfFreeName(m->environmentName);
  qpfFreeString(m->special);
  m->name = m->textureName = m->rampName = m->environmentName = nullptr;
  m->special = nullptr;
}

void set4(float* to, float a, float b, float c, float d) {
  to[0] = a;
  to[1] = b;
  to[2] = c;
  to[3] = d;
}

// Exact comparison of three components; the fourth is left to the caller. A component that is not
// a number makes a colour differ even from its own copy.
bool sameRgb(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// `from` may be null when `m` is, so `m` is tested before anything is read. `out` needs room for
// four floats.
int getColour(const qpfMaterial* m, const float* from, float* out, const char* name) {
  if (m == nullptr || out == nullptr) return qpgNullPointer(name);
  std::memcpy(out, from, 4 * sizeof(float));
  return 0;
}

// value rounded to the nearest 1/scale in double precision, stored as single.
float roundTo(float value, double scale) {
  // Halves go up, also below zero: at scale 10, 0.25 becomes 0.3 and -0.25 becomes -0.2.
  return static_cast<float>(std::floor(static_cast<double>(value) * scale + 0.5) / scale);
}

// One part of a version-1 material name: the integer part of value * scale,
// or the overflow word when it passes `limit`.
// note: values come from files; a product that is not a number or passes
// the limit takes the overflow word, and one below the 32-bit range prints
// as the 32-bit minimum, so no value converts outside the integer's range.
void namePart(std::string* out, char letter, float value, double scale, int32_t limit, const char* overflow) {
  // The product is cut, not rounded, and the single-precision value counts: 0.7f is slightly under
  // 0.7, so at scale 10 it gives 6.
  double product = std::trunc(static_cast<double>(value) * scale);
  // The test is negated because a comparison with a NaN is false, which sends it into this branch
  // as well. The word replaces letter and digits: 1.0 at scale 1000 passes 999 and gives "Rmax".
  if (!(product <= limit)) {
    *out += overflow;
    return;
  }
  double lowest = static_cast<double>(INT32_MIN);
  auto number = static_cast<long>(product < lowest ? lowest : product);
  // The longest part is a letter, a sign and ten digits, 13 bytes with the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%c%ld", letter, number);
  *out += text;
}

}  // namespace

// Specular is the one colour whose fourth value starts at 1; that value is compared by
// qpfCmpMaterial and named by qpfAddV1Material. With these defaults and no texture, the version-1
// name is "RmaxGmaxBmaxS0P1Os".
qpfMaterial* qpfCreateMaterial() {
  auto* m = static_cast<qpfMaterial*>(qpfTakeRecord(&materialRecords, "qpfCreateMaterial"));
  set4(m->ambient, 1, 1, 1, 0);
  set4(m->diffuse, 1, 1, 1, 0);
  set4(m->specular, 0, 0, 0, 1);
  set4(m->emissive, 0, 0, 0, 0);
  set4(m->opacity, 1, 1, 1, 0);
  return m;
}

int qpfCpyMaterial(qpfMaterial* dst, const qpfMaterial* src) {
  if (dst == nullptr || src == nullptr) return qpgNullPointer("qpfCpyMaterial");
  // Source and target would share their names here, and releasing the target's would take the
  // source's too.
  if (dst == src) return 0;
  // The target gets its own duplicates of the names, since each record releases its names when it
  // is freed.
  kqt::pfindex::copyRecord<qpfMaterial>(dst, src, releaseTexts, [](qpfMaterial* to, const qpfMaterial* from) {
    to->name = qpfDupName(from->name);
    to->textureName = qpfDupName(from->textureName);
    to->rampName = qpfDupName(from->rampName);
    to->environmentName = qpfDupName(from->environmentName);
  });
  return 0;
}

// Returns 0 for equal and 1 for different; a null on either side, even on both, counts as
// different. Environment, special string and the fourth values of all colours but specular are not
// compared, so materials that differ only there are equal to the adding calls.
int qpfCmpMaterial(const qpfMaterial* a, const qpfMaterial* b) {
  if (a == nullptr || b == nullptr) return 1;
  if (a == b) return 0;
  if (qpfCmpName(a->name, b->name) != 0) return 1;
  if (a->textureKind != b->textureKind) return 1;
  // The texture name counts for kind 2 alone, the one kind for which qpfSetMaterialTexture keeps a
  // name.
  if (a->textureKind == 2 && qpfCmpName(a->textureName, b->textureName) != 0) return 1;
  if (qpfCmpName(a->rampName, b->rampName) != 0) return 1;
  if (!sameRgb(a->ambient, b->ambient) || !sameRgb(a->diffuse, b->diffuse)) return 1;
  if (!sameRgb(a->emissive, b->emissive) || !sameRgb(a->opacity, b->opacity)) return 1;
  if (!sameRgb(a->specular, b->specular) || a->specular[3] != b->specular[3]) return 1;
  return 0;
}

qpfMaterial* qpfAddMaterial(qpfFile* file, qpfMaterial* m) {
  if (file == nullptr || m == nullptr) {
    qpgNullPointer("qpfAddMaterial");
    return nullptr;
  }
  return kqt::pfindex::addUnique<qpfMaterial>(file, m, qpfCmpMaterial, kNullNameText, kSameNameText);
}

void qpfAddMaterials(qpfFile* file, qpfMaterial* const* records, int32_t count, qpfMaterial** held) {
  // An empty run returns before the null checks: nothing is reported and `held` is not touched.
  if (count <= 0) return;
  if (file == nullptr || records == nullptr) {
    // note: without a file, as many refusals as one call a record gives.
    const int32_t refusals = records == nullptr ? 1 : count;
    for (int32_t i = 0; i < refusals; ++i) qpgNullPointer(records == nullptr ? "qpfAddMaterials" : "qpfAddMaterial");
    // `held` is optional; when given, every slot is set, so the caller reads no stale pointers
    // after a refusal.
    if (held != nullptr) std::fill(held, held + count, nullptr);
    return;
  }
  kqt::pfindex::addUniqueRun<qpfMaterial>(file, records, static_cast<size_t>(count), held, qpfCmpMaterial,
                                          "qpfAddMaterial", kNullNameText, kSameNameText);
}

// A material that has a name is added as it is, unrounded. Otherwise its values are rounded in
// place and the name is built from the rounded ones. Diffuse is rounded but not named, so two
// materials can get one name and still differ in qpfCmpMaterial.
qpfMaterial* qpfAddV1Material(qpfFile* file, qpfMaterial* m) {
  if (file == nullptr || m == nullptr) {
    qpgNullPointer("qpfAddMaterial");
    return nullptr;
  }
  if (m->name != nullptr) return qpfAddMaterial(file, m);
  for (int i = 0; i < 3; ++i) {
    m->ambient[i] = roundTo(m->ambient[i], 1000.0);
    m->diffuse[i] = roundTo(m->diffuse[i], 1000.0);
    m->specular[i] = roundTo(m->specular[i], 100.0);
    m->opacity[i] = roundTo(m->opacity[i], 10.0);
  }
  // The fourth specular value is cut down to a whole number, not rounded: 12.7 becomes 12.
  m->specular[3] = static_cast<float>(std::floor(static_cast<double>(m->specular[3])));
  // note: the name is built in a growing string, so a long texture name
  // cannot overrun a fixed buffer.
  std::string name;
  // Ambient 0.5, 0.25, 1 with specular red 0.5, fourth value 12, opacity red 0.5 and texture
  // "wood" gives "R500G250BmaxS50P12O5wood". Of specular and opacity, only the first component
  // enters the name.
  namePart(&name, 'R', m->ambient[0], 1000.0, 999, "Rmax");
  namePart(&name, 'G', m->ambient[1], 1000.0, 999, "Gmax");
  namePart(&name, 'B', m->ambient[2], 1000.0, 999, "Bmax");
  namePart(&name, 'S', m->specular[0], 100.0, 99, "Smx");
  namePart(&name, 'P', m->specular[3], 1.0, 99, "Pmx");
  namePart(&name, 'O', m->opacity[0], 10.0, 9, "Os");
  if (m->textureName != nullptr) name += m->textureName;
  // The name is known to be null here, so there is no old one to release.
  m->name = qpgStrdup(name.c_str(), "qpfAddV1Material");
  return qpfAddMaterial(file, m);
}

int qpfUnlinkMaterial(qpfMaterial* m) {
  if (m == nullptr) return qpgNullPointer("qpfUnlinkMaterial");
  kqt::pfindex::unlinkRecord(m);
  return 0;
}

int qpfFreeMaterial(qpfMaterial* m) {
  if (m == nullptr) return 0;
  // Unlinking comes first, while the record still has its name and links. Unlike most calls here,
  // a null material is accepted without a report.
  kqt::pfindex::unlinkRecord(m);
  releaseTexts(m);
  qpfGiveRecord(&materialRecords, m);
  return 0;
}

int qpfFreeMaterialList(qpfMaterial* first) {
  // The index is told while the chain can still be read; the next call gives the records back.
  kqt::pfindex::chainFreed(first);
  qpfGiveRecordList(&materialRecords, first, releaseTexts);
  return 0;
}

qpfFile* qpfGetMaterialParent(const qpfMaterial* m) {
  if (m == nullptr) {
    qpgNullPointer("qpfGetMaterialParent");
    return nullptr;
  }
  return m->file;
}

qpfMaterial* qpfGetFrstMaterial(const qpfFile* file) {
  if (file == nullptr) {
    qpgNullPointer("qpfGetFrstMaterial");
    return nullptr;
  }
  return file->firstMaterial;
}

qpfMaterial* qpfGetNextMaterial(const qpfMaterial* m) {
  if (m == nullptr) {
    qpgNullPointer("qpfGetNextMaterial");
    return nullptr;
  }
  return m->next;
}

qpfMaterial* qpfGetPrevMaterial(const qpfMaterial* m) {
  if (m == nullptr) {
    qpgNullPointer("qpfGetPrevMaterial");
    return nullptr;
  }
  // A material outside any file has no predecessor, and that is not reported as an error. Inside
  // one, the prev link is used if it is consistent, else the list is walked from its head.
  if (m->file == nullptr) return nullptr;
  return kqt::pflist::previous(m->file->firstMaterial, const_cast<qpfMaterial*>(m));
}

qpfMaterial* qpfFindMaterial(const qpfFile* file, const char* name) {
  if (file == nullptr || name == nullptr) {
    qpgNullPointer("qpfFindMaterial");
    return nullptr;
  }
  return kqt::pfindex::findRecord<qpfMaterial>(file, name);
}

int qpfSetMaterialName(qpfMaterial* m, char* name) {
  if (m == nullptr) return qpgNullPointer("qpfSetMaterialName");
  // The name is not assigned directly as the other texts are, because qpfFindMaterial looks
  // records up by name through the same index module.
  kqt::pfindex::setName(m, name);
  return 0;
}

int qpfSetMaterialTexture(qpfMaterial* m, int32_t kind, char* name) {
  if (m == nullptr) return qpgNullPointer("qpfSetMaterialTexture");
  // The record takes over `name` without copying it. Setting the pointer it already holds must not
  // free it, hence the comparison. For a kind other than 2 no name is stored.
  if (m->textureName != name) qpfFreeName(m->textureName);
  m->textureKind = kind;
  m->textureName = kind == 2 ? name : nullptr;
  return 0;
}

int qpfSetMaterialRamp(qpfMaterial* m, char* name) {
  if (m == nullptr) return qpgNullPointer("qpfSetMaterialRamp");
  if (m->rampName != name) qpfFreeName(m->rampName);
  m->rampName = name;
  return 0;
}

int qpfSetMaterialEnvironment(qpfMaterial* m, int32_t kind, char* name) {
  if (m == nullptr) return qpgNullPointer("qpfSetMaterialEnvironment");
  if (m->environmentName != name) qpfFreeName(m->environmentName);
  m->environmentKind = kind;
  // Any kind but 0 keeps its name here, whereas a texture keeps one for kind 2 only.
  m->environmentName = kind != 0 ? name : nullptr;
  return 0;
}

// Hands out the record's own string, not a copy; it stays valid only until the environment is
// replaced or the material freed.
int32_t qpfGetMaterialEnvironment(const qpfMaterial* m, char** name) {
  if (m == nullptr || name == nullptr) return qpgNullPointer("qpfGetMaterialEnvironment");
  *name = m->environmentName;
  return m->environmentKind;
}

// Defines the setter and getter of one colour; `Field` forms the function names and `field` picks
// the member. The getter tests `m` itself because the member is named before getColour can check
// it.
#define KQT_MATERIAL_COLOUR(Field, field)                                                     \
  int qpfSetMaterial##Field(qpfMaterial* m, float r, float g, float b, float a) {             \
    if (m == nullptr) return qpgNullPointer("qpfSetMaterial" #Field);                         \
    set4(m->field, r, g, b, a);                                                               \
    return 0;                                                                                 \
  }                                                                                           \
  int qpfGetMaterial##Field(const qpfMaterial* m, float out[4]) {                             \
    return getColour(m, m != nullptr ? m->field : nullptr, out, "qpfGetMaterial" #Field);     \
  }

KQT_MATERIAL_COLOUR(Ambient, ambient)
KQT_MATERIAL_COLOUR(Diffuse, diffuse)
KQT_MATERIAL_COLOUR(Specular, specular)
KQT_MATERIAL_COLOUR(Emissive, emissive)
KQT_MATERIAL_COLOUR(Opacity, opacity)
#undef KQT_MATERIAL_COLOUR

int qpfSetMaterialSpecial(qpfMaterial* m, qpfString* special) {
  if (m == nullptr) return qpgNullPointer("qpfSetMaterialSpecial");
  // Ownership passes to the record as with the names, and the same pointer may be set again.
  if (m->special != special) qpfFreeString(m->special);
  m->special = special;
  return 0;
}

char* qpfGetMaterialName(const qpfMaterial* m) {
  if (m == nullptr) {
    qpgNullPointer("qpfGetMaterialName");
    return nullptr;
  }
  return m->name;
}

char* qpfGetMaterialRamp(const qpfMaterial* m) {
  if (m == nullptr) {
    qpgNullPointer("qpfGetMaterialRamp");
    return nullptr;
  }
  return m->rampName;
}

int32_t qpfGetMaterialTexture(const qpfMaterial* m, char** name) {
  if (m == nullptr || name == nullptr) return qpgNullPointer("qpfGetMaterialTexture");
  *name = m->textureName;
  return m->textureKind;
}

qpfString* qpfGetMaterialSpecial(const qpfMaterial* m) {
  if (m == nullptr) {
    qpgNullPointer("qpfGetMaterialSpecial");
    return nullptr;
  }
  return m->special;
}

// "maps", "wood" and "oak" give "maps/wood:oak". Without a library the directory is ignored and
// the result is "oak"; with all three null it is an empty string. The caller owns the result.
char* qpfComposeMaterialName(const char* directory, const char* library, const char* name) {
  std::string text;
  if (library != nullptr) {
    if (directory != nullptr) {
      text = directory;
      // The test for empty must come first, as back() may not be called on an empty string. It
      // also keeps an empty directory from turning into a leading slash.
      if (!text.empty() && text.back() != '/') text += '/';
    }
    text += library;
    text += ':';
  }
  if (name != nullptr) text += name;
  return qpgStrdup(text.c_str(), "qpfComposeMaterialName");
}
