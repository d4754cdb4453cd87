// morlat.h: the state machine converter `morlat`.
//
// morlat reads a state-machine file (SMF) and writes an NRM design file that
// quelm compiles. The header, the part, the pin lists, the network and the
// equations of the SMF file are copied; each MACHINE: section becomes
// current-state, next-state, state-variable and output equations with a D or
// T flip-flop per state-variable bit, each T_TAB: section becomes equations.
// The NRM file is assembled from the main output and two temporary files:
// the network temporary collects the NETWORK: lines and the flip-flops, the
// equation temporary every equation; both follow the pin lists, which are
// known only at END$.
//
// The module's state is one `Morlat` record per run: the options, the files,
// the pin tables, the SMF reader, the symbol table and the equation writer.
// A fatal error of the conversion throws `MorlatAbort` back to the driver
// (`convert_smf`), which removes every partial output on the way out.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "support/msgchan.h"

// Exit statuses.
inline constexpr int MORLAT_EXIT_OK = 0;
inline constexpr int MORLAT_EXIT_FAIL = 1; // failure, usage text, start-up, interrupt
inline constexpr int MORLAT_EXIT_ABORT = 255;

// The numbers printed in the fixed interrupt and internal-exception lines.
inline constexpr int MORLAT_INTERRUPT_NUMBER = 401;
inline constexpr int MORLAT_EXCEPTION_NUMBER = 365;

// The reporter stops the conversion at this many counted errors.
inline constexpr int MORLAT_ERROR_LIMIT = 7;

// Pin-table sizes (entries; a table of n entries holds n - 1 pins).
inline constexpr int MORLAT_MAXINP = 80;
inline constexpr int MORLAT_MAXOUT = 120;

// Name limits: identifiers (so that a name with ".n" or ".d" still is an
// NRM name of 32 characters), pin-list names and pins, section pieces.
inline constexpr int SMF_NAME_MAX = 30;
inline constexpr int SMF_PIN_NAME_MAX = 255;
inline constexpr int SMF_PIN_MAX = 29;
inline constexpr int SMF_PIECE_MAX = 256;
inline constexpr int SMF_MAX_STATEVARS = 25;

// Symbol table limits.
inline constexpr int SMF_SYMBOLS_MAX = 512;
inline constexpr int SMF_POOL_BYTES = 21690;

// SmfTokenKind.
enum SmfTokenKind : int {
    SMF_EOF = -1, // end of input (also END$)
    SMF_OTHER = 0,
    SMF_KEYWORD = 1,
    SMF_IDENT = 2,
    SMF_PUNCT = 3,
    SMF_BINOP = 4,
    SMF_NOT = 5,     // prefix "!" or "/"
    SMF_POSTNOT = 6, // postfix "'"
    SMF_LABEL = 7,
};

// Section codes (smf_section_code).
enum SmfSection : int {
    SEC_INPUTS = 11,
    SEC_OUTPUTS = 12,
    SEC_NETWORK = 13,
    SEC_EQUATIONS = 14,
    SEC_MACHINE = 15,
    SEC_TTAB = 16,
    SEC_END = 17,
    SEC_NONE = 0,       // read_section_line: an ordinary piece
    SEC_UNKNOWN = -10,  // a text that is no section keyword
    SEC_TOO_LONG = -11, // read_section_line: a piece longer than SMF_PIECE_MAX
    SEC_EOF = -12,      // the end of the file
};

// Symbol types.
enum SmfSymbolType : uint8_t { SYM_PLAIN = 0, SYM_STATEVAR = 2, SYM_STATE = 4 };

// The predefined symbols 0 to 13.
enum SmfPredefined : int {
    SYM_ONE = 0,
    SYM_ZERO = 1,
    SYM_X = 2,
    SYM_STAR = 3,
    SYM_PLUS = 4,
    SYM_AMP = 5,
    SYM_HASH = 6,
    SYM_LPAREN = 7,
    SYM_RPAREN = 8,
    SYM_SLASH = 9,
    SYM_BANG = 10,
    SYM_QUOTE = 11,
    SYM_VCC = 12,
    SYM_GND = 13,
    SYM_PREDEFINED = 14,
};

// One item of a product term or condition: a symbol and whether it stands
// complemented. Operators and parentheses are their predefined symbols.
// (A complement is a flag of its own, so that the constants 1 and 0, symbols
// 0 and 1, can be complemented like any name.)
struct SmfLit {
    int sym = -1;
    bool neg = false;
};
using SmfItems = std::vector<SmfLit>;

struct SmfSymbol {
    uint8_t type = SYM_PLAIN;
    std::string name;
};

struct SmfSymbols {
    std::vector<SmfSymbol> entries;
    std::unordered_map<std::string, int> index;
    int pool_used = 0;
};

// One pin-list item: name symbol, pin symbol or -1, and whether a NETWORK:
// input primitive already reads it.
struct PinEntry {
    int name = -1;
    int pin = -1;
    bool used = false;
};

