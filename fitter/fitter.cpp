// fitter.cpp: the fitter driver: the fit sequence with its retry policy, the
// configuration keys, the message operations, the .rd2 dump, the preload
// check of the SIMULATION section and the pin list.
#include "fitter/fitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ddb/ddb_to_kvl.h"
#include "ddb/kvlnames.h"
#include "fitter/doalloc.h"
#include "fitter/fitrpt.h"
#include "fitter/pinlist.h"
#include "fitter/placepin.h"
#include "fitter/rescheck.h"
#include "platform/files.h"
#include "support/config.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/searchpath.h"

namespace {

// The room for the names of a preload warning.
constexpr int PRELOAD_NAMES_SIZE = 128;
// The pin list's preload count that lets every preload row become a vector.
constexpr int PRELOAD_ROWS_UNLIMITED = 32767;

// The largest net count whose fan-in matrix the fitter builds.
constexpr int CLD_MAX_NETS = 4095;

struct ConfigKey {
    const char *key;
    int FitterConfig::*field;
    int lowest, highest;
};
const ConfigKey config_keys[] = {
    {"MAXITAB", &FitterConfig::maxitab, 0, 32767},
    {"MAXOTAB", &FitterConfig::maxotab, 0, 32767},
    {"PTABEXTRA", &FitterConfig::ptabextra, 0, 32767},
    {"SWAP180", &FitterConfig::swap180, 0, 32767},
};

std::string file_name(const std::string &design, const char *ext)
{
    return design + "." + ext;
}

// Refills the cell table from the nets.
void refill_cells(FitterState &fs, int free)
{
    mark_fan_in(fs);
    fill_cell_table(fs, free);
}

// The quadrant placement of architecture 2; returns ok.
int place_arch2(FitterState &fs)
{
    classify_globals(fs);
    order_cells(fs);
    if (fs.verbose)
        fit_verbose(fs, "Placing cells:\n");
    choose_quads(fs);
    quad_counts(fs);
    if (!testit(fs, fs.verbose, 1))
        swap_improve(fs, fs.config.swap180);
    place_user_pins(fs);
    if (fs.verbose)
        fit_verbose(fs, "Final testing...\n");
    return testit(fs, 1, 0);
}

// Runs the placer of the device's architecture; returns ok. On
// architecture 3 a result that a new pass cannot help switches to free
// placement, so that the passes end.
int run_placer(FitterState &fs, const FitterOptions &opt, int &free, int &abort)
{
    int ok;
    switch (fs.arch) {
    case 0:
    case 4:
        ok = place_arch04(fs, fs.arch == 4 ? 1 : 0);
        if (free && !ok)
            abort = 1;
        return ok;
    case 2:
        return place_arch2(fs);
    case 3: {
        int r = place_arch3(fs, free, fs.alloc_reason, fs.part_code, opt);
        ok = r == PLACE_STOP || r == PLACE_PASS_FAILED ? 0 : 1;
        if (r == PLACE_STOP)
            free = 1;
        if (ok)
            ok = validate_pins(fs, 1, opt);
        if (free && ok != 1)
            abort = 1;
        return ok;
    }
    default:
        fit_fatal(fs, MSG_FIT_NO_PART_CODE, fs.part);
    }
}

// One pass's commit and the checks that need placed cells.
int commit_and_check(FitterState &fs)
{
    commit_placement(fs, fs.part, fs.part_code, 1);
    int ok = resource_check_fitted(fs, 0, 0);
    if (ok)
        ok = pchkp_fitted(fs, fs.part);
    return ok;
}

// The placement passes; returns ok and sets abort.
int placement_passes(FitterState &fs, const FitterOptions &opt, int vector, int &abort)
{
    int free = 1;
    for (int i = 1; i <= fs.N; ++i)
        if (fs.nets[i].pin != 0 && !(cell_kind_flags(fs.nets[i].kind) & CK_CLOCKSEL))
            free = 0;
    int ok = 1;
    do {
        if (ok || free) {
            device_setup(fs, fs.part, 2);
        } else {
            fit_info(fs, MSG_FIT_PINS_NO_FIT);
            if (opt.try_reassign)
                free = 1;
            if (!free) {
                bool stop = opt.keep_pins != 0;
                if (!stop) {
                    const char *q = get_msg(MSG_FIT_RETRY.number);
                    std::string question = q ? q : "Try again without the pin assignments";
                    stop = !msg_ask_yn(vector, question.c_str(), 1);
                }
                if (stop) {
                    if (!opt.forked)
                        fit_info(fs, MSG_FIT_STOPPED);
                    return 0;
                }
                free = 1;
            }
            fit_info(fs, MSG_FIT_REPLACING);
            device_setup(fs, fs.part, 4);
            refill_cells(fs, 1);
            resource_check(fs, 0);
        }
        ok = validate_pins(fs, 1, opt);
        if (ok)
            ok = run_placer(fs, opt, free, abort);
        if (ok)
            ok = commit_and_check(fs);
    } while (!ok && !free);
    return ok;
}

// The report or the pin list while it is written on channel 0x80: a file
// written in place of the earlier one, renamed over it only when every
// write went through (a break takes its temporary away). The two are never
// open together. One fit owns it; a file still open when the fit ends
// (cut short by a fatal error) is taken off the channel and left unwritten.
struct FitOutput {
    std::unique_ptr<ReplaceFile> file;
    std::string path;

