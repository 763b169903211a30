// Rebuilding cylinder records as rings of f vertices, side bands and cap fans.
#include "ptool/ptcylbld.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pfile/pfvertex.h"
#include "ptool/ptmesh.h"
#include "ptool/ptvec3.h"
#include "util/edition.h"

using qptv::V3;

namespace {

// Takes the record's own end number, not its place in the chain; callers walking the chain convert
// with startEnd first.
uint32_t capBit(int ownEnd) { return ownEnd == 0 ? kQptCylCap0 : kQptCylCap1; }
// The own end at which the chain enters the record; the far end is then 1 minus this.
int startEnd(const qptCylinder* r) { return (r->flags & kQptCylBackward) != 0 ? 1 : 0; }

qmVector toQm(V3 v) { return {v.x, v.y, v.z}; }
V3 fromQm(const qmVector& v) { return {v.x, v.y, v.z}; }

V3 pointOf(const qpfVertex* v) { return qptv::load(v->point); }

// The record's axis along the chain (from its start end to its far end).
V3 segmentAxis(const qptCylinder* r, int s) {
  // The stored axis runs from own end 0 to own end 1, so a record entered at end 1 needs it
  // negated.
  const V3 a = qptv::load(r->axis);
  return s == 1 ? -a : a;
}

// End normals point out of the segment, so the one at the start end opposes the chain axis.
// Flipping it lets both rings measure their tilt against the same direction.
V3 turnedTo(V3 normal, V3 axis) { return qptv::dot(normal, axis) < 0.0f ? -normal : normal; }

void dumpRecord(const qptCylinder* r) {
  std::printf("part %lx flags %lx len %g line (%g,%g,%g)\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(r)),
              static_cast<unsigned long>(r->flags), static_cast<double>(r->length), static_cast<double>(r->axis[0]),
              static_cast<double>(r->axis[1]), static_cast<double>(r->axis[2]));
  for (int e = 0; e < 2; ++e) {
    std::printf("Centre (%g,%g,%g), Norm (%g,%g,%g) %g\n", static_cast<double>(r->centre[e][0]),
                static_cast<double>(r->centre[e][1]), static_cast<double>(r->centre[e][2]),
                static_cast<double>(r->normal[e][0]), static_cast<double>(r->normal[e][1]),
                static_cast<double>(r->normal[e][2]), static_cast<double>(r->radius[e]));
  }
}

// Can Q (start end qs) take R's place (R running from s to e)?
bool mergeable(const qptCylBlastState* state, const qptCylinder* r, int s, const qptCylinder* q, int qs) {
  // End e of R is the one that meets end qs of Q.
  const int e = 1 - s;
  // Written as a negated test so that a NaN length is refused along with flat records.
  if (!(r->length > 0.0f && q->length > 0.0f)) return false;
  // A zero radius at the joint is a cone's tip, which has to stay as a point.
  if (r->radius[e] == 0.0f || q->radius[qs] == 0.0f) return false;
  if ((r->flags & kQptCylBody) == 0 || (q->flags & kQptCylBody) == 0) return false;
  if ((r->flags & capBit(e)) != 0 || (q->flags & capBit(qs)) != 0) return false;
  const float axes = qptv::dot(qptv::load(r->axis), qptv::load(q->axis));
  // When e and qs differ, both records run the same way in the chain and their stored axes should
  // agree; when they are equal, one runs backwards and the axes should oppose. Anything else is a
  // bend of more than a right angle.
  if (e != qs ? axes < 0.0f : axes > 0.0f) return false;
  const V3 l = qptv::load(q->centre[1 - qs]) - qptv::load(r->centre[s]);
  const float along = std::fabs(qptv::dot(qptv::unit(l), qptv::load(q->axis)));
  // The sideways shift over Q's length, relative to its radius. With length 2, a sine of 0.02 and
  // radius 1 the turn is 0.04, which merges under the default ratio of 0.1.
  const float turn = q->length * std::sin(qptSafeAcos(along)) / q->radius[qs];
  return turn <= state->pipeTurnRatio;
}

// Q takes over R's start end.
void merge(qptCylinder* r, int s, qptCylinder* q, int qs) {
  const V3 l = qptv::load(q->centre[1 - qs]) - qptv::load(r->centre[s]);
  q->radius[qs] = r->radius[s];
  std::memcpy(q->centre[qs], r->centre[s], sizeof q->centre[qs]);
  std::memcpy(q->normal[qs], r->normal[s], sizeof q->normal[qs]);
  q->length = qptv::length(l);
  V3 axis = qptv::unit(l);
  // The new axis must still run from Q's own end 0 to end 1. The vector l starts at end qs, so for
  // a backward Q it points the other way and is flipped.
  if (qptv::dot(axis, qptv::load(q->axis)) < 0.0f) axis = -axis;
  qptv::store(axis, q->axis);
  // Cap bits name own ends, so R's start cap is translated: a cap 0x8 on a forward R becomes 0x10
  // on a backward Q.
  q->flags = (q->flags & ~capBit(qs)) | ((r->flags & capBit(s)) != 0 ? capBit(qs) : 0u);
}

}  // namespace

