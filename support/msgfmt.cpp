// msgfmt.cpp: the typed message formatter (see msgfmt.h).
//
// A format is scanned conversion by conversion. Each conversion is parsed
// into its flags, width, precision and letter; the letter is checked
// against the kind of the next argument; then the value is rendered by
// snprintf with a conversion built here from the parsed parts and the C
// type of the value, so that no outside text ever reaches printf.
#include "support/msgfmt.h"

#include <cstdio>
#include <cstring>

namespace {

// Widths and precisions above this are taken as this much, so that a
// user's format cannot ask for an enormous text.
constexpr int FIELD_MAX = 1024;

struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length; // h hh l ll L z j t
    char conv = 0;
};

bool is_flag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

bool is_length(char c)
{
    return c == 'h' || c == 'l' || c == 'L' || c == 'z' || c == 'j' || c == 't';
}

// A conversion letter that takes an argument.
bool is_value_letter(char c)
{
    return std::string_view("diuoxXcsfFeEgGp").find(c) != std::string_view::npos;
}

// Reads a width or precision: digits, or "*" taking an integer argument.
// Returns -1 when none was given.
int read_field(std::string_view fmt, std::size_t &i, std::span<const MsgArg> args, std::size_t &next,
               bool &bad)
{
    if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        if (next >= args.size()) {
            bad = true;
            return -1;
        }
        const MsgArg &a = args[next++];
        if (a.kind == MsgArg::REAL || a.kind == MsgArg::TEXT) {
            bad = true;
            return -1;
        }
        // Compared before it is negated: the most negative value has no
        // positive counterpart, and an unsigned one may hold any bits.
        if (a.kind == MsgArg::UINT ? static_cast<unsigned long long>(a.i) > FIELD_MAX
                                   : a.i < -FIELD_MAX || a.i > FIELD_MAX)
            return FIELD_MAX;
        return static_cast<int>(a.i < 0 ? -a.i : a.i);
    }
    if (i >= fmt.size() || fmt[i] < '0' || fmt[i] > '9')
        return -1;
    long v = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        if (v <= FIELD_MAX)
            v = v * 10 + (fmt[i] - '0');
        ++i;
    }
    return static_cast<int>(v > FIELD_MAX ? FIELD_MAX : v);
}

// Builds the snprintf conversion for `cv` with C length `clen` and
// letter `letter`.
std::string c_conversion(const Conversion &cv, const char *clen, char letter)
{
    std::string s = "%" + cv.flags;
    if (cv.width >= 0)
        s += std::to_string(cv.width);
    if (cv.precision >= 0)
        s += "." + std::to_string(cv.precision);
    return s + clen + letter;
}

// Renders one value with a conversion built by c_conversion.
template <typename T> void render(std::string &out, const std::string &cconv, T value)
{
    char small[128];
    int n = std::snprintf(small, sizeof small, cconv.c_str(), value);
    if (n < 0)
        return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), cconv.c_str(), value);
    out.append(big.data(), static_cast<std::size_t>(n));
}

// Pads `text` to the conversion's width (left or right), cut to its precision.
void render_text(std::string &out, const Conversion &cv, std::string_view text)
{
    if (cv.precision >= 0 && text.size() > static_cast<std::size_t>(cv.precision))
        text = text.substr(0, static_cast<std::size_t>(cv.precision));
    std::size_t pad = cv.width > 0 && static_cast<std::size_t>(cv.width) > text.size()
                          ? static_cast<std::size_t>(cv.width) - text.size()
                          : 0;
    bool left = cv.flags.find('-') != std::string::npos;
    if (!left)
        out.append(pad, ' ');
    out.append(text);
    if (left)
        out.append(pad, ' ');
}

// The unsigned value of an integer argument as the length letters ask.
unsigned long long unsigned_value(const MsgArg &a, const std::string &length)
{
    unsigned long long v = static_cast<unsigned long long>(a.i);
    if (length == "hh")
        return v & 0xFFu;
    if (length == "h")
        return v & 0xFFFFu;
    if (length.empty() && a.kind != MsgArg::UINT)
        return v & 0xFFFFFFFFu;
    return v;
}

