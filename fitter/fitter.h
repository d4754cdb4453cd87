// fitter.h: the fitter driver and the fitter's shared state.
//
// `fitter` is the fitting half of ferrod: it converts the loaded design
// database into the fitter's tables, sets the device up, checks the device
// rules, places pins and cells with the placer of the device's
// architecture, retries with free pin placement when the user's pins do not
// fit, back-annotates the design database and writes the debug dumps and the
// pin list. FitterState holds every table of one fit; the program owns it,
// so the tables stay alive for the assembler and are freed after it.
// The message operations here are the route of every fitter phase.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "fitter/ddb2rdf.h"
#include "fitter/pchkp.h"
#include "fitter/pincell.h"
#include "fitter/quad.h"
#include "support/msgchan.h"
#include "support/msgdef.h"

// The program's options, 0 = off, 1 = on, in the order of the command line.
struct FitterOptions {
    uint16_t forked = 0;           // -f
    uint16_t verbose = 0;          // -z201
    uint16_t dump_rd2_design = 0;  // -z202
    uint16_t dump_rd2_fitter = 0;  // -z203
    uint16_t dump_rd2_headers = 0; // -z204
    uint16_t dump_alc_design = 0;  // -z205
    uint16_t dump_alc_fixed = 0;   // -z206
    uint16_t ignore_pins = 0;      // -ignore
    uint16_t try_reassign = 0;     // -try
    uint16_t keep_pins = 0;        // -keep
    uint16_t regression = 0;       // -z211
    uint16_t no_equations = 0;     // -z212
    uint16_t no_report = 0;        // -r
    uint16_t copy_report = 0;      // -c
    uint16_t fitter_only = 0;      // -z215
    uint16_t no_sim = 0;           // -nosim
    uint16_t check_only = 0;       // -check: whether the design fits, and nothing else
};

// Configuration keys of the fitter, with their defaults and accepted ranges.
struct FitterConfig {
    int maxitab = 3500;
    int maxotab = 3000;
    int ptabextra = 800;
    int swap180 = 8;
};

// The fatal return to the fitter's recovery point.
struct FitFatal : std::exception {
    int code;
    explicit FitFatal(int c) : code(c) {}
    const char *what() const noexcept override { return "fitter fatal error"; }
};

// The fitter's module state: one per fit, owned by the caller of `fitter`.
struct FitterState {
    int verbose = 0;
    int vector = CH_SCREEN; // the fitter vector
    int report_vector = 0;  // the report's channels while it is open
    int cfg_slot = -1;
    const FitterOptions *options = nullptr;
    std::string design; // the design name
    DdbObject *root = nullptr;

    // The design's tables (ddb2rdf).
    std::vector<NetRecord> nets; // 0..N
    int N = 0;
    std::vector<int16_t> ptab; // capacity = ptab.size()
    int ptab_length = 0;
    std::vector<RdfOption> options_list;
    std::string part;
    std::string header;

    // The placement tables.
    QuadRecord quad[QUAD_RECORDS];
    QuadPlacement qp;
    CLD cld;
    std::vector<PinCell> cells;    // 0..N
    std::vector<int16_t> pin_cell; // per pin 0..pin count, the cell on it (0 = none)
    int pin_count1 = 0;            // the larger of the device's two pin counts, plus 1
    FitterConfig config;
    int itab_used = 0, otab_used = 0;

    // The device.
    DeviceState dev;
    DeviceRuleFlags rules;
    int arch = 0;
    int16_t part_code = 0;
    int alloc_reason = 0;
    std::vector<int16_t> async_refused; // outputs kept disabled against a product-term clock
    long allocated = 0;

    // The preload check of a successful fit: its warning code (0 none) and
    // the signals it names; the report shows them.
    int preload_status = 0;
    std::string preload_names;
};