// The character reader: the current line (with its line end), the position
// in it and the line number; one pushed-back token stack.
struct SmfReader {
    FILE *fp = nullptr;
    std::string line;
    std::size_t pos = 0;
    int line_no = 0;
    bool at_eof = false;
    struct Token {
        std::string text;
        int kind;
    };
    std::vector<Token> pushed; // back() is returned first
};

// The equation writer's columns.
struct EqWriter {
    int column = 0;
    int plus_indent = 0;
    int wrap_indent = 0;
};

// ---- state machines ----------------------------------------------------------------------

struct SmfState {
    int sym = -1;
    std::string code; // one character per state variable: 0, 1 or X
    bool has_block = false;
};

// Transition counts of one state-variable bit.
struct BitCounts {
    int to1 = 0, to0 = 0, toggle = 0, hold = 0;
};

// A term: the source state and its condition (empty: none), and the
// previous term of the same block, whose condition (and its chain) must be
// false for this one to apply.
struct SmfTerm {
    int source = -1;
    SmfItems cond;
    int chain = -1;
};

struct NextEntry {
    bool used = false;
    int state = -1;         // index into Machine::states
    std::vector<int> terms; // newest first
};

struct OutputEntry {
    int signal = -1;
    std::vector<int> terms; // newest first
};

enum MachineType : int { SV_D = 0, SV_T = 1, SV_AUTO = 2 };

struct Machine {
    std::string name;
    // The output enable of the registers on pins: -1 when the machine
    // names none, and the part's default serves (register_enable).
    int clock = -1, clear = SYM_GND, preset = SYM_GND, oe = -1;
    bool enable_noted = false; // the note of the part's enable pin is given
    std::string sv_type; // STATEVARS: text; empty: automatic
    bool toggle_capable = false;
    std::vector<int> statevars;
    std::vector<SmfState> states;
    std::vector<BitCounts> counts;
    std::vector<SmfTerm> terms;
    std::vector<NextEntry> next;
    std::vector<OutputEntry> outputs;
};

// ---- the run ------------------------------------------------------------------------------

struct MorlatOptions {
    bool d_only = false;     // -d
    bool t_only = false;     // -t (wins over -d)
    bool ties_to_t = true;   // -q clears it
    bool no_release = false; // -z1
    bool forked = false;     // -f
};

// A temporary work file: made with a unique name and removed at once, so
// that nothing is left whatever way the run ends.
struct WorkFile {
    FILE *fp = nullptr;
    ~WorkFile();
};

// The enable that the state registers of machines without OE: take from a
// part whose registered pins only its enable pin enables: the pin as the
// part names it, the input on it and the signal that is true while it is
// low (an equation of the NRM file).
struct RegisterEnable {
    std::string pin;
    int input = -1;
    int signal = -1;
};

struct Morlat {
    MorlatOptions opt;
    std::string part;         // the PART: name as written to the NRM file
    bool part_toggle = false; // the part has toggle flip-flops
    std::vector<RegisterEnable> enables;
    int vector = CH_SCREEN;   // error and information channel
    int slot = -1;            // configuration slot

    std::string input_name; // the SMF file
    std::string nrm_name;
    FILE *smf = nullptr;
    std::unique_ptr<ReplaceFile> nrm; // written in place of nrm_name on success
    WorkFile net, eqf;                // network and equation temporaries

    std::vector<PinEntry> inputs, outputs;
    int max_inp = MORLAT_MAXINP, max_out = MORLAT_MAXOUT;

    int errors = 0;
    bool cleanup_done = false;
    bool in_comment = false; // section copy: inside a "%" comment

    SmfReader rd;
    SmfSymbols syms;
    EqWriter eq;
};

// Thrown by the reporter after a fatal error or the last counted error.
struct MorlatAbort {};

// ---- program frame -----------------------------------------------------------------------

// The whole program; returns its exit status.
int morlat_main(int argc, char **argv);

// Converts m.input_name into its NRM file. Returns 0 on success, 1 on
// failure (every partial output removed, and an earlier NRM file too, no
// input touched). An NRM file that morlat did not write is never replaced.
int convert_smf(Morlat &m);

// Closes the files; with `remove`, drops the partial NRM file and an
// earlier one of the system's, so that a failed run leaves no NRM file at
// all; otherwise puts the finished one in place. Runs once per run. Returns
// 0, or -1 when the NRM file could not be written.
int cleanup_files(Morlat &m, bool remove);

// Whether `part` has toggle flip-flops: its chip file's header, else the
// built-in family table, else the user's answer (yes without a terminal).
bool part_has_toggle_ff(Morlat &m, const std::string &part);

// The toggle flag of the built-in family holding `part` (exact name), or -1.
int builtin_toggle_family(const std::string &part);

