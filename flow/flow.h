// flow.h: the flow engine.
//
// Which programs a request starts is decided by product data, not by the
// programs: for a part and an action the parts database names a flow, and
// the flow's own entry holds a script, one token per text. The engine looks
// the flow up and interprets the script: IF conditions, built-in text and
// file operations, and program statements that start a tool with arguments
// taken from the caller's argument vector. `floran` and the shell link the
// same engine; the engine prints nothing but its debug traces and returns a
// status word and the failing item for the caller to report.
#pragma once
#include <optional>
#include <string>
#include <vector>
#include "support/msgdef.h"
#include "support/searchpath.h"

// Action numbers: they index a part's flow list.
inline constexpr int FLOW_COMPILE = 0;
inline constexpr int FLOW_CONVERT = 1;
inline constexpr int FLOW_DISASSEMBLE = 2;
inline constexpr int FLOW_PACKAGES = 3; // not a flow: the entry listing the part's packages
inline constexpr int FLOW_TRANSLATE = 4;
inline constexpr int FLOW_WAVEFORMS = 5;

// A vector entry holds a path: at most the suite's longest path of 4095
// characters. A statement has at most 35 argument slots (a program
// statement's first is the program's path), each of which may hold such a
// path with its terminator; a character may not take the last byte.
inline constexpr int FLOW_MAX_SLOTS = 35;
inline constexpr int FLOW_TEXT_MAX = static_cast<int>(VX_PATH_MAX);
inline constexpr int FLOW_STATEMENT_BYTES = FLOW_MAX_SLOTS * (FLOW_TEXT_MAX + 1);

// Where a character of a flow text came from: the product (the script's own
// tokens, the flags and defaults the caller fills in), a value the user
// typed (a part name, a number), or a file name the user gave.
enum class FlowOrigin : uint8_t { product, user_value, user_name };

// A text of a flow: its characters, each marked with its origin. A blank
// from the product ends an argument, so that an entry the script builds of
// several options gives several arguments; a user's character never does:
// a file name with blanks, quotes or any other character stays one argument
// wherever the script puts it.
struct FlowText {
    std::string text;
    std::vector<FlowOrigin> origin; // one per character of text

    FlowText() = default;
    FlowText(std::string t) : text(std::move(t)), origin(text.size(), FlowOrigin::product) {}
    FlowText(const char *t) : FlowText(std::string(t)) {}

    std::size_t size() const { return text.size(); }
    bool empty() const { return text.empty(); }
    void push(char c, FlowOrigin o)
    {
        text.push_back(c);
        origin.push_back(o);
    }
    FlowText &operator+=(const FlowText &more)
    {
        text += more.text;
        origin.insert(origin.end(), more.origin.begin(), more.origin.end());
        return *this;
    }
    friend FlowText operator+(FlowText a, const FlowText &b) { return a += b; }
    friend bool operator==(const FlowText &a, const std::string &b) { return a.text == b; }
    friend bool operator==(const FlowText &a, const char *b) { return a.text == b; }
};

// A file name the user gave: every character of it is the user's.
FlowText flow_user_text(std::string text);

// A value the user typed (an option's value, a part name): the user's too,
// but no file name.
FlowText flow_user_value(std::string text);

// The caller's arguments $0 .. $argc; an entry without a value is null.
// A script may rewrite an entry through &n; the change stays for the caller.
using FlowArgVector = std::vector<std::optional<FlowText>>;

