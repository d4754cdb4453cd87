// partspat.cpp: pattern checks and matching for the parts-database builder.
#include "tools/partspat.h"

#include <regex.h>

namespace {

// This is the limit for pattern_program_size, checked before regcomp.
const size_t RX_PROGRAM_MAX = 512;
const int RX_CLASS_MAX = 254; // members a class's count byte can hold
// This is the most "\(" groups a pattern may open, which also bounds the back references \1 to \9.
const int RX_GROUPS_MAX = 9;

// Members of the class opening at pattern[i] ("[" already seen at i - 1);
// `i` ends behind the closing "]". Negative with `why` set on a fault.
int class_members(const std::string &p, size_t &i, std::string &why)
{
    // A leading "^" negates the class and is not counted. Because first is set after it, a "]"
    // right after "[" or "[^" is a literal member: "[]A]" has 2 members.
    if (i < p.size() && p[i] == '^')
        i++;
    size_t first = i;
    int members = 0;
    while (i < p.size()) {
        char c = p[i];
        if (c == ']' && i != first) {
            i++;
            return members;
        }
        // A "[:", "[=" or "[." is refused wherever it appears in the class.
        if (c == '[' && i + 1 < p.size() && (p[i + 1] == ':' || p[i + 1] == '=' || p[i + 1] == '.')) {
            why = "character class names ([: :], [= =], [. .]) are not supported";
            return -1;
        }
        // A range adds hi - lo + 1 members, so "A-Z" adds 26. A "-" just before "]" is literal:
        // "[A-]" has 2 members.
        if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
            unsigned char lo = (unsigned char)c, hi = (unsigned char)p[i + 2];
            if (hi < lo) {
                why = std::string("reversed range ") + c + "-" + p[i + 2];
                return -1;
            }
            members += hi - lo + 1;
            i += 3;
            continue;
        }
        members++;
        i++;
    }
    // The scan runs to the end of the whole string, so a class left open becomes a fault here.
    why = "missing ]";
    return -1;
}

} // namespace

