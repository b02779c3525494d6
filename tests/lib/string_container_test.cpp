/*
 * Checks StringContainer: it joins typed fields into one blank-separated line, quoting empty texts
 * and texts that hold blanks, and reads the fields back either through a cursor or by explicit
 * index.
 */
#include "lib/string_container.h"

#include <gtest/gtest.h>

#include "lib/numstr.h"

namespace {

TEST(StringContainer, JoinAndParseRoundTrip) {
    // Set to ',' so that 0.25 is written as 0,25; it is reset at the end because the separator is
    // process-wide.
    lib::set_decimal_separator(',');
    lib::StringContainer out;
    out.add_field("Метан");
    out.add_field("");
    out.add_field("two words");
    out.add_field(-12);
    out.add_field(0.25);
    EXPECT_EQ(out.join_fields(), "Метан \"\" \"two words\" -12 0,25");

    lib::StringContainer in;
    // The blanks around the line are dropped when parsing.
    in.parse_fields("  " + out.join_fields() + "  ");
    EXPECT_EQ(in.next_text(), "Метан");
    EXPECT_EQ(in.next_text(), "");
    EXPECT_EQ(in.next_text(), "two words");
    EXPECT_EQ(in.next_int(), -12);
    EXPECT_DOUBLE_EQ(in.next_real(), 0.25);
    EXPECT_EQ(in.next_text(), "");  // past the end
    // Six next_ calls leave the cursor at 6, so the read past the end still moves it.
    EXPECT_EQ(in.cursor(), 6);
    lib::set_decimal_separator('\0');
}

TEST(StringContainer, ExplicitIndexesLeaveTheCursorAlone) {
    lib::StringContainer c;
    c.parse_fields("7 x 2.5");
    // The index-taking overloads return the given default, or 0 for reals, on a missing or
    // non-numeric field, and they never move the cursor.
    EXPECT_EQ(c.next_int(0, -1), 7);
    EXPECT_EQ(c.next_int(1, -1), -1);  // not a number: the default
    EXPECT_EQ(c.next_int(9, 4), 4);    // no such field
    EXPECT_DOUBLE_EQ(c.next_real(2), 2.5);
    EXPECT_DOUBLE_EQ(c.next_real(1), 0.0);
    EXPECT_EQ(c.cursor(), 0);
    c.parse_fields("");
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.next_text(), "");
}

}  // namespace
