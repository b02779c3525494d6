/*
 * Checks splitting text into fields, single-field lookups whose cache is kept per thread, and the
 * trimming of blanks and control characters.
 */
#include "lib/strworks.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

TEST(SplitFields, Table) {
    struct Case {
        const char* text;
        char sep;
        Fields expected;
    };
    // A blank separator merges runs of blanks into one break, and quotes group a field, with an
    // unclosed quote running to the end of the text. Any other separator keeps the empty fields
    // between breaks but adds none after the last break. Carriage returns and newlines split in
    // both modes.
    const Case cases[] = {
        {"", ' ', {}},
        {"   ", ' ', {}},
        {"a b  c", ' ', {"a", "b", "c"}},
        {"  Метан 1,5 \"C1 H4\" x ", ' ', {"Метан", "1,5", "C1 H4", "x"}},
        {"\"\" b", ' ', {"", "b"}},  // an empty quoted field stays a field
        {"a \"open to end", ' ', {"a", "open to end"}},
        {"a;b;;c", ';', {"a", "b", "", "c"}},
        {"a;b;", ';', {"a", "b"}},           // a break at the end makes no empty line
        {" a ;b ", ';', {"a ", "b"}},        // only the whole text is trimmed
        {"a\r\nb;c", ';', {"a", "b", "c"}},  // line breaks also split
    };
    for (const Case& c : cases) {
        // The vector starts non-empty to show that split_fields replaces its contents rather than
        // appending to them.
        Fields out{"stale"};
        lib::split_fields(c.text, out, c.sep);
        EXPECT_EQ(out, c.expected) << "[" << c.text << "] sep '" << c.sep << "'";
    }
}

TEST(FieldOf, IndexesAndCacheFollowTheText) {
    EXPECT_EQ(lib::field_of("a b c", 1, ' '), "b");
    EXPECT_EQ(lib::field_of("a b c", 2, ' '), "c");
    EXPECT_EQ(lib::field_of("a b c", 3, ' '), "");
    // A negative index gives an empty text, just as an index past the end does.
    EXPECT_EQ(lib::field_of("a b c", -1, ' '), "");
    EXPECT_EQ(lib::field_of("x;y", 1, ';'), "y");
    EXPECT_EQ(lib::field_of("x;y", 0, ' '), "x;y");  // same text, other separator: split anew
    EXPECT_EQ(lib::field_of("a b c", 0, ' '), "a");
}

TEST(FieldOf, ThreadsDoNotShareTheCache) {
    auto worker = [](std::string text, std::string expected, bool* ok) {
        // Both threads repeat the same lookup at once on different texts, and each must get its
        // own field back every time.
        for (int i = 0; i < 20000; ++i) *ok = *ok && lib::field_of(text, 1, ' ') == expected;
    };
    bool ok1 = true, ok2 = true;
    std::thread t1(worker, "a b", "b", &ok1);
    std::thread t2(worker, "c d", "d", &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

TEST(Trim, ControlCharactersAndBlanks) {
    // Tabs, carriage returns and newlines are trimmed like blanks.
    EXPECT_EQ(lib::trim("\t a b \r\n"), "a b");
    EXPECT_EQ(lib::trim("   "), "");
}

}  // namespace
