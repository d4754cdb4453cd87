// msgdef.h: how a program names one numbered message of the message database.
//
// Every number a program prints is declared once where it is used, as
//     inline constexpr MsgDef MSG_FLOW_NO_PART{-4150, "s"};
// with the kinds of the arguments its callers pass, in order:
//     s  text        d  integer (any of %d %i %u %x %X %o %c %ld ...)
//     f  floating    (%f %e %g)
// A test reads every such declaration in the sources and checks that the
// number exists in data/messages and that its text's conversions match.
//
// The calls that print a message (pl_report, fmsg_def, msg_text, sim_report)
// take the MsgDef itself and check at compile time that the arguments of the
// call are as many and of the kinds it declares:
//     pl_report(MSG_FLOW_NO_PART, PL_ERROR, MODULE, part);   // compiles
//     pl_report(MSG_FLOW_NO_PART, PL_ERROR, MODULE, 3);      // does not
// A helper that takes a message and hands it on takes MsgChecked<A...> (or
// MsgOneText) instead of MsgDef, so that its own callers are checked. A
// number known only at run time (a status that is a message number) goes
// through the calls that take the number and a span of MsgArg.
#pragma once
#include <cstdint>
#include <string_view>
#include <type_traits>

struct MsgDef {
    int16_t number;
    const char *args;
};

// The kind letter of a message argument of type T, or 0 for a type that
// no message argument may have.
template <class T> consteval char msg_arg_kind()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return 0;
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        return 'd';
    else if constexpr (std::is_floating_point_v<U>)
        return 'f';
    else if constexpr (std::is_convertible_v<const U &, std::string_view>)
        return 's';
    else
        return 0;
}

// Called only where a call's arguments do not fit its message: reaching it
// at compile time makes the call fail to compile.
void message_arguments_do_not_fit_the_messages_kinds();

consteval bool msg_kinds_are(const char *declared, const char *given)
{
    while (*declared && *declared == *given) {
        ++declared;
        ++given;
    }
    return *declared == *given;
}

// A MsgDef checked against the argument types A of one call.
template <class... A> struct MsgCall {
    int16_t number;
    consteval MsgCall(const MsgDef &def) : number(def.number)
    {
        constexpr char kinds[] = {msg_arg_kind<A>()..., '\0'};
        if (!msg_kinds_are(def.args, kinds))
            message_arguments_do_not_fit_the_messages_kinds();
    }
};

// The parameter type of a call that prints a message with arguments A.
template <class... A> using MsgChecked = std::type_identity_t<MsgCall<A...>>;

// A MsgDef of a message with at most one text argument: the syntax errors
// and the simulator's messages, whose callers always pass one text that
// the message may leave unused.
struct MsgOneText {
    int16_t number;
    consteval MsgOneText(const MsgDef &def) : number(def.number)
    {
        if (!msg_kinds_are(def.args, "") && !msg_kinds_are(def.args, "s"))
            message_arguments_do_not_fit_the_messages_kinds();
    }
};