// Builds a frame whose local y is the axis, with x, axis and z in successive rows, so that a ring
// is drawn in local x and z and lifted along y.
int qptCylFrame(const float axis[3], qmMatrix* frame, qmMatrix* inverse) {
  const V3 a = qptv::load(axis);
  // For an axis along y the usual perpendicular (a.z, 0, -a.x) shrinks to zero and cannot be
  // normalised, so x is taken from the world x direction instead.
  const V3 x = std::fabs(a.y) > 0.999f ? V3{a.y, 0.0f, 0.0f} : qptv::unit(V3{a.z, 0.0f, -a.x});
  const V3 z = qptv::cross(x, a);
  std::memset(frame, 0, sizeof *frame);
  qptv::store(x, &frame->m[0]);
  qptv::store(a, &frame->m[4]);
  qptv::store(z, &frame->m[8]);
  frame->m[15] = 1.0f;
  matinvh(inverse, frame);
  return 0;
}

// Works in the local frame: finds the tilt of the end plane (tau, phi), takes the starting angle
// from the reference point, then places the vertices. The first vertex becomes the new reference,
// which keeps vertex k of successive rings lined up.
int qptCylRingVertices(qptMesh* mesh, qpfPatch* patch, const qmMatrix* frame, const qmMatrix* inverse,
                       const float axis[3], QptCylReference* reference, const float centre[3],
                       const float endNormal[3], float radius, int32_t faces, std::vector<qpfVertex*>* out) {
  out->clear();
  const V3 c = qptv::load(centre);
  // A cone tip becomes a single vertex, which the side band recognises by the ring's size. The
  // reference stays as it was, so the next ring can still align to it.
  if (radius == 0.0f || faces < 3) {
    out->push_back(qptMeshAddPoint(mesh, patch, centre, nullptr, nullptr, nullptr));
    return 0;
  }
  float tau = 0.0f, phi = 0.0f;
  const float along = std::fabs(qptv::dot(qptv::load(axis), qptv::load(endNormal)));
  // Below about 1.15 degrees of tilt the ring is kept square to the axis.
  if (!(along > 0.9998f)) {
    qmVector n = toQm(qptv::load(endNormal));
    vxfrmmat(&n, &n, inverse);
    // note: an end normal with no component across the axis has no tilt.
    if (n.x != 0.0f || n.z != 0.0f) {
      tau = qptSafeAcos(along);
      float m = 0.0f;
      // Dividing by the larger component keeps the quotient within 1 and avoids a zero divisor. A
      // normal leaning towards local +x gives phi of -pi/2, so the ring is lowest at angle 0.
      if (std::fabs(n.x) < std::fabs(n.z)) {
        const float t = -n.x / n.z;
        phi = qptSafeAcos(1.0f / std::sqrt(1.0f + t * t));
        if (t > 0.0f) phi = -phi;
        m = -n.z;
      } else {
        const float t = -n.z / n.x;
        phi = -qptSafeAcos(t / std::sqrt(1.0f + t * t));
        m = n.x;
      }
      // The quotient loses the sign of the divisor, so half a turn is taken off for the opposite
      // lean.
      if (m < 0.0f) phi -= 3.1415927f;
    }
  }
  qmVector r = toQm(qptv::load(reference->point) - c);
  vxfrmmat(&r, &r, inverse);
  if (qptv::dot(fromQm(r), qptv::load(reference->previous)) < 0.0f) r = {-r.x, -r.y, -r.z};
  // Must come before the loop, which overwrites the point with this ring's first vertex.
  std::memcpy(reference->previous, reference->point, sizeof reference->previous);
  // Only the direction round the axis matters for the starting angle.
  r.y = 0.0f;
  const float len = qptv::length(fromQm(r));
  // note: a reference on the axis gives no angle; the ring then starts at 0.
  float theta0 = len > 0.0f ? qptSafeAcos(std::clamp(r.x / len, -1.0f, 1.0f)) : 0.0f;
  // The arc cosine covers only half a turn; the sign of z picks the half.
  if (!(r.z > 0.0f)) theta0 = -theta0;
  for (int32_t k = 0; k < faces; ++k) {
    const float theta = theta0 + static_cast<float>(k) * 6.2831855f / static_cast<float>(faces);
    // Moves the vertex along the axis onto the slanted end: radius 2 and tau 0.1 give at most
    // about 0.2 either way.
    float lift = radius * std::tan(tau * std::sin(theta + phi));
    if (!std::isfinite(lift)) lift = 0.0f;
    qmVector p{radius * std::cos(theta), lift, radius * std::sin(theta)};
    vxfrmmat(&p, &p, frame);
    float point[3];
    qptv::store(fromQm(p) + c, point);
    if (k == 0) std::memcpy(reference->point, point, sizeof reference->point);
    out->push_back(qptMeshAddPoint(mesh, patch, point, nullptr, nullptr, nullptr));
  }
  return 0;
}

