// Shared between the texture range fitting and the texture mapping: the
// splice that puts the geometries a working mesh just unloaded at the front
// of their patch. Private to ptool.
#pragma once

struct qpfGeometry;
struct qpfPatch;

// Moves the geometries after `oldLast` (the patch's last geometry before the
// unload) to the front of the patch, keeping their order; nothing when
// `oldLast` is none or nothing followed it. O(1).
void qptTextureMoveToFront(qpfPatch* patch, qpfGeometry* oldLast);
