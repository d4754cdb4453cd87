// Tests of the order-4 B-tree that holds the simulator's names, processes and
// signal states: search, growth by page splits, and its walk order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/symtab.h"

namespace {

std::vector<std::string> walk_keys(const NameTree<std::string> &t)
{
    std::vector<std::string> out;
    t.walk([&](std::string *s) {
        out.push_back(*s);
        return 0;
    });
    return out;
}

TEST(NameTree, FindsEveryKeyAndRefusesDuplicates)
{
    NameTree<std::string> t;
    std::vector<std::unique_ptr<std::string>> store;
    std::mt19937 rng(7);
    std::map<std::string, std::string *> model;
    for (int i = 0; i < 3000; i++) {
        std::string key = "k" + std::to_string(rng() % 5000);
        store.push_back(std::make_unique<std::string>(key));
        bool added = t.insert(key, store.back().get());
        EXPECT_EQ(added, model.count(key) == 0);
        if (added)
            model[key] = store.back().get();
    }
    EXPECT_EQ(t.size(), static_cast<int>(model.size()));
    for (auto &[k, p] : model)
        EXPECT_EQ(t.find(k), p);
    EXPECT_EQ(t.find("absent"), nullptr);
    auto keys = walk_keys(t);
    EXPECT_EQ(keys.size(), model.size());
    std::sort(keys.begin(), keys.end());
    EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end());
}

// With keys 01 .. 09 entered in order the root page splits once: the ninth
// key makes the page of eight split around 05, so the root holds 05 with
// the pages {01..04} and {06..09}. The walk visits a page's items, then its
// leftmost subtree, then each item's right subtree.
TEST(NameTree, WalkOrderAfterOneSplit)
{
    NameTree<std::string> t;
    std::vector<std::unique_ptr<std::string>> store;
    for (int i = 1; i <= 9; i++) {
        store.push_back(std::make_unique<std::string>("0" + std::to_string(i)));
        t.insert(*store.back(), store.back().get());
    }
    EXPECT_EQ(walk_keys(t), (std::vector<std::string>{"05", "01", "02", "03", "04", "06", "07", "08", "09"}));
}

// Keys 10, 20, ..., 90 then 85: the split hands 50 up; 85 goes into the right
// page {60 70 80 85 90}; a walk stops at the first nonzero callback result.
TEST(NameTree, WalkStopsAtFirstNonzero)
{
    NameTree<std::string> t;
    std::vector<std::unique_ptr<std::string>> store;
    for (const char *k : {"10", "20", "30", "40", "50", "60", "70", "80", "90", "85"}) {
        store.push_back(std::make_unique<std::string>(k));
        t.insert(k, store.back().get());
    }
    EXPECT_EQ(walk_keys(t),
              (std::vector<std::string>{"50", "10", "20", "30", "40", "60", "70", "80", "85", "90"}));
    int seen = 0;
    int rc = t.walk([&](std::string *s) {
        seen++;
        return *s == "20" ? 42 : 0;
    });
    EXPECT_EQ(rc, 42);
    EXPECT_EQ(seen, 3);
}

TEST(NameTree, NamesAreCaseSensitive)
{
    SymbolTable st;
    ASSERT_EQ(sym_init(st), 0);
    EXPECT_EQ(sym_lookup(st, "simulate")->kind, SK_SIMULATE);
    EXPECT_EQ(sym_lookup(st, "SIMULATE")->kind, SK_SIMULATE);
    EXPECT_EQ(sym_lookup(st, "Simulate"), nullptr);
    EXPECT_EQ(sym_lookup(st, "vcc")->value, 1.0f);
    EXPECT_EQ(sym_lookup(st, "RACE")->value, -2.0f);
    EXPECT_EQ(sym_lookup(st, "unknown")->value, -1.0f);
    EXPECT_EQ(sym_lookup(st, "LOG10")->kind, SK_BUILTIN);
    EXPECT_EQ(sym_lookup(st, ".")->value, 0.0f);
    SimSymbol *a = sym_enter(st, "a", SK_VAR, -1.0f);
    EXPECT_EQ(sym_enter(st, "a", SK_VAR, 5.0f), a);
    EXPECT_EQ(a->value, -1.0f);
}

} // namespace
