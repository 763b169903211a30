// The tools this build contains. A tool joins with two lines: its extern
// declaration below, and its entry in kQtlJoinedTools (any position: rows and
// orders come from the tables in toolreg.h). The explicit reference is what
// keeps the tool's object in the link.
#include "tools/toolreg.h"

// Declarations, one per tool (defined in the tool's own module).
extern const QtlToolDescriptor kQtlHqmstatTool;  // tools/hqmstat.cpp
extern const QtlToolDescriptor kQtlHqmcheckTool;  // tools/hqmcheck.cpp
extern const QtlToolDescriptor kQtlHqmmergeTool;  // tools/hqmmerge.cpp
extern const QtlToolDescriptor kQtlHqmoptimTool;  // tools/hqmoptim.cpp
extern const QtlToolDescriptor kQtlHqmscaleTool;  // tools/hqmscale.cpp
extern const QtlToolDescriptor kQtlHqmrotTool;  // tools/hqmrot.cpp
extern const QtlToolDescriptor kQtlHqmxlateTool;  // tools/hqmxlate.cpp
extern const QtlToolDescriptor kQtlHqmcentreTool;  // tools/hqmcentre.cpp
extern const QtlToolDescriptor kQtlHqmiconTool;  // tools/hqmicon.cpp
extern const QtlToolDescriptor kQtlHqmcatTool;  // tools/hqmcat.cpp
extern const QtlToolDescriptor kQtlHqmeditTool;  // tools/hqmedit.cpp
extern const QtlToolDescriptor kQtlHqmtmapTool;  // tools/hqmtmap.cpp
extern const QtlToolDescriptor kQtlHqmshowTool;  // tools/hqmshow.cpp
extern const QtlToolDescriptor kQtlHqmblastTool;  // tools/hqmblast.cpp
extern const QtlToolDescriptor kQtlHqmflipTool;  // tools/hqmflip.cpp
extern const QtlToolDescriptor kQtlHqmnormTool;  // tools/hqmnorm.cpp
extern const QtlToolDescriptor kQtlHqmweldTool;  // tools/hqmweld.cpp

// The list, null-terminated.
const QtlToolDescriptor* const kQtlJoinedTools[] = {
    &kQtlHqmstatTool,
    &kQtlHqmcheckTool,
    &kQtlHqmmergeTool,
    &kQtlHqmoptimTool,
    &kQtlHqmscaleTool,
    &kQtlHqmrotTool,
    &kQtlHqmxlateTool,
    &kQtlHqmcentreTool,
    &kQtlHqmiconTool,
    &kQtlHqmcatTool,
    &kQtlHqmeditTool,
    &kQtlHqmtmapTool,
    &kQtlHqmshowTool,
    &kQtlHqmblastTool,
    &kQtlHqmflipTool,
    &kQtlHqmnormTool,
    &kQtlHqmweldTool,
    nullptr,
};