// Statuses of the engine (0 is success). A positive status is a statement
// that failed without a message of its own: an argument reference out of
// range, or a built-in test (strcmp) that was false.
inline constexpr int FLOW_STATUS_FALSE = 1;
inline constexpr MsgDef MSG_FLOW_NO_PART{-4150, "s"};       // $0 not in the parts database
inline constexpr MsgDef MSG_FLOW_NOT_SUPPORTED{-4151, "s"}; // "*" for the action
inline constexpr MsgDef MSG_FLOW_NO_FLOW{-4152, "s"};       // the named flow has no entry
inline constexpr MsgDef MSG_FLOW_UNSET_ENTRY{-4153, "s"};   // &n names an entry that is not set
inline constexpr MsgDef MSG_FLOW_NO_PROGRAM{-4154, "s"};    // program not found
inline constexpr MsgDef MSG_FLOW_SLOTS{-4155, "s"};         // more than 35 arguments
inline constexpr MsgDef MSG_FLOW_BUILTIN_ARGS{-4156, "s"};  // too few arguments for a built-in
inline constexpr MsgDef MSG_FLOW_TEXT_LONG{-4157, "s"};     // a built-in's result exceeds FLOW_TEXT_MAX
inline constexpr MsgDef MSG_FLOW_FAILED{-4158, "s"};        // how callers report a positive status
inline constexpr MsgDef MSG_FLOW_REF_ALONE{-4159, "s"};     // &n shares its argument with other text
inline constexpr MsgDef MSG_FLOW_CANT_START{-4160, "s"};    // the program cannot be started
inline constexpr MsgDef MSG_FLOW_INTERRUPTED{-4161, "s"}; // a break came: the flow stops before its clean-up
inline constexpr MsgDef MSG_FLOW_EXIT_STATUS{-4162, "s"}; // the program ended with a nonzero status
inline constexpr MsgDef MSG_FLOW_CANT_REMOVE{-4163, "s"}; // remove / exist_remove failed
inline constexpr MsgDef MSG_FLOW_BAD_IF{-4164, "s"};      // a condition term without THEN, && or ||
inline constexpr MsgDef MSG_FLOW_NO_BUILTINS{-4165, "s"}; // built-in called without a table
inline constexpr MsgDef MSG_FLOW_NO_BUILTIN{-4166, "s"};  // no built-in of that name
inline constexpr MsgDef MSG_FLOW_NO_FILE{-4167, "s"};     // exist: the file does not exist
inline constexpr MsgDef MSG_FLOW_STMT_LONG{-4168, "s"};   // arguments exceed FLOW_STATEMENT_BYTES
inline constexpr MsgDef MSG_FLOW_NOT_OURS{-4169, "s"};    // exist_remove: a designer's own file

// One argument of the statement being built: its own text, or (entry >= 0)
// the vector entry that &n named, read and written in place.
struct FlowSlot {
    FlowText text;
    int entry = -1;
};

// The statement workspace, reused by every statement: its argument slots
// and the bytes of the statement buffer they take (characters,
// separators and terminators).
struct FlowStatement {
    std::vector<FlowSlot> slots;
    int used = 0;
};

// What a built-in is handed: the statement's arguments and the vector that
// &n arguments stand for.
struct FlowCall {
    FlowStatement &stmt;
    FlowArgVector &vec;
};

// A built-in: returns a status and may put the item it failed on into
// `err_arg`.
using FlowBuiltinFunc = int (*)(FlowCall &call, std::string &err_arg);

// One entry of a built-in table; a null name ends the table. A call with
// fewer than `min_args` arguments fails before the built-in runs.
struct FlowBuiltinEntry {
    const char *name;
    FlowBuiltinFunc func;
    int min_args;
};

// The built-in's arguments, counted from 0 (the script's "argument 1"):
// the characters alone, and the text with the marks of its characters.
int flow_arg_count(const FlowCall &call);
const std::string &flow_arg(const FlowCall &call, int i);
const FlowText &flow_arg_text(const FlowCall &call, int i);

// Replaces argument `i` (the vector entry itself for an &n argument).
// Returns 0, or -4157 when the text is longer than FLOW_TEXT_MAX.
int flow_set_arg(FlowCall &call, int i, const FlowText &text);

// Runs the flow of `action` for the part named by vec[0]. `cfg_path` is the
// configuration file the caller's start-up opened (programs are searched
// on its KELDPATH), `debug` the trace level 0..4, `vec` holds $0..$argc
// (missing entries count as null) and `builtins` may be null. `err_arg`
// receives the failing item, or the flow name on success. Returns the
// status of the first failing statement, or 0.
int run_flow(int action, const std::string &cfg_path, int debug, FlowArgVector &vec, int argc,
             const FlowBuiltinEntry *builtins, std::string &err_arg);

// Interprets one script as run_flow does after its lookup.
int run_flow_script(const std::vector<std::string> &script, const std::string &cfg_path, int debug,
                    FlowArgVector &vec, int argc, const FlowBuiltinEntry *builtins, std::string &err_arg);

// Starts `path` with `args` (args[0] the path) and waits. Returns 0 with
// the child's status in `exit_status`, or -1 with `exit_status` 99 when it
// cannot be started.
int spawn_program(const std::string &path, const std::vector<std::string> &args, int &exit_status);

// Runs a command line through the command processor. Returns its status,
// or -1 when it cannot be run.
int run_system(const std::string &command_line);