// Messages of the driver.
inline constexpr MsgDef MSG_FIT_HDR_ERROR{301, "d"};
inline constexpr MsgDef MSG_FIT_HDR_WARNING{302, "d"};
inline constexpr MsgDef MSG_FIT_HDR_INFO{303, "d"};
inline constexpr MsgDef MSG_FIT_HDR_FATAL{304, ""};
inline constexpr MsgDef MSG_FIT_NO_REPORT{-4508, "s"};    // path
inline constexpr MsgDef MSG_FIT_PHASE_FAILED{-327, "ss"}; // design or file, phase word
inline constexpr MsgDef MSG_FIT_FAILED{374, ""};
inline constexpr MsgDef MSG_FIT_ABORTED{375, ""};
inline constexpr MsgDef MSG_FIT_NO_FIT{376, ""};
inline constexpr MsgDef MSG_FIT_PINS_NO_FIT{369, ""};
inline constexpr MsgDef MSG_FIT_RETRY{370, ""};
inline constexpr MsgDef MSG_FIT_STOPPED{371, ""};
inline constexpr MsgDef MSG_FIT_REPLACING{372, ""};
inline constexpr MsgDef MSG_FIT_DUMPING{373, ""};
inline constexpr MsgDef MSG_FIT_PTAB_LENGTH{377, "d"};
inline constexpr MsgDef MSG_FIT_SUCCESS{407, "s"};        // part name
inline constexpr MsgDef MSG_FIT_NO_PIN_LIST{-4503, "s"};  // path
inline constexpr MsgDef MSG_FIT_NOT_WRITTEN{-4507, "ss"}; // path, reason
inline constexpr MsgDef MSG_FIT_FITS{309, ""};
inline constexpr MsgDef MSG_FIT_DOES_NOT_FIT{310, ""};
inline constexpr MsgDef MSG_FIT_REPORT_TITLE{398, ""};
inline constexpr MsgDef MSG_FIT_TAG{4510, "sss"};
inline constexpr MsgDef MSG_FIT_NO_DUMP{-319, "s"};   // path
inline constexpr MsgDef MSG_FIT_CONFIG{-311, "ssdd"}; // key, value, lowest, highest
inline constexpr MsgDef MSG_FIT_PTAB_FULL{-313, "d"}; // where
inline constexpr MsgDef MSG_FIT_NO_PRELOAD{-4200, "ss"};
inline constexpr MsgDef MSG_FIT_PRELOAD_TWICE{-4201, "ss"};
inline constexpr MsgDef MSG_FIT_PRELOAD_ORDER{-4202, "ss"};
inline constexpr MsgDef MSG_FIT_PRELOAD_PLAIN{-4203, "ss"};

// Runs the fit. Returns 0 when the design fits, 1 otherwise. The tables stay
// in `fs` (the assembler reads them); free_fitter_tables releases them.
int fitter(FitterState &fs, int vector, int cfg_slot, const FitterOptions &opt, const std::string &design,
           DdbObject *root);
void free_fitter_tables(FitterState &fs);

// Reads the four configuration keys into fs.config; a value outside its
// range is refused (fatal).
void read_fitter_config(FitterState &fs);

// Message operations: the header message, then the text of the message.
// The calls with a message take its MsgDef and are checked at compile time;
// fit_message and fit_fatal_args take the header and message numbers (a
// number known only at run time goes there directly).
void fit_message(FitterState &fs, int header, int header_arg, int number, std::span<const MsgArg> args);
template <class... A> void fit_error(FitterState &fs, MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    fit_message(fs, MSG_FIT_HDR_ERROR.number, def.number < 0 ? -def.number : def.number, def.number,
                std::span<const MsgArg>(list, sizeof...(A)));
}
template <class... A> void fit_warning(FitterState &fs, MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    fit_message(fs, MSG_FIT_HDR_WARNING.number, def.number < 0 ? -def.number : def.number, def.number,
                std::span<const MsgArg>(list, sizeof...(A)));
}
template <class... A> void fit_info(FitterState &fs, MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    fit_message(fs, MSG_FIT_HDR_INFO.number, def.number, def.number,
                std::span<const MsgArg>(list, sizeof...(A)));
}
[[noreturn]] void fit_fatal_args(FitterState &fs, int number, std::span<const MsgArg> args);
template <class... A> [[noreturn]] void fit_fatal(FitterState &fs, MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    fit_fatal_args(fs, def.number, std::span<const MsgArg>(list, sizeof...(A)));
}
// Verbose trace with a literal format, and a message text as a trace.
template <class... A> void fit_verbose(const FitterState &fs, const char *format, const A &...args)
{
    fmsg(fs.vector, format, args...);
}
template <class... A> void fit_verbose_msg(const FitterState &fs, MsgChecked<A...> def, const A &...args)
{
    fmsg_def(fs.vector, def, args...);
}
void put_repeated(int vector, char ch, int count);

// Writes <name>.rd2: the nets, their slots and, with headers, the equations.
void FitterDump(FitterState &fs, const std::string &name, int headers);

// Checks the preloads of the SIMULATION section for preload mode `mode`.
int check_preloads(FitterState &fs, int mode, int &count, std::string &names, int size);
