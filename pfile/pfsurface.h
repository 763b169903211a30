// Surface record: the drawing attributes at the start of every object and
// patch (name, front and back material, plane, facet, decal, draw mode and
// line width, vertex format flags, lock, special data).
//
// qpfObject and qpfPatch derive from qpfSurface, so either can be passed
// wherever a surface is expected. A patch's surface records what differs from
// its object's; two surfaces that compare equal (qpfCmpSurface) may be merged.
//
// Ownership: the surface owns its name, material names and special block.
// Texts handed to the setters are taken over (C heap, see pfstring.h).
// Null surfaces are reported with the operation's name; setters then do
// nothing and getters give 0 or none.
#pragma once

#include <cstdint>

#include "pfile/pfstring.h"

// Material kinds of a surface.
enum : int32_t {
  kqpfMaterialNone = 0,
  kqpfMaterialNamed = 1,
  kqpfMaterialDefault = 2,
  kqpfMaterialSameAsFront = 3,  // back material only
};

struct qpfSurface {
  char* name;            // surface name or none
  int32_t frontKind;     // 0 none, 1 named, 2 default
  int32_t backKind;      // 0 none, 1 named, 2 default, 3 same as the front
  char* frontName;       // set only for kind 1
  char* backName;        // set only for kind 1
  int32_t plane;         // 0 normal, 1 underlay, 2 overlay
  int32_t facet;         // 0 none, 1 back face, 2 front face, 3 two-faced
  int32_t decal;         // decal value, 0 none
  int32_t drawMode;      // 0 filled, 1 wireframe, 2 dotted
  uint8_t lineWidth;     // width of lines and dots (modes 1 and 2); default 1
  uint8_t vertexFlags;   // 1 normal, 2 cooked colour, 8 texture co-ordinates
  int32_t lock;          // non-zero: locked
  qpfString* special;    // special data or none
};

// Copies the default surface into `s` (owned texts are not released).
void qpfInitSurface(qpfSurface* s);
// Copies all fields; `dst` gets its own copies of the texts. The previous
// texts of `dst` are not released (use qpfSetSurface for that).
void qpfCopySurface(qpfSurface* dst, const qpfSurface* src);
// Releases the texts of `dst`, then qpfCopySurface.
void qpfSetSurface(qpfSurface* dst, const qpfSurface* src);
// Releases the texts, then restores the default.
void qpfResetSurface(qpfSurface* s);
// Releases the texts (the record belongs to its object or patch).
void qpfFreeSurface(qpfSurface* s);
// 0 when equal for merging, 1 otherwise. Name and lock are not compared
// (the newest converter build compares the lock).
int qpfCmpSurface(const qpfSurface* a, const qpfSurface* b);

void qpfSetSurfaceName(qpfSurface* s, char* name);
char* qpfGetSurfaceName(const qpfSurface* s);
// Stores the kind and takes `name` over; it is kept only for kind 1 (for
// other kinds it is released and the surface holds none).
void qpfSetSurfaceF_Material(qpfSurface* s, int32_t kind, char* name);
void qpfSetSurfaceB_Material(qpfSurface* s, int32_t kind, char* name);
// Give the kind; *name is the stored name for kind 1, else none.
int32_t qpfGetSurfaceF_Material(const qpfSurface* s, char** name);
int32_t qpfGetSurfaceB_Material(const qpfSurface* s, char** name);
void qpfSetSurfacePlane(qpfSurface* s, int32_t plane);
int32_t qpfGetSurfacePlane(const qpfSurface* s);
void qpfSetSurfaceFacet(qpfSurface* s, int32_t facet);
int32_t qpfGetSurfaceFacet(const qpfSurface* s);
void qpfSetSurfaceDecal(qpfSurface* s, int32_t decal);
int32_t qpfGetSurfaceDecal(const qpfSurface* s);
// Stores the mode and the width's low byte.
void qpfSetSurfaceDrawMode(qpfSurface* s, int32_t mode, int32_t width);
// Gives the mode and stores the width in *width.
int32_t qpfGetSurfaceDrawMode(const qpfSurface* s, uint8_t* width);
// set non-zero (tested as a byte): the bits are or-ed in; zero: cleared.
void qpfSetSurfaceVertex(qpfSurface* s, int32_t bits, int32_t set);
uint8_t qpfGetSurfaceVertex(const qpfSurface* s);
void qpfSetSurfaceLock(qpfSurface* s, int32_t lock);
int32_t qpfGetSurfaceLock(const qpfSurface* s);
// Takes the block over; a previous different block is released.
void qpfSetSurfaceSpecial(qpfSurface* s, qpfString* special);
qpfString* qpfGetSurfaceSpecial(const qpfSurface* s);
