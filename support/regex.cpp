// regex.cpp: regular expressions of the line-editor kind (see regex.h).
//
// A pattern compiles into a byte program of items; the matcher runs it by
// backtracking, starred items taking as many repetitions as fit first.
#include "support/regex.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Item codes; a starred item is its code plus one.
enum : uint8_t {
    RX_GROUP = 1,
    RX_CHAR = 2,
    RX_ANY = 4,
    RX_CLASS = 6,
    RX_NCLASS = 8,
    RX_EOT = 10,
    RX_END = 11,
    RX_GROUP_END = 12,
    RX_BACKREF = 18,
};

constexpr int RX_GROUPS = 9;

const char *const ERR_TOO_LONG = "Regular expression too long";
const char *const ERR_NO_PREVIOUS = "No previous regular expression";
const char *const ERR_OPEN_GROUP = "unmatched \\(";
const char *const ERR_CLASS = "missing ]";
const char *const ERR_GROUPS = "too many \\(\\) pairs";
const char *const ERR_CLOSE_GROUP = "unmatched \\)";

// The program being built; `room` keeps two bytes for the end.
struct Builder {
    RegexProgram &prog;
    int len = 0;
    bool put(std::initializer_list<int> bytes)
    {
        if (len + static_cast<int>(bytes.size()) + 2 > RX_PROGRAM_MAX)
            return false;
        for (int b : bytes)
            prog.code[static_cast<std::size_t>(len++)] = static_cast<uint8_t>(b);
        return true;
    }
};

// Compiles a class starting after its "[" at pattern[i]; i moves past the
// "]". The members go straight behind the item's two bytes, where they
// stay when the class fits. Returns null or an error text.
const char *compile_class(const unsigned char *p, std::size_t &i, Builder &b, int &item)
{
    bool negated = p[i] == '^';
    if (negated)
        ++i;
    // Room for the members: what the program has left after the item's
    // two bytes and the two of the end (negative: not even the item fits).
    int start = b.len + 2;
    int left = RX_PROGRAM_MAX - 2 - start;
    int room = std::clamp(left, 0, 255);
    uint8_t *members = b.prog.code.data() + std::min(start, RX_PROGRAM_MAX);
    int count = 0;
    bool full = false;
    auto add_range = [&](int from, int to) {
        for (int c = from; c <= to; ++c) {
            if (count == 255) {
                full = true;
                return;
            }
            if (count < room)
                members[count] = static_cast<uint8_t>(c);
            ++count;
        }
    };
    bool first = true;
    int prev = -1;
    for (;; first = false) {
        int c = p[i];
        if (c == '\0')
            return ERR_CLASS;
        ++i;
        if (c == ']' && !first)
            break;
        if (c == '-' && prev >= 0 && p[i] != ']' && p[i] != '\0') {
            add_range(prev + 1, p[i++]);
            prev = -1;
            continue;
        }
        add_range(c, c);
        prev = c;
    }
    // The count byte holds 1 + the members: a class of 255 or more members
    // does not fit it.
    if (full || count + 1 > 255 || count > left)
        return ERR_TOO_LONG;
    item = b.len;
    b.prog.code[static_cast<std::size_t>(b.len)] = negated ? RX_NCLASS : RX_CLASS;
    b.prog.code[static_cast<std::size_t>(b.len + 1)] = static_cast<uint8_t>(count + 1);
    b.len += 2 + count;
    return nullptr;
}