// Formats one conversion with argument `a` (null when missing).
void render_conv(std::string &out, const Conversion &cv, const MsgArg *a)
{
    if (!a) {
        out += "<?>";
        return;
    }
    bool integer = a->kind == MsgArg::INT || a->kind == MsgArg::UINT || a->kind == MsgArg::CHAR;
    switch (cv.conv) {
    case 'd':
    case 'i':
        if (!integer)
            break;
        if (a->kind == MsgArg::UINT)
            render(out, c_conversion(cv, "ll", 'u'), static_cast<unsigned long long>(a->i));
        else
            render(out, c_conversion(cv, "ll", 'd'), a->i);
        return;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        if (!integer)
            break;
        render(out, c_conversion(cv, "ll", cv.conv), unsigned_value(*a, cv.length));
        return;
    case 'c':
        if (!integer)
            break;
        render_text(out, Conversion{cv.flags, cv.width, -1, "", 's'},
                    std::string(1, static_cast<char>(a->i & 0xFF)));
        return;
    case 's':
        if (a->kind != MsgArg::TEXT)
            break;
        render_text(out, cv, a->s);
        return;
    case 'p':
        if (!integer)
            break;
        render(out, c_conversion(cv, "ll", 'X'), static_cast<unsigned long long>(a->i));
        return;
    default: // f F e E g G
        if (a->kind != MsgArg::REAL)
            break;
        render(out, c_conversion(cv, "", cv.conv), a->f);
        return;
    }
    out += "<!";
    out += cv.conv;
    out += '>';
}

// Parses the conversion after a "%" at fmt[i]; i moves past it.
// Returns false when the text after "%" is no conversion.
bool parse_conv(std::string_view fmt, std::size_t &i, std::span<const MsgArg> args, std::size_t &next,
                Conversion &cv, bool &bad_field)
{
    while (i < fmt.size() && is_flag(fmt[i])) {
        if (cv.flags.find(fmt[i]) == std::string::npos)
            cv.flags += fmt[i];
        ++i;
    }
    cv.width = read_field(fmt, i, args, next, bad_field);
    if (i < fmt.size() && fmt[i] == '.') {
        ++i;
        cv.precision = read_field(fmt, i, args, next, bad_field);
        if (cv.precision < 0)
            cv.precision = 0;
    }
    while (i < fmt.size() && is_length(fmt[i]))
        cv.length += fmt[i++];
    if (i >= fmt.size() || !(is_value_letter(fmt[i]) || fmt[i] == 'n' || fmt[i] == '%'))
        return false;
    cv.conv = fmt[i++];
    return true;
}

} // namespace

std::string format_msg(std::string_view fmt, std::span<const MsgArg> args)
{
    std::string out;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < fmt.size()) {
        std::size_t pct = fmt.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, pct - i));
        i = pct + 1;
        Conversion cv;
        bool bad_field = false;
        if (!parse_conv(fmt, i, args, next, cv, bad_field)) {
            // Not a conversion: the text stands as written.
            out.append(fmt.substr(pct, i - pct));
            continue;
        }
        if (cv.conv == '%') {
            out += '%';
            continue;
        }
        if (cv.conv == 'n')
            continue;
        if (bad_field) {
            out += "<?>";
            if (next < args.size())
                ++next;
            continue;
        }
        render_conv(out, cv, next < args.size() ? &args[next] : nullptr);
        if (next < args.size())
            ++next;
    }
    return out;
}

std::string format_arg_kinds(std::string_view fmt)
{
    std::string kinds;
    std::size_t i = 0;
    while ((i = fmt.find('%', i)) != std::string_view::npos) {
        ++i;
        while (i < fmt.size() && is_flag(fmt[i]))
            ++i;
        auto field = [&] {
            if (i < fmt.size() && fmt[i] == '*') {
                kinds += 'd';
                ++i;
            }
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
                ++i;
        };
        field();
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            field();
        }
        while (i < fmt.size() && is_length(fmt[i]))
            ++i;
        if (i >= fmt.size())
            break;
        char c = fmt[i];
        if (c == '%' || c == 'n') {
            ++i;
            continue;
        }
        if (!is_value_letter(c))
            continue;
        ++i;
        kinds += c == 's' ? 's' : std::strchr("fFeEgG", c) ? 'f' : 'd';
    }
    return kinds;
}
