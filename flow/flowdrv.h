// flowdrv.h: the flow driver `floran`: one action word, options and file
// names on the command line give the requests the shell's dialogs give.
// It builds the action's argument vector, runs the part's flow through the
// engine, prints the numbered error of a failed flow and ends with an exit
// status (0 success, 1 failure, usage or interrupt, 255 internal exception).
#pragma once
#include <optional>
#include <string>
#include <vector>
#include "flow/flow.h"
#include "support/args.h"

inline constexpr int FLORAN_MAX_FILES = 10;
inline constexpr int FLORAN_VECTOR_ARGC = 16; // $0..$15 and a closing null

// Exit statuses.
inline constexpr int FLORAN_EXIT_OK = 0;
inline constexpr int FLORAN_EXIT_FAIL = 1;

// The number of the fixed user-interrupt line (the internal-exception line,
// number 365, is written as one ready text from the signal handler).
inline constexpr int FLORAN_INTERRUPT_NUMBER = 401;

// A request as the command line gives it. Flags are texts: "0" on, "1" off;
// an empty text is a flag that was not given.
struct FloranRequest {
    int action = -1;
    int debug = 0;
    std::optional<std::string> part; // "-part"
    std::string comp = "0";
    std::string sim = "0";
    std::string error = "0";
    std::string report = "0";
    std::string min;
    std::string demorgan;
    std::string xpand = "0";
    std::string async = "1";
    std::optional<std::string> threshold; // "32" when not given
    std::optional<std::string> fitmode;   // "0" when not given
    std::optional<std::string> input;     // "-input"
    std::optional<std::string> output;    // "-output"
    std::vector<std::string> words;       // the other file names, in order
};

// The action of an action word: the first name of COMPILE, DISASSEMBLE,
// CONVERT, TRANSLATE that the word abbreviates (case-blind); -1 for none.
int floran_action(const char *word);

// The name of an action (COMPILE ...), or null.
const char *floran_action_name(int action);

// Usage texts on the standard output: the text of `action`, or with -1 the
// general text.
void floran_usage(int action);
void floran_debug_usage();

// Takes the options of the action (debug levels, "-part", the flags,
// values, files) out of `argv`, then every remaining word: options draw a
// warning, others become file names (an eleventh draws a warning).
// Warnings and errors go to `vector`. Returns 0, or 1 after an error line
// and the usage text (an option whose value is missing).
int floran_options(ArgVector argv, FloranRequest &req, int vector);

// Builds the 16-entry vector of the request's action (entries it does not
// fill are null). The shell builds its vectors of the compile, translate,
// convert and disassemble actions here too, so that a flow sees one layout
// whichever program runs it. Returns 0, or 1 after an error line on
// `vector` and the action's usage text.
int floran_vector(const FloranRequest &req, FlowArgVector &vec, int vector);

// An NRM netlist or an SMF state machine file, known by its extension, is
// no design for COMPILE: its flows compile KVL source, which TRANSLATE
// makes of them. The two messages name the kind and take the file's name.
inline constexpr MsgDef MSG_FLORAN_COMPILE_NRM{-4170, "s"};
inline constexpr MsgDef MSG_FLORAN_COMPILE_SMF{-4171, "s"};

// The message of a COMPILE input that must be translated first (one of the
// two above), or null for a file COMPILE takes.
const MsgDef *compile_input_kind(const std::string &input);

// The text that reports a failed flow's status: the status's message with
// the failing item. A positive status has no message of its own and is
// reported as a failed statement (`number` -4158); a text that does not
// take the item gets it behind a colon; a status without a text gives the
// item alone. `number` receives the message number reported.
std::string flow_status_text(int status, const std::string &err_arg, int &number);

// The output a conversion to `part` writes when none is named: the part's
// canonical name in lower case with .jed.
std::string flow_convert_output(const std::string &part);

// True when a conversion's JEDEC output would be its input (the same name
// without regard to case, or the same file).
bool flow_output_is_input(const std::string &output, const std::string &input);

// The whole program; returns its exit status.
int floran_main(int argc, char **argv);
