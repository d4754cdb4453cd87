// convert.cpp: the program frame of `morlat` (see morlat.h): the command
// line, start-up, the reporter, the conversion driver with its section loop,
// the files and their clean-up, and the part lookup that decides whether
// the device has toggle flip-flops.
#include "smconv/morlat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "support/args.h"
#include "support/breakh.h"
#include "support/chipfile.h"
#include "support/config.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/searchpath.h"
#include "support/startup.h"
#include "support/textmark.h"

namespace {

const char *const kTool = "morlat";

// An NRM file of the designer's own where the NRM file would go.
inline constexpr MsgDef MORLAT_NRM_NOT_OURS{-4603, "s"};

// The run of this process, for the break handler.
Morlat *g_run = nullptr;

int on_break()
{
    std::fflush(stdout);
    std::fprintf(stderr, "WARNING %d: Process aborted by user interrupt.\n", MORLAT_INTERRUPT_NUMBER);
    if (g_run)
        cleanup_files(*g_run, true);
    std::exit(MORLAT_EXIT_FAIL);
}

// Runs on the signal, which has removed the partial NRM file (the
// temporary of its ReplaceFile) already: write only.
void on_fatal()
{
    static const char line[] = "ERROR E365: Process aborted;  Internal exception occurred!\n";
    ssize_t n = write(2, line, sizeof line - 1);
    (void)n;
}

const char *const kUsage[] = {
    "State machine converter: turns an SMF file of state machines and truth tables\n",
    "into an NRM design file (the same name with the extension .nrm) for quelm.\n",
    nullptr,
};

void usage()
{
    std::printf("WARNING MODNAME: No input file specified.\n");
    for (int i = 0; kUsage[i]; ++i)
        std::printf("%s", kUsage[i]);
    std::printf("usage: %s [options] file\n", kTool);
    std::printf("       -d       Force only D-FF's for ALL machines\n");
    std::printf("       -t       Force only T-FF's for ALL machines\n");
    std::printf("       -q       Use D-FF's as machine defaults. Part dependent.\n");
    std::printf("       -e fname Append messages to file 'fname'\n");
    std::printf("       file     .SMF file to convert\n");
}

// A pin-table size from the configuration key `key` (absent: unchanged).
void table_size(Morlat &m, const char *key, int fallback, int &size, const char *info)
{
    std::vector<std::string> v = cfg_get(m.slot, key);
    if (v.empty())
        return;
    int n = text_to_num(v[0].c_str(), 10);
    size = n > 0 ? n : fallback;
    morlat_report(m, RPT_INFO, info, size);
}

// A work file with a unique name next to the NRM file, removed from its
// directory at once: it lives as long as its stream. It is noted until
// then, so that a break in between removes it too.
FILE *make_work_file(const std::string &nrm_name, const char *ext)
{
    std::string tmpl = temp_template(nrm_name, std::string(".") + ext);
    int slot = -1;
    int fd = make_temp_file(tmpl, slot);
    if (fd < 0)
        return nullptr;
    unlink(tmpl.c_str());
    temp_file_forget(slot);
    FILE *fp = fdopen(fd, "w+");
    if (!fp)
        close(fd);
    return fp;
}

void initialise(Morlat &m)
{
    table_size(m, "MORLATMAXINP", MORLAT_MAXINP, m.max_inp, "MAXINP adjusted to %d\n");
    table_size(m, "MORLATMAXOUT", MORLAT_MAXOUT, m.max_out, "MAXOUT adjusted to %d\n");
    m.inputs.clear();
    m.outputs.clear();
    smf_symbols_init(m.syms);

    // The SMF file is this run's one input: no output may be written over it.
    forget_input_files();
    std::string path = find_existing(m.input_name);
    FILE *fp = path.empty() ? nullptr : open_input_file(path);
    if (!fp)
        morlat_report(m, RPT_FATAL, "The input SMF cannot be opened");
    m.smf = fp;
    note_input_file(path);
    smf_open(m, fp);

    morlat_report(m, RPT_INFO, "Converting %s to %s\n", m.input_name, m.nrm_name);
    if (path == m.nrm_name || same_file(path, m.nrm_name))
        morlat_report(m, RPT_FATAL, "File names are the same!\n");
    if (!may_write_design_text(m.nrm_name))
        morlat_report_msg(m, RPT_FATAL, MORLAT_NRM_NOT_OURS, m.nrm_name);

    m.nrm = std::make_unique<ReplaceFile>(m.nrm_name);
    if (!m.nrm->stream())
        morlat_report(m, RPT_FATAL, "The output NRM cannot be opened");
    m.net.fp = make_work_file(m.nrm_name, "tm1");
    if (!m.net.fp)
        morlat_report(m, RPT_FATAL, "The network file cannot be opened");
    m.eqf.fp = make_work_file(m.nrm_name, "tm2");
    if (!m.eqf.fp)
        morlat_report(m, RPT_FATAL, "The equation file cannot be opened");
}

// The sections after PART:, each handler returning the code of the next.
void section_loop(Morlat &m, int code)
{
    while (code != SEC_END) {
        switch (code) {
        case SEC_INPUTS:
        case SEC_OUTPUTS:
            code = read_pin_section(m, code);
            break;
        case SEC_NETWORK:
            code = copy_network_section(m);
            break;
        case SEC_EQUATIONS:
            code = copy_equation_section(m);
            break;
        case SEC_MACHINE:
        case SEC_TTAB:
            do {
                code = code == SEC_MACHINE ? parse_machine(m) : parse_truth_table(m);
            } while (code == SEC_MACHINE || code == SEC_TTAB);
            if (code == SEC_EOF)
                morlat_report(m, RPT_FATAL, "Unexpected EOF in TTSM");
            break;
        case SEC_EOF:
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Unexpected end-of-file");
            break;
        default:
            // Handling the same text again would only repeat this message.
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Unrecognized section");
        }
    }
}

// Rewinds a temporary for the final assembly.
void reopen(Morlat &m, FILE *fp, const char *what)
{
    if (std::fflush(fp) != 0 || std::ferror(fp) || std::fseek(fp, 0, SEEK_SET) != 0)
        morlat_report(m, RPT_FATAL, what);
}

} // namespace

