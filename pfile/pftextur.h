// Textures of a file: records, accessors, the same-name rule and lookup.
//
// Same list discipline and same-name rule as materials (pfmater.h): adding a
// texture whose name is present keeps the present one (0x8007 report when
// they differ). Lookups use the part of a name after its last ':'.
//
// Ownership: the file owns its textures; a texture owns its name, map, detail
// name (C heap, taken over by the setters) and special block. Setters
// release a previous different text.
#pragma once

#include <cstdint>

#include "pfile/pfstring.h"

struct qpfFile;

struct qpfTexture {
  char* name;          // unique within the file
  char* map;           // image file name
  int32_t minify;      // 0 default .. 8 mip-map point sampled
  int32_t magnify;     // 0 default .. 5 sharpen
  int32_t alpha;       // 0 blend, 1 cut, 2 blend-cut
  int32_t wrapU;       // 0 repeat, 1 clamp, 2 select
  int32_t wrapV;
  int32_t detailKind;  // 0 none, 1 add, 2 modulate
  char* detailName;    // only for a detail kind other than 0
  uint8_t bitslice;
  qpfString* special;
  int32_t blockLength; // writer: body length of its block
  qpfFile* file;
  qpfTexture* next;
  qpfTexture* prev;
};

qpfTexture* qpfCreateTexture();
int qpfCpyTexture(qpfTexture* dst, const qpfTexture* src);
int qpfCmpTexture(const qpfTexture* a, const qpfTexture* b);
qpfTexture* qpfAddTexture(qpfFile* file, qpfTexture* t);
int qpfUnlinkTexture(qpfTexture* t);
int qpfFreeTexture(qpfTexture* t);
int qpfFreeTextureList(qpfTexture* first);
qpfFile* qpfGetTextureParent(const qpfTexture* t);
qpfTexture* qpfGetFrstTexture(const qpfFile* file);
qpfTexture* qpfGetNextTexture(const qpfTexture* t);
qpfTexture* qpfGetPrevTexture(const qpfTexture* t);
qpfTexture* qpfFindTexture(const qpfFile* file, const char* name);

void qpfSetTextureName(qpfTexture* t, char* name);
char* qpfGetTextureName(const qpfTexture* t);
void qpfSetTextureMap(qpfTexture* t, char* map);
char* qpfGetTextureMap(const qpfTexture* t);
void qpfSetTextureWrap(qpfTexture* t, int32_t wrapU, int32_t wrapV);
void qpfSetTextureWrapU(qpfTexture* t, int32_t wrap);
void qpfSetTextureWrapV(qpfTexture* t, int32_t wrap);
int32_t qpfGetTextureWrapU(const qpfTexture* t);
int32_t qpfGetTextureWrapV(const qpfTexture* t);
// Kind 0 stores no name (and leaves `name` the caller's).
void qpfSetTextureDetail(qpfTexture* t, int32_t kind, char* name);
int32_t qpfGetTextureDetail(const qpfTexture* t, char** name);
void qpfSetTextureMinify(qpfTexture* t, int32_t v);
void qpfSetTextureMagnify(qpfTexture* t, int32_t v);
void qpfSetTextureAlpha(qpfTexture* t, int32_t v);
int32_t qpfGetTextureMinify(const qpfTexture* t);
int32_t qpfGetTextureMagnify(const qpfTexture* t);
int32_t qpfGetTextureAlpha(const qpfTexture* t);
void qpfSetTextureBitslice(qpfTexture* t, uint8_t v);
uint8_t qpfGetTextureBitslice(const qpfTexture* t);
// Takes the block over (a previous different one is released).
void qpfSetTextureSpecial(qpfTexture* t, qpfString* special);
qpfString* qpfGetTextureSpecial(const qpfTexture* t);
