// The converter tests' text helpers, shared with the grammar suites.
#include "convert/support/textfix.cpp"
