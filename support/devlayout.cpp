// devlayout.cpp: the check list's walker and data words, and the ranges of
// the JEDEC defaults header (see devlayout.h).
#include "support/devlayout.h"

#include <algorithm>

namespace {

// The data words each code's reader takes; exact: the count must be that.
struct CheckWords {
    int code;
    int words;
    bool exact;
};
const CheckWords check_words[] = {
    {CHECK_ASYNC_INPUTS, 0, true},     {CHECK_RULE_FLAGS, 7, true},  {CHECK_COMMON_SIGNALS, 5, true},
    {CHECK_INPUT_REGISTERS, 2, false}, {CHECK_JEDEC_WORD, 4, false}, {CHECK_FUSE_SETTINGS, 6, false},
    {CHECK_PIN_LIST, 4, false},        {CHECK_MC_BITS, 2, false},    {CHECK_PRELOAD, 2, false},
    {CHECK_ENABLE_ROW, 1, true},
};

const CheckWords *check_words_of(int code)
{
    for (const CheckWords &w : check_words)
        if (w.code == code)
            return &w;
    return nullptr;
}

// The largest value of each header word that has one, in the order of the
// words; the others take any 16-bit value (or are checked against another).
const struct {
    int word;
    long limit;
} header_limits[] = {
    {JAF_LINE, JAF_MAX_LINE},
    {JAF_PINS, JAF_MAX_PINS},
    {JAF_INPUT_PINS, JAF_MAX_PINS},
    {JAF_INPUT_CODES, JAF_MAX_INPUT_CODES},
    {JAF_MACROCELLS, JAF_MAX_MACROCELLS},
    {JAF_MC_CODES, JAF_MAX_MC_CODES},
    {JAF_ROWS, JAF_MAX_ROWS},
    {JAF_CONTROL_ROWS, JAF_MAX_CONTROL_ROWS},
    {JAF_CONTROL_ENTRIES, JAF_MAX_CONTROL_ENTRIES},
    {JAF_POOL_LAST, JAF_MAX_POOL_LAST},
    {JAF_FUSES, JAF_MAX_FUSES},
    {JAF_STEERING, JAF_MAX_STEERING},
};

} // namespace

int check_data_words(int code, int count)
{
    const CheckWords *w = check_words_of(code);
    return w ? w->words : count;
}

bool check_count_exact(int code)
{
    const CheckWords *w = check_words_of(code);
    return w && w->exact;
}

bool walk_check_list(std::span<const int16_t> list, const std::function<void(const CheckEntry &)> &fn,
                     CheckEntry *cut)
{
    std::size_t i = 0;
    while (i < list.size() && list[i] != CHECK_END) {
        if (list[i] == CHECK_FILLER) {
            ++i;
            continue;
        }
        CheckEntry e;
        e.code = list[i];
        e.at = i;
        e.count = i + 1 < list.size() ? list[i + 1] : -1;
        std::size_t room = list.size() - std::min(list.size(), i + 2);
        std::size_t words =
            e.count < 0 ? 0 : std::size_t(std::max(e.count, check_data_words(e.code, e.count)));
        if (e.count < 0 || words > room) {
            if (cut)
                *cut = e;
            return false;
        }
        e.data = list.subspan(i + 2, words);
        fn(e);
        i += std::size_t(e.count) + 2;
    }
    return true;
}

int jaf_header_fault(const uint16_t h[JAF_HEADER_WORDS])
{
    for (const auto &l : header_limits)
        if (h[l.word] > l.limit)
            return l.word;
    if (h[JAF_LINE] == 0)
        return JAF_LINE; // the line width divides the fuse field
    if (h[JAF_FUSES] == 0)
        return JAF_FUSES;
    if (h[JAF_CONTROL_ZERO] > h[JAF_CONTROL_ENTRIES])
        return JAF_CONTROL_ZERO;
    if (h[JAF_TURBO] > h[JAF_FUSES])
        return JAF_TURBO; // TURBO bits are the last fuses
    return -1;
}
