#include "pfile/pfb2read.h"
int qpfBreadFileBody(qpfFile*) { return -1; }