    FitOutput() = default;
    FitOutput(const FitOutput &) = delete;
    FitOutput &operator=(const FitOutput &) = delete;
    ~FitOutput()
    {
        if (file)
            detach_msgchannel(CH_AUX1);
    }
};

// Opens `path` on channel 0x80; false when its temporary cannot be made.
bool open_fit_output(FitOutput &out, const std::string &path)
{
    out.file = std::make_unique<ReplaceFile>(path);
    if (!out.file->stream() || !attach_msgchannel(CH_AUX1, out.file->stream())) {
        out.file.reset();
        return false;
    }
    out.path = path;
    return true;
}

// Ends the file of channel 0x80: renamed into place when it is whole; a
// write that failed (a full disk) keeps the earlier file and is an error on
// the fitter vector. Returns true when the file was written whole.
bool close_fit_output(FitterState &fs, FitOutput &out)
{
    if (!out.file)
        return true;
    detach_msgchannel(CH_AUX1);
    int error = msgchan_write_error(CH_AUX1);
    bool ok = out.file->commit() == 0;
    if (!ok && error == 0)
        error = errno ? errno : EIO;
    out.file.reset();
    if (!ok)
        fit_error(fs, MSG_FIT_NOT_WRITTEN, out.path, std::string(std::strerror(error)));
    return ok;
}

// Opens the report on channel 0x80 and writes its title.
void open_report(FitterState &fs, FitOutput &out, const FitterOptions &opt, int vector,
                 const std::string &path)
{
    if (opt.no_report)
        return;
    if (!open_fit_output(out, path))
        fit_fatal(fs, MSG_FIT_NO_REPORT, path);
    fs.report_vector = CH_AUX1 | (opt.copy_report ? vector : 0);
    fs.vector = vector | fs.report_vector;
    set_report_vector(fs, fs.report_vector);
    fmsg(fs.report_vector, "%s %s\n", msg_text(MSG_FIT_REPORT_TITLE), path);
    if (!opt.regression)
        fmsg_def(fs.report_vector, MSG_FIT_TAG, "FIT", "2.0", "2.70");
}

// Ends the report after a fatal error: what it holds is kept.
void close_report(FitterState &fs, FitOutput &out, int vector)
{
    fs.vector = vector;
    if (fs.report_vector) {
        fs.report_vector = 0;
        close_fit_output(fs, out);
    }
}

// The preload check of a successful fit. It runs whether or not a report
// is written, so that the design database, the simulation program and the
// pin list's preload count never depend on -r; the report shows its warning.
void run_preload_check(FitterState &fs)
{
    int count = fs.rules.preload_count;
    fs.preload_names.clear();
    fs.preload_status =
        check_preloads(fs, fs.rules.preload_mode, count, fs.preload_names, PRELOAD_NAMES_SIZE);
    fs.rules.preload_count = static_cast<int16_t>(count);
    if (fs.preload_status && !fs.report_vector) {
        const MsgArg args[] = {MsgArg(fs.part), MsgArg(fs.preload_names)};
        fit_message(fs, MSG_FIT_HDR_WARNING.number, -fs.preload_status, fs.preload_status, args);
    }
}

// The finishing steps after the passes: commit, inversions, back-annotation,
// preload check, report, dumps, closing messages, pin list.
int finish_fit(FitterState &fs, FitOutput &out, const FitterOptions &opt, int vector, int ok, int abort,
               const std::string &rpt)
{
    commit_placement(fs, fs.part, fs.part_code, 1);
    if (fs.alloc_reason)
        ok = 0;
    pin_feedback_variants(fs, 1);
    resource_check_fitted(fs, fs.report_vector, 1);
    annotate_outputs(fs, fs.report_vector, fs.root);
    if (ok)
        run_preload_check(fs);
    if (fs.report_vector) {
        if (opt.no_equations || opt.regression) {
            write_design_section(fs);
        } else {
            fmsg_text(fs.report_vector, "\n");
            if (ok)
                fmsg_def(fs.report_vector, MSG_FIT_FITS);
            else
                fmsg_def(fs.report_vector, MSG_FIT_DOES_NOT_FIT);
            ddb_to_kvl(fs.root, fs.report_vector, 0, 0);
        }
        write_report(fs, fs.report_vector, ok, fs.design, fs.alloc_reason, rpt);
    }
    if (opt.dump_rd2_design || opt.dump_rd2_headers) {
        fit_info(fs, MSG_FIT_DUMPING);
        FitterDump(fs, fs.design, opt.dump_rd2_headers);
    }
    int report = fs.report_vector;
    fs.vector = vector;
    if (!ok || abort) {
        fit_error(fs, MSG_FIT_FAILED);
        if (abort)
            fit_error(fs, MSG_FIT_ABORTED);
        else
            fit_error(fs, MSG_FIT_NO_FIT);
    }
    fs.report_vector = 0;
    // A report or pin list cut short by a full disk fails the run: the
    // earlier files stay, and nothing half-written is taken for a fit.
    bool written = !report || close_fit_output(fs, out);
    std::string ddp = file_name(fs.design, "ddp");
    if (opt.check_only) {
        // a check writes no file
    } else if (open_fit_output(out, ddp)) {
        write_pin_list(fs, CH_AUX1);
        if (!close_fit_output(fs, out))
            written = false;
    } else {
        fit_warning(fs, MSG_FIT_NO_PIN_LIST, ddp);
    }
    if (fs.verbose)
        fit_verbose_msg(fs, MSG_FIT_PTAB_LENGTH, fs.ptab_length);
    if (!ok || abort || !written)
        return 1;
    fit_info(fs, MSG_FIT_SUCCESS, fs.part);
    return 0;
}

// The sequence of one fit up to its result; fatal errors throw FitFatal.
int fit_sequence(FitterState &fs, FitOutput &out, const FitterOptions &opt, int vector)
{
    std::string rpt = file_name(fs.design, "rpt");
    open_report(fs, out, opt, vector, rpt);
    read_fitter_config(fs);
    if (ddb2rdf(fs, fs.root, fs.config.ptabextra) == 1)
        fit_fatal(fs, MSG_FIT_PHASE_FAILED, fs.design, "ddb2rdf");
    if (opt.dump_rd2_fitter)
        FitterDump(fs, "fitter", opt.dump_rd2_headers);
    if (fs.N > CLD_MAX_NETS)
        fit_fatal(fs, MSG_FIT_NO_TABLE, "CLD");
    for (QuadRecord &q : fs.quad)
        q = QuadRecord{};
    fs.part_code = mpf_part_code(fs.part);
    if (fs.part_code == -1)
        fit_fatal(fs, MSG_FIT_NO_PART_CODE, fs.part);
    device_setup(fs, fs.part, 1);
    const DeviceBlock &b = fs.dev.block;
    fs.pin_count1 = std::max<int>(b.highest_pin, b.package_pins) + 1;
    if (prepare_nets(fs, opt.keep_pins) != 0)
        fit_fatal(fs, MSG_FIT_FAILED);
    fs.cells.assign(static_cast<size_t>(fs.N) + 1, PinCell{});
    fs.pin_cell.assign(static_cast<size_t>(fs.pin_count1), 0);
    if (fs.arch != 2) {
        fs.config.maxitab = fs.config.maxotab = 0;
    } else if (fs.config.maxitab == 0 || fs.config.maxotab == 0) {
        bool i = fs.config.maxitab == 0;
        fit_fatal(fs, MSG_FIT_CONFIG, i ? "MAXITAB" : "MAXOTAB", "0", 1, 32767);
    }
    if (opt.ignore_pins)
        for (int n = 1; n <= fs.N; ++n)
            fs.nets[n].pin = 0;
    if (opt.dump_rd2_fitter)
        FitterDump(fs, "fitter", opt.dump_rd2_headers);
    refill_cells(fs, opt.ignore_pins);
    quad_reset(fs);
    const char *chip = mpf_chip_name(fs.part);
    int abort = 0, ok = 1;
    if (pchkp(fs, chip ? chip : "") != 1 || resource_check(fs, 0) != 1) {
        ok = 0;
        abort = 1;
    }
    if (!abort)
        ok = placement_passes(fs, opt, vector, abort);
    return finish_fit(fs, out, opt, vector, ok, abort, rpt);
}

} // namespace