// One row of the built-in family table; the table ends with toggle -1.
struct ToggleFamily {
    int toggle;
    const char *const *parts; // null-terminated
};
extern const ToggleFamily builtin_families[];

// Reporter flags.
enum ReportFlags : int {
    RPT_FATAL = 0x01,
    RPT_INFO = 0x02,
    RPT_WARN = 0x04,
    RPT_EXCERPT = 0x10, // an error with the source excerpt
};

// Prints one message of the conversion on m.vector: "ERROR MORLAT: " (flags
// 1, 16, 17; counted), "INFO  MORLAT: " (2) or "WARN  MORLAT: " (4), then
// the text; 0x10 adds the source excerpt. A fatal error or the seventh
// counted error throws MorlatAbort.
void morlat_report_text(Morlat &m, int flags, const std::string &text);

template <typename... A> void morlat_report(Morlat &m, int flags, const char *format, const A &...args)
{
    morlat_report_text(m, flags, format_msg_args(format, args...));
}

// An error of the message database, printed "ERROR E%d-MORLAT:  " and its
// text; counted, and fatal with RPT_FATAL, as morlat_report_text.
void morlat_report_number(Morlat &m, int flags, int number, const std::string &text);

template <typename... A> void morlat_report_msg(Morlat &m, int flags, MsgChecked<A...> def, const A &...args)
{
    morlat_report_number(m, flags, def.number, msg_text(def, args...));
}

// "\nLine %d: " and the current line (or 50 characters of it around the
// current position).
void show_source_excerpt(Morlat &m);

// ---- SMF reader --------------------------------------------------------------------------

// Starts the reader on `fp` and reads the first line.
void smf_open(Morlat &m, FILE *fp);

int smf_getc(Morlat &m);
void smf_ungetc(Morlat &m);
// Skips white space, commas and "%" comments; the next character, not
// consumed, or -1 at the end of the file.
int smf_skip_blanks(Morlat &m);

int smf_next_token(Morlat &m, std::string &text, int max_len);
int smf_next_token_label(Morlat &m, std::string &text, int max_len);
void smf_push_back(Morlat &m, const std::string &text, int kind);

// The predefined entries; a fresh table holds only them.
void smf_symbols_init(SmfSymbols &t);
int smf_symbol(SmfSymbols &t, const std::string &name, int type);
int smf_find_symbol(const SmfSymbols &t, const std::string &name, int type);
const char *smf_symbol_name(const SmfSymbols &t, int index);

int smf_section_code(const std::string &text);

// Reads an INPUTS: (11) or OUTPUTS: (12) section into its pin table.
// Returns the code of the section that follows.
int read_pin_section(Morlat &m, int code);

// ---- synthesis ---------------------------------------------------------------------------

int parse_machine(Morlat &m);
int parse_truth_table(Morlat &m);

// The output enable of a machine's state register on the pin `pin` (a
// symbol, -1 for none): the machine's OE:, else VCC, except on a part
// whose registered pins are enabled only by its enable pin held low. There
// it is the signal of that pin held low, on the input the SMF file
// declares on the pin, else on an input OE that the NRM file declares
// there; the first use notes it for the machine.
int register_enable(Morlat &m, Machine &mc, int pin);

// The equations of the enables that register_enable made, at the end of
// the equation temporary file.
void write_register_enables(Morlat &m);

// ---- NRM output --------------------------------------------------------------------------

int copy_header_and_part(Morlat &m);
int copy_network_section(Morlat &m);
int copy_equation_section(Morlat &m);
void write_pin_lists(Morlat &m);
void write_network_and_equations(Morlat &m);

// Reads one piece of a copied section into `piece`. Returns SEC_NONE for a
// piece to copy, the code of a section keyword that begins the piece,
// SEC_TOO_LONG or SEC_EOF.
int read_section_line(Morlat &m, std::string &piece);

// The arguments of the input primitives (INP and names ending in INP) that
// `piece` calls outside comments; `in_comment` is the comment state at the
// piece's start.
std::vector<std::string> find_input_primitive_args(const std::string &piece, bool in_comment);

// The NRM text of a symbol: the constants 1 and 0 (also complemented)
// become VCC and GND; `neg` says whether the name stands complemented.
std::string smf_nrm_name(const Morlat &m, SmfLit lit, bool &neg);

// The equation writer.
void eq_begin(Morlat &m, FILE *fp, SmfLit left, const char *suffix);
void eq_write_char(Morlat &m, FILE *fp, char c);
void eq_write_name(Morlat &m, FILE *fp, SmfLit name, const char *suffix);
void eq_write_term(Morlat &m, FILE *fp, const SmfItems &items, const char *suffix);
void write_banner(Morlat &m, FILE *fp, const std::string &name, const char *title);

// Writes `text` to a temporary or output stream; a failed write is the
// fatal error `what`.
void morlat_put(Morlat &m, FILE *fp, const std::string &text, const char *what);
