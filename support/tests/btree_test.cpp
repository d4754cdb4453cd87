// Tests of the order-4 B-tree under random inserts and erases, against a
// std::map: the same records found, and every page within its bounds.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/btree.h"

namespace {

// Page shapes: every page but the root holds 4 to 8 items in key order.
// Gives "" or what is wrong.
template <class Tree> std::string page_fault(const Tree &t)
{
    std::string fault;
    std::vector<int> keys;
    // visit_pages calls the first lambda for each item of a page in turn and the second at the
    // page's end with its depth; keys gathers one page, is checked for ascending order, then
    // cleared.
    t.visit_pages(
        [&](const int &key, const int *, int) {
            if (!keys.empty() && key <= keys.back())
                fault = "keys out of order";
            keys.push_back(key);
        },
        [&](int depth) {
            int n = static_cast<int>(keys.size());
            // Depth 1 is taken as the root, the one page allowed to fall outside 4 to 8 items.
            if (depth > 1 && (n < 4 || n > 8))
                fault = "a page of " + std::to_string(n) + " items";
            keys.clear();
        });
    return fault;
}

} // namespace

TEST(BTree, MatchesAMapUnderInsertsAndErases)
{
    BTree<int, int> tree;
    std::map<int, int *> model;
    // Sized once before any insert, so the pointers stored in tree and model stay valid;
    // values[key] = key lets walk map a value back to its key.
    std::vector<int> values(2000);
    std::mt19937 rng(4242);
    for (int round = 0; round < 20000; ++round) {
        int key = static_cast<int>(rng() % 2000);
        values[key] = key;
        // About one round in three erases; erase and insert give true only when the key was
        // present or new, matching map's erase count and emplace result.
        if (rng() % 3 == 0) {
            EXPECT_EQ(tree.erase(key), model.erase(key) == 1) << key;
        } else {
            EXPECT_EQ(tree.insert(key, &values[key]), model.emplace(key, &values[key]).second) << key;
        }
        // Checks the page shapes 21 times, from round 0 on the empty tree.
        if (round % 997 == 0) {
            ASSERT_EQ(page_fault(tree), "") << "round " << round;
        }
    }
    EXPECT_EQ(tree.size(), static_cast<int>(model.size()));
    for (int key = 0; key < 2000; ++key)
        EXPECT_EQ(tree.find(key), model.count(key) ? model[key] : nullptr) << key;
    int walked = 0;
    tree.walk([&](int *v) {
        EXPECT_EQ(model.count(*v), 1u);
        return ++walked, 0;
    });
    EXPECT_EQ(walked, tree.size());
}

TEST(BTree, TextKeysAndAStoppedWalk)
{
    BTree<std::string, int> names;
    int a = 1, b = 2, c = 3;
    EXPECT_TRUE(names.insert("CLK", &a));
    EXPECT_TRUE(names.insert("A", &b));
    // A duplicate key is refused and the first pointer kept; keys compare with letter case, so
    // "clk" is not found.
    EXPECT_FALSE(names.insert("CLK", &c));
    EXPECT_EQ(names.find("CLK"), &a);
    EXPECT_EQ(names.find("clk"), nullptr);
    // walk stops at the first non-zero result of the callback and returns it.
    EXPECT_EQ(names.walk([](int *v) { return *v == 2 ? 7 : 0; }), 7);
    BTree<std::string, int> moved = std::move(names);
    EXPECT_EQ(moved.size(), 2);
    // The moved-from tree is left empty.
    EXPECT_EQ(names.size(), 0);
}