void read_fitter_config(FitterState &fs)
{
    fs.config = FitterConfig{};
    for (const ConfigKey &k : config_keys) {
        std::string text;
        if (!cfg_get1(fs.cfg_slot, k.key, text))
            continue;
        char *end = nullptr;
        long v = strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || v < k.lowest || v > k.highest)
            fit_fatal(fs, MSG_FIT_CONFIG, k.key, text, k.lowest, k.highest);
        fs.config.*k.field = static_cast<int>(v);
    }
}

int fitter(FitterState &fs, int vector, int cfg_slot, const FitterOptions &opt, const std::string &design,
           DdbObject *root)
{
    fs.verbose = opt.verbose;
    fs.vector = vector;
    fs.cfg_slot = cfg_slot;
    fs.options = &opt;
    fs.design = design;
    fs.root = root;
    fs.ptab.clear();
    fs.ptab_length = 0;
    fs.cells.clear();
    fs.alloc_reason = 0;
    fs.async_refused.clear();
    FitOutput out;
    try {
        return fit_sequence(fs, out, opt, vector);
    } catch (const FitFatal &) {
        close_report(fs, out, vector);
        free_fitter_tables(fs);
        return 1;
    }
}

void free_fitter_tables(FitterState &fs)
{
    fs.dev.pin_map.clear();
    fs.dev.alc_map.clear();
    fs.dev.alc_pairs = 0;
    fs.dev.loaded = false;
    fs.cells.clear();
    fs.cld.cell.clear();
    fs.pin_cell.clear();
    for (QuadRecord &q : fs.quad)
        q = QuadRecord{};
}

