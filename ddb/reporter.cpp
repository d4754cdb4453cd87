// reporter.cpp: the numbered error reporter.
//
// One routine prints every numbered diagnostic of the compilers and the
// design database code in the fixed line form of its report type, counts
// errors and warnings, caps the warnings at 25 and ends the run after the
// 26th error or on a fatal report, always through pl_fatal_exit.
#include "ddb/reporter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/parslib.h"
#include "support/breakh.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/msgdef.h"

namespace {

// Message numbers are signed: errors and fatal reports use negative numbers and print them negated
// after "E", so -4453 shows as E4453, while warnings such as 4454 print as they are.
inline constexpr MsgDef MSG_NO_MEMORY{-4355, ""};
inline constexpr MsgDef MSG_FATAL_CLOSE{-4359, ""};
inline constexpr MsgDef MSG_TOO_MANY_ERRORS{-4453, ""};
inline constexpr MsgDef MSG_WARNING_LIMIT{4454, ""};

// Warnings are printed while fewer than 25 have been; the 25th adds the limit line once. Errors
// end the run once the count passes 25, that is, at the 26th.
constexpr long WARNING_LIMIT = 25;
constexpr long ERROR_LIMIT = 25;

// Reporter state; one per process.
struct Reporter {
    uint16_t channel = CH_SCREEN;
    long errors = 0;
    long warnings = 0;
    // The current source line, advanced by pl_count_line only while counting is on and shown by
    // pl_line_text in syntax reports.
    long line = 0;
    bool counting = true;
    // Printed in the macro part of a line whenever pl_in_macro is true; leadArgs supplies it.
    std::string macroName;
    // Called by pl_fatal_exit after its closing line; null means no hook.
    PlFatalHook hook = nullptr;
};

Reporter rep;

void print(const std::string &format, const std::vector<MsgArg> &args)
{
    fmsg_text(rep.channel, format_msg(format, std::span<const MsgArg>(args)));
}

// The message text as a copy, or false when the database has none.
bool messageText(int number, std::string &text)
{
    const char *t = get_msg(number);
    if (!t)
        return false;
    text = t;
    return true;
}

// Reports a message number the database cannot supply, with "xxxx" in place of a number, and ends
// the run.
[[noreturn]] void missingMessage(int number, const char *module)
{
    print("ERROR xxxx-PARSLIB:  Could not get message number %d.\n", {MsgArg(number)});
    pl_fatal_exit(module);
}

// A closing line "\n<head> %s.\n\n" with a message text of its own.
void limitLine(const char *head, int shown, int lookup, const char *module)
{
    // `shown` is the number printed and `lookup` the one fetched: for the error limit -4453 is
    // fetched and 4453 printed as "ERROR E4453-<module>:", and for the warning limit both are
    // 4454.
    std::string text;
    if (!messageText(lookup, text))
        missingMessage(lookup, module);
    print(std::string("\n") + head + "%d-%s:  %s.\n\n", {MsgArg(shown), MsgArg(module), MsgArg(text)});
}

// The line head, the macro part while inside a macro, and the text.
std::string lineFormat(const char *head, const std::string &text, const char *tail)
{
    // The macro part sits between the head and the text, matching leadArgs, which puts the macro
    // name after the number and module and before the caller's arguments; both must test
    // pl_in_macro alike or the arguments shift against the conversions.
    std::string format = head;
    if (pl_in_macro())
        format += "(In macro definition -- %s) ";
    return format + text + tail;
}

void leadArgs(std::vector<MsgArg> &out, long number, const char *module)
{
    out.push_back(MsgArg(number));
    out.push_back(MsgArg(module));
    if (pl_in_macro())
        out.push_back(MsgArg(rep.macroName));
}

void callerArgs(std::vector<MsgArg> &out, std::span<const MsgArg> args)
{
    out.insert(out.end(), args.begin(), args.end());
}

} // namespace