WorkFile::~WorkFile()
{
    if (fp)
        std::fclose(fp);
}

void show_source_excerpt(Morlat &m)
{
    const std::string &line = m.rd.line;
    std::string text = line;
    if (line.size() > 50) {
        std::size_t col = m.rd.pos;
        std::size_t from = col > 25 ? col - 25 : 0;
        text = line.substr(from, 50);
    }
    // A NUL byte of a refused line is shown, not written to the log.
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2))
        text.replace(at, 1, "\\0");
    fmsg(m.vector, "\nLine %d: ", m.rd.line_no);
    fmsg_text(m.vector, text);
}

namespace {

void report_with(Morlat &m, int flags, const std::string &prefix, const std::string &text, bool counted)
{
    fmsg(m.vector, "\n%s", prefix);
    fmsg_text(m.vector, text);
    if (flags & RPT_EXCERPT)
        show_source_excerpt(m);
    if (counted)
        ++m.errors;
    if ((flags & RPT_FATAL) || (counted && m.errors >= MORLAT_ERROR_LIMIT)) {
        fmsg_text(m.vector, "\n");
        throw MorlatAbort{};
    }
}

} // namespace

void morlat_report_text(Morlat &m, int flags, const std::string &text)
{
    if (flags & RPT_INFO)
        report_with(m, flags, "INFO  MORLAT: ", text, false);
    else if (flags & RPT_WARN)
        report_with(m, flags, "WARN  MORLAT: ", text, false);
    else
        report_with(m, flags, "ERROR MORLAT: ", text, true);
}

void morlat_report_number(Morlat &m, int flags, int number, const std::string &text)
{
    report_with(m, flags, format_msg_args("ERROR E%d-MORLAT:  ", -number), text, true);
}

void morlat_put(Morlat &m, FILE *fp, const std::string &text, const char *what)
{
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), fp) != text.size())
        morlat_report(m, RPT_FATAL, what);
}

int cleanup_files(Morlat &m, bool remove)
{
    if (m.cleanup_done)
        return 0;
    m.cleanup_done = true;
    if (m.smf) {
        std::fclose(m.smf);
        m.smf = nullptr;
        m.rd.fp = nullptr;
    }
    for (WorkFile *w : {&m.net, &m.eqf}) {
        if (w->fp)
            std::fclose(w->fp);
        w->fp = nullptr;
    }
    int rc = 0;
    if (m.nrm) {
        FILE *s = m.nrm->stream();
        bool bad = s && (std::fflush(s) != 0 || std::ferror(s));
        if (!bad && !remove && m.nrm->commit() != 0)
            bad = true;
        if (bad) {
            rc = -1;
            try {
                morlat_report(m, RPT_EXCERPT, "I/O ERROR with NRM file");
            } catch (const MorlatAbort &) {
            }
        }
        m.nrm.reset(); // an uncommitted partial file goes with it
        // The earlier NRM file is the system's (or there was none): it must
        // not pass for this run's.
        if (rc != 0 || remove)
            remove_output(m.nrm_name);
    }
    m.inputs = {};
    m.outputs = {};
    return rc;
}

