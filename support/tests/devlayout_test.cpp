// Tests of the device files' layout: the check list's walker over whole,
// filled and cut-short lists, the data words each code's reader takes, and
// the ranges of the JEDEC defaults header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/devlayout.h"

namespace {

// The entries a walk hands out, as "code:count:data words" texts, and
// whether the list was whole.
struct Walk {
    // Each entry reads "code:count:" and then every data word followed by a blank.
    std::vector<std::string> entries;
    bool whole = false;
    // Filled by the walker only when the list is cut short: where the entry starts, and its code
    // and count.
    CheckEntry cut;
};

// Records each entry walk_check_list hands to the callback, and whether the walk finished whole.
Walk walk(const std::vector<int16_t> &list)
{
    Walk w;
    w.whole = walk_check_list(
        list,
        [&w](const CheckEntry &e) {
            std::string t = std::to_string(e.code) + ":" + std::to_string(e.count) + ":";
            for (int16_t d : e.data)
                t += std::to_string(d) + " ";
            w.entries.push_back(t);
        },
        &w.cut);
    return w;
}

// A list may end by running out or at CHECK_END, and words after CHECK_END are ignored. Fillers
// are passed over. In the last case CHECK_PRELOAD's reader takes two words even with count 0, so
// its data is "4 0". The next entry starts right after the count, so the CHECK_CODE4 word is read
// again as "4:0:".
TEST(CheckListWalk, EntriesInOrder)
{
    struct {
        const char *name;
        std::vector<int16_t> list;
        std::vector<std::string> entries;
    } cases[] = {
        {"empty", {}, {}},
        {"only the end word", {CHECK_END, 3, 1, 7}, {}},
        {"fillers are passed over", {CHECK_FILLER, 6, 1, 4, CHECK_FILLER, -1}, {"6:1:4 "}},
        {"the end of the list ends the walk", {CHECK_PRELOAD, 2, 3, 5}, {"12:2:3 5 "}},
        {"a code of no number takes its count", {CHECK_KIND_LIST, 3, 23, 32, 33, -1}, {"3:3:23 32 33 "}},
        {"a longer count than the reader's is given whole",
         {CHECK_INPUT_REGISTERS, 3, 1, 0, 9, -1},
         {"5:3:1 0 9 "}},
        {"a shorter count: the reader's words, the next entry after the count",
         {CHECK_PRELOAD, 0, CHECK_CODE4, 0, -1},
         {"12:0:4 0 ", "4:0:"}},
    };
    for (const auto &c : cases) {
        Walk w = walk(c.list);
        EXPECT_TRUE(w.whole) << c.name;
        EXPECT_EQ(w.entries, c.entries) << c.name;
    }
}

// at is the index of the cut entry's code word. A count of -1 means there was no count word. In
// the fourth case, CHECK_PRELOAD at index 1 has a count but only one of its reader's two words.
// CHECK_RULE_FLAGS needs seven data words and finds six.
TEST(CheckListWalk, AListCutShortEndsAtItsEntry)
{
    struct {
        const char *name;
        std::vector<int16_t> list;
        size_t entries, at;
        int code, count;
    } cases[] = {
        {"no count word", {CHECK_CODE4, 0, CHECK_PRELOAD}, 1, 2, CHECK_PRELOAD, -1},
        {"a negative count", {CHECK_KIND_LIST, -2, 1, 2}, 0, 0, CHECK_KIND_LIST, -2},
        {"the count passes the end", {CHECK_KIND_LIST, 3, 1, 2}, 0, 0, CHECK_KIND_LIST, 3},
        {"the reader's words pass the end", {CHECK_FILLER, CHECK_PRELOAD, 0, 1}, 0, 1, CHECK_PRELOAD, 0},
        {"the rule flags need seven words",
         {CHECK_RULE_FLAGS, 7, 1, 1, 1, 1, 1, 1},
         0,
         0,
         CHECK_RULE_FLAGS,
         7},
    };
    for (const auto &c : cases) {
        Walk w = walk(c.list);
        EXPECT_FALSE(w.whole) << c.name;
        EXPECT_EQ(w.entries.size(), c.entries) << c.name;
        EXPECT_EQ(w.cut.at, c.at) << c.name;
        EXPECT_EQ(w.cut.code, c.code) << c.name;
        EXPECT_EQ(w.cut.count, c.count) << c.name;
    }
}

// The second argument is the entry's count, 9. Codes that take their count, including the unlisted
// code 6, return 9, and the others return their reader's fixed number of words. exact tells
// whether the count must equal that number.
TEST(CheckListWalk, DataWordsOfEachCode)
{
    struct {
        int code, words;
        bool exact;
    } cases[] = {
        {CHECK_ASYNC_INPUTS, 0, true},
        {CHECK_RULE_FLAGS, 7, true},
        {CHECK_COMMON_SIGNALS, 5, true},
        {CHECK_KIND_LIST, 9, false},
        {CHECK_CODE4, 9, false},
        {CHECK_INPUT_REGISTERS, 2, false},
        {CHECK_JEDEC_WORD, 4, false},
        {CHECK_FUSE_SETTINGS, 6, false},
        {CHECK_PIN_LIST, 4, false},
        {CHECK_MC_BITS, 2, false},
        {CHECK_PRELOAD, 2, false},
        {CHECK_ENABLE_ROW, 1, true},
        {6, 9, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(check_data_words(c.code, 9), c.words) << c.code;
        EXPECT_EQ(check_count_exact(c.code), c.exact) << c.code;
    }
}

// A header of a small device that the assembler takes.
struct Header {
    // Every word not set below is zero.
    uint16_t h[JAF_HEADER_WORDS] = {};
    Header()
    {
        h[JAF_ID] = JAF_ID_WORD;
        h[JAF_REVISION] = JAF_REVISION_WORD;
        h[JAF_LINE] = 32;
        h[JAF_PINS] = h[JAF_INPUT_PINS] = 20;
        h[JAF_FUSES] = 2048;
        h[JAF_CONTROL_ENTRIES] = 1;
    }
};

// jaf_header_fault returns the index of the first word out of range, or -1. With 2048 fuses, a
// TURBO value of 2049 faults. With one control entry, a control row 0 of 2 faults.
TEST(JedecDefaultsHeader, TheFirstWordOutOfRange)
{
    struct {
        const char *name;
        int word;
        long value;
        int fault;
    } cases[] = {
        {"in range", JAF_LINE, 32, -1},
        {"the largest line", JAF_LINE, JAF_MAX_LINE, -1},
        {"a line too long", JAF_LINE, JAF_MAX_LINE + 1, JAF_LINE},
        {"no line width", JAF_LINE, 0, JAF_LINE},
        {"no fuses", JAF_FUSES, 0, JAF_FUSES},
        {"too many fuses", JAF_FUSES, JAF_MAX_FUSES + 1, JAF_FUSES},
        {"pin 70", JAF_PINS, JAF_MAX_PINS + 1, JAF_PINS},
        {"a negative word", JAF_MACROCELLS, 0x8000, JAF_MACROCELLS},
        {"the last pool index", JAF_POOL_LAST, JAF_MAX_POOL_LAST, -1},
        {"control row 0 longer than the rows", JAF_CONTROL_ZERO, 2, JAF_CONTROL_ZERO},
        {"TURBO bits beyond the fuses", JAF_TURBO, 2049, JAF_TURBO},
        {"any runs", JAF_RUNS, 0xFFFF, -1},
    };
    for (const auto &c : cases) {
        Header h;
        // 0x8000 fits the uint16_t but has its sign bit set, so the header reads it as a negative
        // word.
        h.h[c.word] = uint16_t(c.value);
        EXPECT_EQ(jaf_header_fault(h.h), c.fault) << c.name;
    }
}

} // namespace