void fit_message(FitterState &fs, int header, int header_arg, int number, std::span<const MsgArg> args)
{
    const MsgArg shown[] = {MsgArg(header_arg)};
    fmsg_text(fs.vector, msg_text_args(header, shown));
    fmsg_text(fs.vector, msg_text_args(number, args));
    fmsg_text(fs.vector, "\n");
}

void fit_fatal_args(FitterState &fs, int number, std::span<const MsgArg> args)
{
    fmsg_def(fs.vector, MSG_FIT_HDR_ERROR, number < 0 ? -number : number);
    fmsg_text(fs.vector, msg_text_args(number, args));
    fmsg_def(fs.vector, MSG_FIT_HDR_FATAL);
    throw FitFatal(number);
}

void put_repeated(int vector, char ch, int count)
{
    if (count > 0)
        fmsg_text(vector, std::string(static_cast<size_t>(count), ch));
}

// The .rd2 dump.
void FitterDump(FitterState &fs, const std::string &name, int headers)
{
    std::string path = file_name(name, "rd2");
    ReplaceFile out(path);
    FILE *f = out.stream();
    if (!f)
        fit_fatal(fs, MSG_FIT_NO_DUMP, path);
    auto put = [f](const std::string &text) { fputs(text.c_str(), f); };
    put(format_msg_args("%12s %2d %5d\n", fs.part, fs.N, fs.ptab_length));
    if (fs.verbose || headers) {
        put(format_msg_args("%% %s %%\n", name));
        put("%       name fbk pin  mc idx rin1 rin2 clk clr pre  oe");
        for (int s = 3; s <= 9; ++s)
            put(format_msg_args(" %3d", s));
        put("%\n");
    }
    for (int j = 1; j <= fs.N && j < static_cast<int>(fs.nets.size()); ++j) {
        const NetRecord &n = fs.nets[j];
        if (headers)
            put(format_msg_args("%3d ", j));
        put(format_msg_args("%12s ", n.name));
        put(format_msg_args("%12s ", n.feedback));
        put(format_msg_args("%2d", static_cast<int>(n.pin)));
        put(format_msg_args(" %3d", static_cast<int>(n.macrocell)));
        if (headers)
            put(format_msg_args(" %s", cell_kind(n.kind).name));
        else
            put(format_msg_args(" %3d", static_cast<int>(n.kind)));
        for (int s = 2; s <= 9; ++s) {
            put(format_msg_args(" %4d ", static_cast<int>(n.equation[s])));
            put(format_msg_args(" %s ", n.has_slot_name[s] ? n.slot_name[s] : std::string(" ")));
        }
        put("\n");
    }
    if (headers) {
        for (int j = NET_FIRST; j <= fs.N; ++j) {
            const NetRecord &n = fs.nets[j];
            put(format_msg_args("--%12s--\n", n.name));
            for (int s = 2; s <= 9; ++s) {
                int d = n.equation[s];
                if (d == 0)
                    continue;
                put(format_msg_args("%5d = ", d));
                int a = d < 0 ? -d : d;
                bool first = true;
                for (int p = a; p < fs.ptab_length && fs.ptab[p] != 0; ++p) {
                    put(first ? " + " : "\n + ");
                    first = false;
                    int count = 0;
                    for (int l = fs.ptab[p]; l > 0 && l < fs.ptab_length && fs.ptab[l] != 0; ++l) {
                        if (count && count % 9 == 0)
                            put("\n       ");
                        int lit = fs.ptab[l];
                        int net = lit < 0 ? -lit : lit;
                        const std::string &ln = net <= fs.N ? fs.nets[net].name : std::string("?");
                        put(format_msg_args("%6s%c *", ln, lit < 0 ? '\'' : ' '));
                        ++count;
                    }
                }
                put(" ;\n");
            }
        }
    }
    for (int i = 0; i < fs.ptab_length; i += 10) {
        if (headers)
            put(format_msg_args("%%%d %%", i));
        for (int k = i; k < i + 10 && k < fs.ptab_length; ++k)
            put(format_msg_args(" %6d", static_cast<int>(fs.ptab[k])));
        put("\n");
    }
    if (out.commit() != 0)
        fit_fatal(fs, MSG_FIT_NO_DUMP, path);
}