int convert_smf(Morlat &m)
{
    int result = 1;
    try {
        initialise(m);
        section_loop(m, copy_header_and_part(m));
        if (m.inputs.empty())
            morlat_report(m, RPT_WARN, "Missing INPUTS: section");
        if (m.outputs.empty())
            morlat_report(m, RPT_WARN, "Missing OUTPUTS: section");
        write_register_enables(m);
        write_pin_lists(m);
        reopen(m, m.net.fp, "The network file cannot be reopened");
        reopen(m, m.eqf.fp, "The equation file cannot be reopened");
        write_network_and_equations(m);
        if (m.errors == 0 && cleanup_files(m, false) == 0)
            result = 0;
    } catch (const MorlatAbort &) {
    }
    if (result != 0)
        cleanup_files(m, true);
    fmsg_text(m.vector, "\n");
    return result;
}

bool part_has_toggle_ff(Morlat &m, const std::string &part)
{
    if (const char *chip = mpf_chip_name(part)) {
        int flag = 0;
        if (chp_has_toggle_ff(chip, flag))
            return flag != 0;
    }
    int family = builtin_toggle_family(part);
    if (family >= 0)
        return family != 0;
    morlat_report(m, RPT_INFO, "The part %s is not known. ", part);
    bool yes = msg_ask_yn(m.vector, "\n   Assume part has Toggle FF's", 1) != 0;
    morlat_report(m, RPT_INFO, "Assuming that %s %s TFF's.", part, yes ? "has" : "does not have");
    return yes;
}

int morlat_main(int argc, char **argv)
{
    push_break_handler(on_break);
    set_fatal_handler(on_fatal);

    ArgCopy copy(argc, argv);
    ArgVector args = copy.argv();

    Morlat m;
    g_run = &m;
    int index = 0;
    std::string errlog;
    bool errlog_missing = false;
    if (arg_option(args, index, "-e")) {
        // The log's name is the next word, unless that is an option itself.
        const char *next = args[index];
        if (next && *next && *next != '-' && *next != '+')
            errlog = arg_take(args, index);
        else
            errlog_missing = true;
    }
    m.opt.forked = arg_option(args, index, "-f");
    m.opt.d_only = arg_option(args, index, "-d");
    m.opt.t_only = arg_option(args, index, "-t");
    m.opt.ties_to_t = !arg_option(args, index, "-q");
    m.opt.no_release = arg_option(args, index, "-z1");

    if (!m.opt.forked)
        std::printf("%s Release [ %s ] SID [ %s ]\n", kTool, "R20", "2.70");
    if (errlog_missing)
        std::printf("WARNING %s: Unrecognized option: %s\n", kTool, "-e");
    while (const char *opt = arg_next_option(args, 1))
        std::printf("WARNING %s: Unrecognized option: %s\n", kTool, opt);
    const char *file = arg_next_file(args);
    if (!file) {
        usage();
        return MORLAT_EXIT_FAIL;
    }

    m.input_name = file;
    if (find_ext(m.input_name) == std::string::npos)
        m.input_name = set_ext(m.input_name, "smf");
    m.nrm_name = set_ext(m.input_name, "nrm");
    // The error log is opened at start-up: never on the SMF file.
    note_input_file(find_existing(m.input_name));

    StartupPlan plan;
    plan.tool = kTool;
    plan.msgfile = "floran";
    plan.error_log = errlog.empty() ? nullptr : errlog.c_str();
    StartupResult st = tool_startup(plan);
    if (st.code != STARTUP_OK)
        return MORLAT_EXIT_FAIL; // explained by the start-up
    m.vector = st.vector;
    m.slot = st.slot;

    int status = convert_smf(m);
    std::fflush(stdout);
    cfg_close(m.slot);
    // An error log that could not be written whole (a full disk) fails the
    // run: what it lacks would be taken for a clean conversion.
    close_msgchannel(CH_ERRLOG);
    if (!errlog.empty() && msg_status() < 0) {
        std::printf("\nERROR MORLAT: I/O ERROR with error log %s\n", errlog.c_str());
        status = 1;
    }
    g_run = nullptr;
    return status == 0 ? MORLAT_EXIT_OK : MORLAT_EXIT_FAIL;
}
