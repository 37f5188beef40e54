// The header precompiled for every test file (tests/CMakeLists.txt):
// GoogleTest's, which is most of a test file's compilation.
#include <gtest/gtest.h>