std::string check_part_pattern(const std::string &p)
{
    if (p.size() < 2 || p.front() != '^' || p.back() != '$')
        return "pattern \"" + p + "\" is not anchored (^...$)";
    // A final "$" behind a backslash is a literal, so the pattern has no end anchor.
    if (p.size() >= 3 && p[p.size() - 2] == '\\')
        return "pattern \"" + p + "\" ends in an escaped $ and so is not anchored";
    for (char c : p)
        if (c >= 'a' && c <= 'z')
            return "pattern \"" + p + "\" holds lower-case letters (names are matched upper-cased)";
        else if ((unsigned char)c < 32 || (unsigned char)c >= 127)
            return "pattern \"" + p + "\" holds a control or non-ASCII character";
    int open = 0, groups = 0;
    bool have_item = false; // an item stands before the current place that "*" may star
    std::string why;
    size_t end = p.size() - 1; // the final "$"
    // The loop walks only between the two anchors.
    for (size_t i = 1; i < end;) {
        char c = p[i++];
        if (c == '\\') {
            if (i >= end)
                return "pattern \"" + p + "\" ends in a backslash";
            char n = p[i++];
            // Groups are counted in the order they open. have_item is cleared so that a "*" right
            // after "\(" is taken as a literal, by the toggle below.
            if (n == '(') {
                if (++groups > RX_GROUPS_MAX)
                    return "pattern \"" + p + "\": too many \\(\\) pairs";
                open++;
                have_item = false;
            } else if (n == ')') {
                if (open == 0)
                    return "pattern \"" + p + "\": unmatched \\)";
                open--;
                if (i < end && p[i] == '*')
                    return "pattern \"" + p + "\": \"*\" after \\) is not supported";
                have_item = false;
            } else if (n >= '1' && n <= '9') {
                // The check is against groups opened so far, not groups closed: "^\(A\)\2$" is
                // refused, while "\(A\1\)" passes here.
                if (n - '0' > groups)
                    return "pattern \"" + p + "\": \\" + n + " refers to a group not yet opened";
                have_item = true;
            } else if (n == '.' || n == '*' || n == '[' || n == ']' || n == '^' || n == '$' || n == '\\') {
                have_item = true;
            } else {
                return "pattern \"" + p + "\": escape \\" + n + " is not supported";
            }
        } else if (c == '[') {
            int members = class_members(p, i, why);
            if (members < 0)
                return "pattern \"" + p + "\": " + why;
            // The class must close before the final "$".
            if (i > end)
                return "pattern \"" + p + "\": missing ]";
            // For example, "[ -~]" counts 126 - 32 + 1 = 95 members, which is within the limit.
            if (members > RX_CLASS_MAX)
                return "pattern \"" + p + "\": a class of " + std::to_string(members) +
                       " members (at most 254)";
            have_item = true;
        } else if (c == '*') {
            // After "B*" have_item is false, so a second "*" would be taken as a literal by the
            // toggle. That is why "**" after an item is refused outright.
            if (have_item && i < end && p[i] == '*')
                return "pattern \"" + p + "\": \"**\" is not supported";
            have_item = !have_item; // a leading "*" is a literal item, a later one stars
        } else if (c == '^') {
            return "pattern \"" + p + "\": \"^\" inside the pattern must be escaped";
        } else if (c == '$') {
            return "pattern \"" + p + "\": \"$\" inside the pattern must be escaped";
        } else {
            have_item = true;
        }
    }
    if (open > 0)
        return "pattern \"" + p + "\": unmatched \\(";
    if (pattern_program_size(p) > RX_PROGRAM_MAX)
        return "pattern \"" + p + "\": regular expression too long";
    regex_t rx;
    // A final compile as a POSIX basic expression (no REG_EXTENDED) catches anything the checks
    // above let through. REG_NOSUB is used because only success or failure is needed.
    if (regcomp(&rx, p.c_str(), REG_NOSUB) != 0)
        return "pattern \"" + p + "\" does not compile";
    regfree(&rx);
    return "";
}

size_t pattern_program_size(const std::string &p)
{
    size_t size = 2; // end item and 0 byte
    // Worked example: "^AB*$" gives 2, plus 1 for the "$", plus 2 for A and 2 for B, and 0 for the
    // "*", which totals 7.
    size_t i = (!p.empty() && p[0] == '^') ? 1 : 0;
    size_t end = (!p.empty() && p.back() == '$') ? p.size() - 1 : p.size();
    if (end < p.size())
        size += 1; // end of text
    bool have_item = false;
    std::string why;
    while (i < end) {
        char c = p[i++];
        // Each escape costs two bytes, "\(" and "\)" included. Those two leave have_item false, so
        // a "*" after them costs two bytes as a literal.
        if (c == '\\' && i < end) {
            char n = p[i++];
            size += 2;
            have_item = n != '(' && n != ')';
        } else if (c == '[') {
            int members = class_members(p, i, why);
            // A class costs 2 bytes plus its members, so "[A-C]" costs 5. A faulty class counts as
            // having no members.
            size += 2 + size_t(members < 0 ? 0 : members);
            have_item = true;
        } else if (c == '*' && have_item) {
            have_item = false; // stars the item before: no byte of its own
        } else if (c == '.') {
            size += 1;
            have_item = true;
        } else {
            size += 2;
            have_item = true;
        }
    }
    return size;
}

bool pattern_matches(const std::string &pattern, const std::string &name)
{
    regex_t rx;
    // A pattern that does not compile never matches.
    if (regcomp(&rx, pattern.c_str(), REG_NOSUB) != 0)
        return false;
    // Matching the whole name relies on the "^...$" anchors that check_part_pattern requires.
    bool hit = regexec(&rx, name.c_str(), 0, nullptr, 0) == 0;
    regfree(&rx);
    return hit;
}