// The preload rows a simulation section can write on a part that takes every
// preload: one per PRELOAD statement at any depth, and no limit once one
// stands in a loop, which can run it any number of times.
namespace {
int preload_rows(DdbObject *parent, bool in_loop)
{
    int rows = 0;
    for (DdbObject *st : parent->children) {
        auto *spec = st->kind == DDB_SIM_STATEMENT ? ddbSpec<DdbStatementSpec>(st) : nullptr;
        if (!spec)
            continue;
        if (spec->kind == SIM_PRELOAD)
            rows += in_loop ? PRELOAD_ROWS_UNLIMITED : 1;
        else
            rows += preload_rows(st, in_loop || spec->kind == SIM_FOR || spec->kind == SIM_WHILE);
        rows = std::min(rows, PRELOAD_ROWS_UNLIMITED);
    }
    return rows;
}
} // namespace

int check_preloads(FitterState &fs, int mode, int &count, std::string &names, int size)
{
    DdbObject *sim = ddbGetObj("@NSIM");
    if (!sim)
        return 0;
    if (mode == 3) {
        count = preload_rows(sim, false);
        return 0;
    }
    int status = 0, preloads = 0, setf = 0, clockf = 0, prldf = 0;
    for (DdbObject *st : sim->children) {
        auto *spec = st->kind == DDB_SIM_STATEMENT ? ddbSpec<DdbStatementSpec>(st) : nullptr;
        if (!spec || mode == 0)
            continue;
        if (spec->kind == SIM_SETF)
            ++setf;
        else if (spec->kind == SIM_CLOCKF)
            ++clockf;
        if (spec->kind != SIM_PRELOAD)
            continue;
        if (mode == 2) {
            status = MSG_FIT_NO_PRELOAD.number;
            mode = 0;
            continue;
        }
        if (prldf > 0) {
            status = MSG_FIT_PRELOAD_TWICE.number;
            mode = 0;
            continue;
        }
        if (clockf > 0 || setf > 1) {
            status = MSG_FIT_PRELOAD_ORDER.number;
            mode = 0;
            continue;
        }
        std::vector<std::string> plain;
        for (DdbObject *sig : st->children)
            if (sig->kind == DDB_NODE && !ddbIsComplementName(sig->name))
                plain.push_back(sig->name);
        if (!plain.empty()) {
            names.clear();
            for (const std::string &p : plain) {
                if (names.empty())
                    names = p;
                else if (static_cast<int>(names.size() + 2 + p.size()) <= size - 4)
                    names += ", " + p;
            }
            status = MSG_FIT_PRELOAD_PLAIN.number;
            mode = 0;
            continue;
        }
        ++preloads;
        ++prldf;
        ++clockf;
        ddbSetStatementSpec(st, SIM_SETF);
        std::vector<DdbObject *> sigs(st->children.begin(), st->children.end());
        for (DdbObject *sig : sigs) {
            std::string base =
                kvl_base_name(ddbIsComplementName(sig->name) ? sig->name.substr(2) : sig->name);
            if (!ddbGetObj(base + ".FB"))
                continue;
            std::string twin = "@!" + base + ".FB";
            DdbObject *node = ddbGetObj(twin);
            if (!node && ddbCreateObj(twin, DDB_NODE, node) < 0)
                continue;
            if (node && !ddbHasRelative(st, node, DDB_CHILDREN))
                ddbLink(node, st);
        }
    }
    count = preloads;
    return status;
}