// A ring of one vertex is a tip and gives a fan; two full rings give two triangles per edge of the
// start ring. Full rings are expected to have equal sizes, as they do when built with one face
// count.
int qptCylSideBand(qptMesh* mesh, qpfPatch* patch, const float axis[3], int winding,
                   const std::vector<qpfVertex*>& start, const std::vector<qpfVertex*>& end) {
  const auto& s = start;
  const auto& t = end;
  const size_t ns = s.size(), nt = t.size();
  if (ns == 0 || nt == 0 || (ns == 1 && nt == 1)) return 0;
  if (nt == 1) {
    for (size_t j = 0; j < ns; ++j) {
      qpfVertex* a = s[j];
      qpfVertex* b = s[(j + 1) % ns];
      if (winding != 0) {
        (void)qptMeshAddTriangle(mesh, patch, a, b, t[0]);
      } else {
        (void)qptMeshAddTriangle(mesh, patch, a, t[0], b);
      }
    }
    return 0;
  }
  if (ns == 1) {
    for (size_t j = 0; j < nt; ++j) {
      qpfVertex* a = t[j];
      qpfVertex* b = t[(j + 1) % nt];
      if (winding != 0) {
        (void)qptMeshAddTriangle(mesh, patch, a, s[0], b);
      } else {
        (void)qptMeshAddTriangle(mesh, patch, a, b, s[0]);
      }
    }
    return 0;
  }
  const V3 ax = qptv::load(axis);
  // The absolute cosine between the axis and the line joining two vertices; the vertex straight
  // across scores highest.
  auto alignment = [&](const qpfVertex* a, const qpfVertex* b) {
    return std::fabs(qptv::dot(ax, qptv::unit(pointOf(a) - pointOf(b))));
  };
  size_t i = 0;
  float best = -1.0f;
  for (size_t k = 0; k < nt; ++k) {
    const float v = alignment(s[0], t[k]);
    if (v > best) {
      best = v;
      i = k;
    }
  }
  // If s[1] lines up better with the vertex before t[i] than with the one after it, the two rings
  // run round in opposite senses. The end ring is then walked downwards so that the quads do not
  // cross.
  bool backwards = alignment(s[1], t[(i + 1) % nt]) < alignment(s[1], t[(i + nt - 1) % nt]);
  int w = winding;
  if (backwards) w = w != 0 ? 0 : 1;
  // Each quad is split along the diagonal from t[i] to s[j + 1], whichever winding is used.
  for (size_t j = 0; j < ns; ++j) {
    const size_t next = backwards ? (i + nt - 1) % nt : (i + 1) % nt;
    qpfVertex* sj = s[j];
    qpfVertex* sj1 = s[(j + 1) % ns];
    if (w != 0) {
      (void)qptMeshAddTriangle(mesh, patch, sj, sj1, t[i]);
      (void)qptMeshAddTriangle(mesh, patch, t[i], sj1, t[next]);
    } else {
      (void)qptMeshAddTriangle(mesh, patch, sj, t[i], sj1);
      (void)qptMeshAddTriangle(mesh, patch, t[i], t[next], sj1);
    }
    i = next;
  }
  return 0;
}