// Compiles a pattern without its leading "^".
const char *compile(const unsigned char *p, Builder &b)
{
    int item = -1; // the item a "*" would star, -1 for none
    int stack[RX_GROUPS], depth = 0, groups = 0;
    for (std::size_t i = 0; p[i];) {
        int c = p[i++];
        if (c == '$' && p[i] == '\0') {
            if (!b.put({RX_EOT}))
                return ERR_TOO_LONG;
            item = -1;
            continue;
        }
        if (c == '*' && item >= 0) {
            uint8_t &code = b.prog.code[static_cast<std::size_t>(item)];
            if (code % 2 == 0)
                ++code;
            continue;
        }
        if (c == '.') {
            item = b.len;
            if (!b.put({RX_ANY}))
                return ERR_TOO_LONG;
            continue;
        }
        if (c == '[') {
            if (const char *err = compile_class(p, i, b, item))
                return err;
            continue;
        }
        if (c == '\\' && p[i] != '\0') {
            int e = p[i++];
            if (e == '(') {
                if (groups == RX_GROUPS)
                    return ERR_GROUPS;
                stack[depth++] = groups;
                if (!b.put({RX_GROUP, groups++}))
                    return ERR_TOO_LONG;
                item = -1;
                continue;
            }
            if (e == ')') {
                if (depth == 0)
                    return ERR_CLOSE_GROUP;
                if (!b.put({RX_GROUP_END, stack[--depth]}))
                    return ERR_TOO_LONG;
                item = -1;
                continue;
            }
            if (e >= '1' && e <= '9') {
                item = b.len;
                if (!b.put({RX_BACKREF, e - '1'}))
                    return ERR_TOO_LONG;
                continue;
            }
            c = e;
        }
        item = b.len;
        if (!b.put({RX_CHAR, c}))
            return ERR_TOO_LONG;
    }
    if (depth > 0)
        return ERR_OPEN_GROUP;
    b.prog.code[static_cast<std::size_t>(b.len++)] = RX_END;
    b.prog.code[static_cast<std::size_t>(b.len++)] = 0;
    return nullptr;
}

// Runs of the matcher a program with back-references may take before the
// match is given up as too costly to decide.
constexpr long RX_STEP_LIMIT = 1L << 20;

// The state of one match: the text, the group positions and the bounds on
// backtracking. Without back-references the outcome from an item at a
// text position never depends on how it was reached, so each failure is
// remembered and never tried again: starred items then cost polynomial
// time, not exponential. With back-references a step count bounds the work.
struct Matcher {
    const unsigned char *text = nullptr;
    const uint8_t *code = nullptr;
    int start[RX_GROUPS];
    int end[RX_GROUPS];
    int text_len = 0;
    bool backrefs = false;
    long steps = 0;
    bool gave_up = false;
    std::vector<uint8_t> failed; // bit pc * (text_len + 1) + t

    bool known_failure(int pc, int t) const
    {
        if (failed.empty())
            return false;
        std::size_t bit = static_cast<std::size_t>(pc) * static_cast<std::size_t>(text_len + 1) +
                          static_cast<std::size_t>(t);
        return failed[bit / 8] & (1u << (bit % 8));
    }

    void note_failure(int pc, int t)
    {
        if (backrefs)
            return;
        if (failed.empty())
            failed.assign(
                (static_cast<std::size_t>(RX_PROGRAM_MAX) * static_cast<std::size_t>(text_len + 1) + 7) / 8,
                0);
        std::size_t bit = static_cast<std::size_t>(pc) * static_cast<std::size_t>(text_len + 1) +
                          static_cast<std::size_t>(t);
        failed[bit / 8] = static_cast<uint8_t>(failed[bit / 8] | (1u << (bit % 8)));
    }

    void clear()
    {
        for (int g = 0; g < RX_GROUPS; ++g)
            start[g] = end[g] = -1;
    }

    // Does the single (unstarred) item at `pc` match at `t`? Returns the
    // characters it consumes, or -1.
    int one(int pc, int t) const
    {
        int c = text[t];
        switch (code[pc] & ~1) {
        case RX_CHAR:
            return c != 0 && c == code[pc + 1] ? 1 : -1;
        case RX_ANY:
            return c != 0 ? 1 : -1;
        case RX_CLASS:
        case RX_NCLASS: {
            if (c == 0)
                return -1;
            bool in = memchr(code + pc + 2, c, static_cast<std::size_t>(code[pc + 1] - 1)) != nullptr;
            return in == ((code[pc] & ~1) == RX_CLASS) ? 1 : -1;
        }
        case RX_BACKREF: {
            int g = code[pc + 1];
            if (end[g] < 0 || start[g] < 0)
                return -1;
            int n = end[g] - start[g];
            const char *here = reinterpret_cast<const char *>(text + t);
            if (strnlen(here, static_cast<std::size_t>(n)) < static_cast<std::size_t>(n))
                return -1;
            return memcmp(text + start[g], here, static_cast<std::size_t>(n)) == 0 ? n : -1;
        }
        }
        return -1;
    }

