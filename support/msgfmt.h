// msgfmt.h: the typed message formatter.
//
// Message texts are printf-like formats that come from outside the program
// (the message database, a simulation program's message statement). They are
// never handed to printf: each conversion takes the next typed argument and is
// checked against it. A conversion whose argument is missing or of the wrong
// kind prints a marker ("<?>" or "<!x>") in its place instead of reading
// memory that was never passed.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One argument of a message: an integer (any width, signed or not), a
// floating value, one character or a text.
struct MsgArg {
    enum Kind : uint8_t { INT, UINT, REAL, CHAR, TEXT };
    Kind kind;
    long long i = 0;    // INT, UINT (as bits), CHAR
    double f = 0.0;     // REAL
    std::string_view s; // TEXT (a null const char* becomes "(null)")

    MsgArg(int v) : kind(INT), i(v) {}
    MsgArg(long v) : kind(INT), i(v) {}
    MsgArg(long long v) : kind(INT), i(v) {}
    MsgArg(short v) : kind(INT), i(v) {}
    MsgArg(unsigned v) : kind(UINT), i(v) {}
    MsgArg(unsigned long v) : kind(UINT), i(static_cast<long long>(v)) {}
    MsgArg(unsigned long long v) : kind(UINT), i(static_cast<long long>(v)) {}
    MsgArg(unsigned short v) : kind(UINT), i(v) {}
    MsgArg(double v) : kind(REAL), f(v) {}
    MsgArg(float v) : kind(REAL), f(v) {}
    MsgArg(char v) : kind(CHAR), i(static_cast<unsigned char>(v)) {}
    MsgArg(const char *v) : kind(TEXT), s(v ? std::string_view(v) : std::string_view("(null)")) {}
    MsgArg(const std::string &v) : kind(TEXT), s(v) {}
    MsgArg(std::string_view v) : kind(TEXT), s(v) {}
};

// Formats `format` with `args` into a new text. Supports the flags "-+ #0",
// width and precision (digits or "*" taking an integer argument), the length
// letters h hh l ll L z j t (accepted and ignored: the argument carries its
// own width), and the conversions d i u o x X c s f F e E g G p % and n
// (n writes nothing and takes no argument). Conversions that do not fit
// their argument print "<!" and the conversion letter and ">"; a missing
// argument prints "<?>". Arguments left over are ignored.
std::string format_msg(std::string_view format, std::span<const MsgArg> args);

// The same with the arguments given in place.
template <typename... A> std::string format_msg_args(std::string_view format, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    return format_msg(format, std::span<const MsgArg>(list, sizeof...(A)));
}

// The argument kinds that `format` asks for, one letter per argument in
// order as a MsgDef names them ("s" text, "d" integer or character, "f"
// floating); "*" widths count as "d". Used by the check that declared
// message numbers fit their texts.
std::string format_arg_kinds(std::string_view format);
