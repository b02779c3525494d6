/*
 * Tests for lib::heavy_vector, which owns each element separately and accepts them as unique_ptr.
 * It covers index checks, addresses that stay fixed as the vector grows, insert, erase and
 * release, iteration, and deep copying. The element type is a small Item with no default
 * constructor.
 */
#include "lib/heavy_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct Item {
    explicit Item(int v) : value(v) {}
    int value;
};

// Builds a vector with emplace_back, which constructs each Item from its int.
lib::heavy_vector<Item> make(std::initializer_list<int> values) {
    lib::heavy_vector<Item> v;
    for (int x : values) v.emplace_back(x);
    return v;
}

TEST(HeavyVector, OutOfRangeIndexRaisesTheCheckText) {
    auto v = make({10, 20, 30});
    const auto& cv = v;
    // 3 is the first index past the end. size_t(-1) is the largest value, and it is what a
    // negative index turns into.
    for (std::size_t bad : {std::size_t{3}, std::size_t{4}, static_cast<std::size_t>(-1)}) {
        SCOPED_TRACE(bad);
        for (auto access :
             {+[](lib::heavy_vector<Item>&h, std::size_t i) { (void)h[i]; },
              +[](lib::heavy_vector<Item>&h, std::size_t i) { h.erase(i); },
              +[](lib::heavy_vector<Item>&h, std::size_t i) { (void)h.release(i); }}) {
            try {
                access(v, bad);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                // The test pins down the exact what() text as well as the exception type.
                EXPECT_STREQ(e.what(), "heavy_vector<T>::check_item_index");
            }
        }
        EXPECT_THROW((void)cv[bad], std::runtime_error);
    }
    // A negative int index, as a caller computing positions might pass.
    int minus_one = -1;
    EXPECT_THROW((void)v[static_cast<std::size_t>(minus_one)], std::runtime_error);
    lib::heavy_vector<Item> empty;
    EXPECT_THROW((void)empty.back(), std::runtime_error);
    // Failed accesses must leave the three elements in place.
    EXPECT_EQ(v.size(), 3u);
}

TEST(HeavyVector, ElementsKeepTheirAddressesAndOrder) {
    lib::heavy_vector<Item> v;
    Item& first = v.emplace_back(1);
    for (int i = 2; i <= 1000; ++i) v.emplace_back(i);
    // The first element keeps its address after 999 more emplace_back calls.
    EXPECT_EQ(&first, &v[0]);

    v.insert(1, std::make_unique<Item>(-5));
    v.insert(v.size(), std::make_unique<Item>(-6));
    v.erase(0);
    // Trace: start with 1..1000, insert -5 at index 1, append -6, erase the 1 at index 0, then
    // release -5. That leaves 2..1000 followed by -6, 1000 elements in all.
    auto taken = v.release(0);
    EXPECT_EQ(taken->value, -5);
    EXPECT_EQ(v[0].value, 2);
    EXPECT_EQ(v.back().value, -6);
    EXPECT_EQ(v.count(), 1000);

    int expected = 2, seen = 0;
    for (const Item& it : v) {
        // The loop checks the first 999 elements, values 2 to 1000, and stops before the trailing
        // -6.
        if (seen++ == 999) break;
        EXPECT_EQ(it.value, expected++);
    }
    const auto& cv = v;
    EXPECT_EQ(cv.end() - cv.begin(), 1000);
    EXPECT_TRUE(v.begin() < v.end());
    auto found = std::find_if(v.begin(), v.end(), [](const Item& it) { return it.value == 500; });
    // Values start at 2, so 500 sits at index 498.
    EXPECT_EQ(found - v.begin(), 498);
    EXPECT_THROW(v.push_back(nullptr), std::invalid_argument);
}

TEST(HeavyVector, CopiesAreDeep) {
    auto original = make({1, 2, 3});
    lib::heavy_vector<Item> copy = original;
    copy[1].value = 99;
    copy.erase(0);
    EXPECT_EQ(original.size(), 3u);
    EXPECT_EQ(original[1].value, 2);
    // Different addresses show that the copy holds its own elements.
    EXPECT_NE(&original[2], &copy[1]);

    lib::heavy_vector<Item> assigned;
    assigned = original;
    assigned = assigned;  // self-assignment keeps the content
    EXPECT_EQ(assigned.size(), 3u);
    EXPECT_EQ(assigned[2].value, 3);

    lib::heavy_vector<Item> moved = std::move(copy);
    EXPECT_EQ(moved.size(), 2u);
}

}  // namespace
