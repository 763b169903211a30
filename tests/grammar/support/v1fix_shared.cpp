// The version-1 test helpers of the converter suites, shared with the
// grammar suites.
#include "convert/support/v1fix.cpp"
