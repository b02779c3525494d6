#include <gtest/gtest.h>

#include "app/headless.h"
#include "app/instance_role.h"

TEST(HeadlessOptions, DemonstrationPresetIsAWholeArgument) {
    EXPECT_TRUE(app::parse_headless_options("--headless --preset=demo").preset_demo);
    EXPECT_TRUE(app::parse_headless_options("--preset=demo").preset_demo);
    EXPECT_FALSE(app::parse_headless_options("--headless").preset_demo);
    EXPECT_FALSE(app::parse_headless_options("--preset=demos --headless").preset_demo);
    // The option must not switch a role on: roles are found as substrings.
    const auto roles = app::parse_role_switches("--headless --preset=demo");
    EXPECT_FALSE(roles.no_coordination);
    EXPECT_FALSE(roles.slave);
    EXPECT_FALSE(roles.inlet);
}