int qptCylCapFan(qptMesh* mesh, qpfPatch* patch, const std::vector<qpfVertex*>& ring, int winding) {
  // A ring of n vertices gives n - 2 triangles, so 6 give 4. Writing the bound as i + 1 also keeps
  // empty and single-vertex rings out without unsigned wrap.
  for (size_t i = 1; i + 1 < ring.size(); ++i) {
    if (winding != 0) {
      (void)qptMeshAddTriangle(mesh, patch, ring[0], ring[i], ring[i + 1]);
    } else {
      (void)qptMeshAddTriangle(mesh, patch, ring[0], ring[i + 1], ring[i]);
    }
  }
  return 0;
}

// Rebuilds one record, frees it and returns the next, so the caller must not touch `record`
// afterwards. Unless `first` is set, work[0] and the reference must still hold what the previous
// call on this chain left, and `faces` must be unchanged for the rings to pair up.
qptCylinder* qptCylRebuildRecord(qptCylBlastState* state, qptCylinderNode* node, qptCylinder* record,
                                 QptCylReference* reference, int32_t faces, bool first) {
  qptMesh* mesh = state->mesh;
  qpfPatch* patch = state->cylinderPatch;
  const bool kwl = kqt::qEdition().toolLine == kqt::ToolLine::Kwl;
  qptCylinder* r = record;
  int s = startEnd(r);
  qmMatrix frame{}, inverse{};
  float axis[3], normal[3];
  if (first) {
    qptv::store(segmentAxis(r, s), axis);
    (void)qptCylFrame(axis, &frame, &inverse);
    // A point far out along the frame's x axis makes the first ring start at angle 0.
    const V3 ref = qptv::load(r->centre[s]) + 100.0f * V3{frame.m[0], frame.m[1], frame.m[2]};
    qptv::store(ref, reference->point);
    qptv::store(ref, reference->previous);
    qptv::store(turnedTo(qptv::load(r->normal[s]), qptv::load(axis)), normal);
    (void)qptCylRingVertices(mesh, patch, &frame, &inverse, axis, reference, r->centre[s], normal, r->radius[s],
                             faces, &state->work[0]);
  }
  // Merge the following records that hardly turn into this one's place.
  while (!kwl && r->next != nullptr) {
    qptCylinder* q = r->next;
    const int qs = startEnd(q);
    if (!mergeable(state, r, s, q, qs)) break;
    merge(r, s, q, qs);
    // The node must let go of R before it is deleted. The start ring in work[0] stays valid, since
    // Q has taken over R's start centre, normal and radius.
    if (node->first == r) node->first = q;
    delete r;
    r = q;
    s = qs;
  }
  const int e = 1 - s;
  // Computed afresh, as this record may turn from the previous one and a merge alters the axis.
  qptv::store(segmentAxis(r, s), axis);
  (void)qptCylFrame(axis, &frame, &inverse);
  qptv::store(turnedTo(qptv::load(r->normal[e]), qptv::load(axis)), normal);
  // Carries the reference along with the centre so that the far ring starts on the same side:
  // point (1,0,0) with centres (0,0,0) and (0,5,0) moves to (1,5,0).
  const V3 moved = qptv::load(reference->point) + (qptv::load(r->centre[e]) - qptv::load(r->centre[s]));
  qptv::store(moved, reference->point);
  (void)qptCylRingVertices(mesh, patch, &frame, &inverse, axis, reference, r->centre[e], normal, r->radius[e], faces,
                           &state->work[1]);
  if (kwl && (r->flags & kQptCylCone) != 0) std::printf("saving a cone\n");
  if (kwl && (r->flags & kQptCylAnnulus) != 0) {
    std::printf("saving a ring\n");
    dumpRecord(r);
  }
  const int winding = (r->flags & kQptCylReverse) != 0 ? 1 : 0;
  if ((r->flags & kQptCylBody) != 0) (void)qptCylSideBand(mesh, patch, axis, winding, state->work[0], state->work[1]);
  // The two caps face opposite ways, so the start cap takes the opposite winding to the end cap.
  if ((r->flags & capBit(s)) != 0) (void)qptCylCapFan(mesh, patch, state->work[0], winding != 0 ? 0 : 1);
  if ((r->flags & capBit(e)) != 0) (void)qptCylCapFan(mesh, patch, state->work[1], winding);
  // The far ring becomes the next record's start ring, so neighbouring segments share its
  // vertices.
  std::swap(state->work[0], state->work[1]);
  qptCylinder* next = r->next;
  // The chain's head moves on before the delete, so the node does not keep a pointer to a freed
  // record.
  if (node->first == r) node->first = next;
  if (node->last == r) node->last = nullptr;
  delete r;
  return next;
}
