// reporter.h: the numbered error reporter of the compilers and the design
// database code.
//
// pl_report looks a message text up in the message database, prints one line
// in the fixed form of its report type on the reporter's channel, counts
// errors and warnings, stops printing warnings after 25 and ends the run after
// the 26th error. Fatal reports end the run through pl_fatal_exit, which calls
// one hook: in the programs it exits with status 1, in tests it may throw.
#pragma once
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "support/msgdef.h"
#include "support/msgfmt.h"

// Report types.
enum PlReportType {
    PL_SYNTAX = 1, // syntax error: text " on line %s at \"%s\""
    PL_FATAL = 2,  // fatal error: ends the run
    PL_WARNING = 3,
    PL_ERROR = 4,
    PL_INFO = 5,
};

// Reports message `number`, known only at run time (a status that is a
// message number), unchecked; a syntax error takes the line, the argument
// and the token as its three texts.
void pl_report_args(int number, int type, const char *module, std::span<const MsgArg> args);

// Reports message `def` with its arguments (at most eight), checked at
// compile time against the kinds the MsgDef declares. Returns only for
// types 3, 4 and 5 below the error limit.
//     pl_report(MSG_UNKNOWN_OPTION, PL_ERROR, MODULE, name);
template <class... A>
void pl_report(MsgChecked<A...> def, PlReportType type, const char *module, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    pl_report_args(def.number, type, module, std::span<const MsgArg>(list, sizeof...(A)));
}

// A syntax error: the current line as text (pl_line_text), the message's
// one argument and the token it stands at.
void pl_syntax(MsgOneText def, const char *module, std::string_view line, std::string_view arg,
               std::string_view token);

void pl_set_channel(uint16_t channel);
void pl_set_macro_name(const std::string &name);
void pl_reset_reporter(uint16_t channel, int full);
std::string pl_line_text();
void pl_set_line(long line);
long pl_line();
void pl_set_line_counting(int on);
void pl_count_line();
long pl_error_count();
long pl_warning_count();

// Prints the closing line of message -4359 and ends the run through the hook.
[[noreturn]] void pl_fatal_exit(const char *module);

// What a fatal end does after its closing line. The default hook ends the
// process with status 1; a hook that returns is followed by that exit too.
using PlFatalHook = void (*)(const char *module);
void pl_set_fatal_hook(PlFatalHook hook);

// The exception thrown by pl_fatal_throw, the hook for tests.
struct PlFatal : std::exception {
    std::string module;
    explicit PlFatal(const char *m) : module(m ? m : "") {}
    const char *what() const noexcept override { return "fatal report"; }
};
void pl_fatal_throw(const char *module);
