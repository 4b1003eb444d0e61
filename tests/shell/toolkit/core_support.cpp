// The shell's in-test host, shared with this binary.
#include "tests/shell/core/test_support.cpp"