// Prints one numbered report; see reporter.h.
void pl_report_args(int number, int type, const char *module, std::span<const MsgArg> args)
{
    if (!module)
        module = "";
    // Running out of memory, whether reported as message -4355 or seen in the store's status, is
    // handled before any text lookup and always ends the run.
    if (number == MSG_NO_MEMORY.number || ddbStatus() == DDB_E_NO_MEMORY) {
        msg_sysfatal(-1);
        pl_fatal_exit(module);
    }
    std::string text;
    if (!messageText(number, text))
        missingMessage(number, module);

    std::vector<MsgArg> list;
    // Absent caller arguments read as empty text, so every slot of a syntax line is filled even
    // with fewer than three arguments.
    auto arg = [&args](size_t i) { return i < args.size() ? args[i] : MsgArg(""); };
    bool printed = true;
    switch (type) {
    case PL_SYNTAX:
        // pl_syntax passes line, argument, token; they are reordered so the message's own
        // conversion takes the argument first, then " on line %s" takes the line and " at \"%s\""
        // the token.
        leadArgs(list, -static_cast<long>(number), module);
        list.push_back(arg(1));
        list.push_back(arg(0));
        list.push_back(arg(2));
        print(lineFormat("ERROR E%d-%s:  ", text, " on line %s at \"%s\".\n"), list);
        rep.errors++;
        break;
    case PL_FATAL:
        leadArgs(list, -static_cast<long>(number), module);
        callerArgs(list, args);
        print(lineFormat("ERROR E%d-%s:  ", text, ".\n"), list);
        // No break follows: pl_fatal_exit does not return, and a fatal report is never counted.
        pl_fatal_exit(module);
    case PL_WARNING:
        if (rep.warnings < WARNING_LIMIT) {
            leadArgs(list, number, module);
            callerArgs(list, args);
            print(lineFormat("WARNING %d-%s:  ", text, ".\n"), list);
            rep.warnings++;
        } else {
            // A warning past the limit is dropped without printing or counting, and the limit
            // checks below are skipped.
            printed = false;
        }
        break;
    case PL_ERROR:
        leadArgs(list, -static_cast<long>(number), module);
        callerArgs(list, args);
        print(lineFormat("ERROR E%d-%s:  ", text, ".\n"), list);
        rep.errors++;
        break;
    case PL_INFO:
        list.push_back(MsgArg(module));
        callerArgs(list, args);
        // Info lines carry neither a number nor the macro part and are not counted.
        print("INFO %s:  " + text + ".\n", list);
        break;
    default:
        print("ERROR ????, Invalid error type -- something is very wrong.\n", {});
        pl_fatal_exit(module);
    }
    if (!printed)
        return;
    // Raising the count to 26 after the limit line keeps that line from printing again and keeps
    // every later warning dropped.
    if (rep.warnings == WARNING_LIMIT) {
        limitLine("WARNING ", MSG_WARNING_LIMIT.number, MSG_WARNING_LIMIT.number, module);
        rep.warnings = WARNING_LIMIT + 1;
    }
    // Syntax and plain errors are counted; the 26th prints the too-many-errors line and ends the
    // run.
    if (rep.errors > ERROR_LIMIT) {
        limitLine("ERROR E", -MSG_TOO_MANY_ERRORS.number, MSG_TOO_MANY_ERRORS.number, module);
        pl_fatal_exit(module);
    }
}

void pl_syntax(MsgOneText def, const char *module, std::string_view line, std::string_view arg,
               std::string_view token)
{
    const MsgArg list[] = {MsgArg(line), MsgArg(arg), MsgArg(token)};
    pl_report_args(def.number, PL_SYNTAX, module, list);
}

void pl_set_channel(uint16_t channel)
{
    rep.channel = channel;
}

void pl_set_macro_name(const std::string &name)
{
    rep.macroName = name;
}

void pl_reset_reporter(uint16_t channel, int full)
{
    // The channel and line always reset; the counts and line counting reset only when `full` is
    // nonzero.
    rep.channel = channel;
    rep.line = 0;
    if (full) {
        rep.errors = 0;
        rep.warnings = 0;
        rep.counting = true;
    }
}

std::string pl_line_text()
{
    return std::to_string(rep.line);
}

void pl_set_line(long line)
{
    rep.line = line;
}

long pl_line()
{
    return rep.line;
}

void pl_set_line_counting(int on)
{
    rep.counting = on != 0;
}

void pl_count_line()
{
    if (rep.counting)
        rep.line++;
}

long pl_error_count()
{
    return rep.errors;
}

long pl_warning_count()
{
    return rep.warnings;
}

// The closing line of every fatal end, then the hook, then status 1.
void pl_fatal_exit(const char *module)
{
    if (!module)
        module = "";
    std::string text;
    // A missing closing text falls back to a fixed one instead of missingMessage, which itself
    // calls pl_fatal_exit and would recurse.
    if (!messageText(MSG_FATAL_CLOSE.number, text))
        text = "Fatal error, the run ends";
    print("ERROR E%d-%s:  %s.\n", {MsgArg(-MSG_FATAL_CLOSE.number), MsgArg(module), MsgArg(text)});
    // A hook that throws, such as pl_fatal_throw in tests, leaves before the flush and exit.
    if (rep.hook)
        rep.hook(module);
    std::fflush(nullptr);
    exit_status(1);
}

void pl_set_fatal_hook(PlFatalHook hook)
{
    rep.hook = hook;
}

void pl_fatal_throw(const char *module)
{
    throw PlFatal(module);
}
