/*
 * Checks that the core library links and reports a non-empty version.
 */
#include <gtest/gtest.h>

namespace lib {
const char* program_version();
}

TEST(Build, CoreLinks) { EXPECT_STRNE(lib::program_version(), ""); }