    static int item_size(const uint8_t *code, int pc)
    {
        switch (code[pc] & ~1) {
        case RX_CLASS:
        case RX_NCLASS:
            return 2 + code[pc + 1] - 1;
        case RX_ANY:
            return 1;
        default:
            return 2;
        }
    }

    // Runs the program from item `pc` at text position `t`. Returns the
    // position where the end item was reached, or -1.
    int run(int pc, int t)
    {
        for (;;) {
            uint8_t op = code[pc];
            switch (op) {
            case RX_END:
                return t;
            case RX_EOT:
                if (text[t] != 0)
                    return -1;
                ++pc;
                continue;
            case RX_GROUP:
                start[code[pc + 1]] = t;
                pc += 2;
                continue;
            case RX_GROUP_END:
                end[code[pc + 1]] = t;
                pc += 2;
                continue;
            }
            int size = item_size(code, pc);
            if (op % 2 == 0) {
                int n = one(pc, t);
                if (n < 0)
                    return -1;
                t += n;
                pc += size;
                continue;
            }
            return run_star(pc, size, t);
        }
    }

    // A starred item: as many repetitions as fit, then fewer. Every
    // repetition of one item consumes the same number of characters (one,
    // or the group's text for a back-reference).
    int run_star(int pc, int size, int t)
    {
        if (known_failure(pc, t) || gave_up)
            return -1;
        if (backrefs && ++steps > RX_STEP_LIMIT) {
            gave_up = true;
            return -1;
        }
        int step = one(pc, t);
        int count = 0;
        if (step > 0)
            while (one(pc, t + count * step) == step)
                ++count;
        int saved_start[RX_GROUPS], saved_end[RX_GROUPS];
        memcpy(saved_start, start, sizeof start);
        memcpy(saved_end, end, sizeof end);
        for (int k = count; k >= 0; --k) {
            int r = run(pc + size, t + k * (step > 0 ? step : 0));
            if (r >= 0)
                return r;
            if (gave_up)
                return -1;
            memcpy(start, saved_start, sizeof start);
            memcpy(end, saved_end, sizeof end);
        }
        note_failure(pc, t);
        return -1;
    }
};

// Does a compiled program hold a back-reference?
bool has_backrefs(const uint8_t *code)
{
    for (int pc = 0; code[pc] != RX_END;) {
        switch (code[pc]) {
        case RX_EOT:
            ++pc;
            continue;
        case RX_GROUP:
        case RX_GROUP_END:
            pc += 2;
            continue;
        }
        if ((code[pc] & ~1) == RX_BACKREF)
            return true;
        pc += Matcher::item_size(code, pc);
    }
    return false;
}

} // namespace

const char *rx_compile(const char *pattern, RegexProgram &program, int &anchor)
{
    if (!pattern || !*pattern)
        return program.code[0] != 0 ? nullptr : ERR_NO_PREVIOUS;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pattern);
    anchor = 0;
    if (*p == '^') {
        anchor = 1;
        ++p;
    }
    Builder b{program};
    const char *err = compile(p, b);
    if (err)
        program.code[0] = 0;
    return err;
}

int rx_match(const char *text, const RegexProgram &program, int anchor)
{
    if (!text || program.code[0] == 0)
        return -1;
    Matcher m;
    m.text = reinterpret_cast<const unsigned char *>(text);
    m.code = program.code.data();
    m.clear();
    std::size_t text_len = strlen(text);
    if (text_len > static_cast<std::size_t>(INT_MAX) / RX_PROGRAM_MAX)
        return RX_TOO_COSTLY;
    m.text_len = static_cast<int>(text_len);
    m.backrefs = has_backrefs(program.code.data());
    if (anchor) {
        int r = m.run(0, 0);
        return m.gave_up ? RX_TOO_COSTLY : r < 0 ? -1 : r;
    }
    int len = m.text_len;
    bool literal = program.code[0] == RX_CHAR;
    for (int t = 0; t <= len; ++t) {
        if (literal && m.text[t] != program.code[1])
            continue;
        m.clear();
        int r = m.run(0, t);
        if (m.gave_up)
            return RX_TOO_COSTLY;
        if (r >= 0)
            return r - t;
    }
    return -1;
}
