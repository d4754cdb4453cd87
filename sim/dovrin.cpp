// dovrin.cpp: the simulator program: options, start-up, libraries, the
// statement loop and shutdown.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "sim/sim.h"
#include "support/args.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

// The -5538 line, made before the run so that the fatal-signal handler only
// has to write it.
char exception_line[256] = "ERROR E5538-SIM: \n";

extern "C" void on_break(int)
{
    sim_break_flag = 1;
}

extern "C" void on_fatal(int)
{
    signal_safe_write(1, exception_line);
    temp_files_unlink();
    _exit(255);
}

// The simulator's start-up texts, by start-up code: one line each, and the
// run goes on without message texts.
const StartupLine startup_texts[STARTUP_CODES] = {
    {},
    {},
    {},
    {"ERROR E5539-SIM: %s\n", "Unable to locate configuration file."},
    {"ERROR E5539-SIM: %s\n", "Unable to locate configuration file."},
    {"ERROR E5540-SIM: %s\n", "Unable to read configuration file."},
    {"ERROR E5541-SIM: %s\n", "Unable to locate message database."},
    {"ERROR E5541-SIM: %s\n", "Unable to locate message database."},
    {"ERROR E5542-SIM: %s\n", "Cannot initialize message system."},
};

// Locates the configuration and opens the message database; failures are
// explained and the run goes on without message texts. The configuration
// stays open once read, for the library search.
void startup(Sim &sim)
{
    StartupResult start = tool_startup({.tool = "SIM",
                                        .parts_db = false,
                                        .keep_slot = true,
                                        .explain = StartupExplain::own,
                                        .texts = startup_texts});
    sim.prog.cfg_slot = start.slot;
    sim.prog.have_msgdb = start.code == STARTUP_OK;
}

struct OptionFailure {
    int number;
};

// Reports `def` and stops the option pass.
[[noreturn]] void option_failure(Sim &sim, MsgOneText def, const std::string &arg, bool usage = false)
{
    sim_report(sim, def, arg);
    if (usage)
        sim_report(sim, SIM_E_USAGE, "");
    throw OptionFailure{def.number};
}

void open_error_log(Sim &sim, const char *value)
{
    if (sim.prog.errlog)
        option_failure(sim, SIM_E_LOG_TWICE, "");
    if (!value)
        option_failure(sim, SIM_E_LOG_NAME, "");
    std::string path = value;
    if (find_ext(path) == std::string_view::npos)
        path += ".err";
    if (is_input_file(path))
        option_failure(sim, SIM_E_OUTPUT_IS_INPUT, path);
    msg_set_status(0);
    if (!open_msgchannel(SIM_CH_ERRLOG, path.c_str(), "a+"))
        option_failure(sim, SIM_E_CREATE_FILE, path);
    sim.prog.errlog = SIM_CH_ERRLOG;
    sim.prog.errlog_path = path;
}

// An error log opened before the input it names was known is closed before
// anything is written to it, and the run fails.
void drop_log_if_input(Sim &sim)
{
    if (!sim.prog.errlog || !is_input_file(sim.prog.errlog_path))
        return;
    close_msgchannel(sim.prog.errlog);
    sim.prog.errlog = 0;
    option_failure(sim, SIM_E_OUTPUT_IS_INPUT, sim.prog.errlog_path);
}

void take_file(Sim &sim, const char *word)
{
    if (sim.prog.input)
        option_failure(sim, SIM_E_SECOND_FILE, word, true);
    std::string path = set_ext(word, "sim");
    std::string found = find_existing(path);
    FILE *fp = found.empty() ? nullptr : open_input_file(found);
    if (!fp)
        option_failure(sim, SIM_E_OPEN, path);
    sim.prog.input = fp;
    sim.prog.sim_path = path;
    note_input_file(found);
    drop_log_if_input(sim);
}

// One option letter; `value` gives the next value word or null.
template <typename V> void take_option(Sim &sim, char letter, V value)
{
    switch (letter) {
    case 'E':
        open_error_log(sim, value());
        break;
    case 'F':
        sim.prog.quiet = true;
        break;
    case 'L': {
        const char *v = value();
        if (!v)
            option_failure(sim, SIM_E_LIB_NAME, "");
        if (sim.prog.libraries.size() >= SIM_LIBS_MAX)
            option_failure(sim, SIM_E_LIBS, v);
        sim.prog.libraries.push_back(v);
        break;
    }
    case 'R': {
        const char *v = value();
        if (!v)
            option_failure(sim, SIM_E_LIMIT_NAME, "");
        int n = text_to_num(v, 10);
        if (n <= 0)
            option_failure(sim, SIM_E_LIMIT, v);
        sim.kernel.limit = n;
        break;
    }
    case 'S': {
        const char *v = value();
        if (!v)
            option_failure(sim, SIM_E_DIR_NAME, "");
        if (sim.prog.search_dirs.size() >= SIM_DIRS_MAX)
            option_failure(sim, SIM_E_DIRS, v);
        sim.prog.search_dirs.push_back(v);
        break;
    }
    case 'U':
        sim.kernel.async = true;
        break;
    case 'V':
        sim.prog.echo = true;
        break;
    default:
        option_failure(sim, SIM_E_OPTION, std::string(1, letter), true);
    }
}

// Options and the file name, in any order. Returns 0 or the failing error.
int take_arguments(Sim &sim, int argc, char **argv)
{
    try {
        int i = 1;
        while (i < argc) {
            const char *word = argv[i++];
            if (word[0] != '-') {
                take_file(sim, word);
                continue;
            }
            // Letters that take values take the following words in turn.
            int next_value = i;
            auto value = [&]() -> const char * { return next_value < argc ? argv[next_value++] : nullptr; };
            for (const char *p = word + 1; *p; p++) {
                take_option(sim, upper_ascii(*p), value);
            }
            i = next_value;
        }
    } catch (const OptionFailure &f) {
        return f.number;
    }
    return 0;
}

void banner(Sim &sim)
{
    const char *line = "DOVRIN Release [ 2.0 ] SID [ 2.70 ]\n";
    uint16_t vec = sim.prog.errlog | (sim.prog.quiet ? 0 : SIM_CH_SCREEN);
    if (vec)
        fmsg_text(vec, line);
    if (!sim.prog.quiet)
        fmsg_text(SIM_CH_SCREEN, "Logic simulator for programmable logic designs.\n\n");
}

// The simulation file and the libraries are the run's inputs: no output
// may be written over one of them. An error log that is one is closed
// before anything is written to it. Returns 0 or -5548.
int check_outputs(Sim &sim)
{
    for (const std::string &lib : sim.prog.libraries)
        note_input_file(find_sim_file(sim, lib));
    try {
        drop_log_if_input(sim);
    } catch (const OptionFailure &f) {
        return f.number;
    }
    return 0;
}

int open_history(Sim &sim)
{
    if (!sim.prog.input)
        return 0;
    std::string path = set_ext(sim.prog.sim_path, "hst");
    if (is_input_file(path)) {
        sim_report(sim, SIM_E_OUTPUT_IS_INPUT, path);
        return SIM_E_OUTPUT_IS_INPUT.number;
    }
    msg_set_status(0);
    if (!open_msgchannel(SIM_CH_HISTORY, path.c_str(), "w+")) {
        sim_report(sim, SIM_E_CREATE_FILE, path);
        return SIM_E_CREATE_FILE.number;
    }
    sim.prog.history = SIM_CH_HISTORY;
    sim.prog.history_path = path;
    return 0;
}

int load_libraries(Sim &sim)
{
    for (const std::string &lib : sim.prog.libraries) {
        if (int rc = load_library(sim, lib, true))
            return rc;
        sim_info(sim, SIM_I_LIB_LOADED, lib);
        sim.lex.line = 1;
    }
    if (!sim.prog.libraries.empty())
        fmsg_text(info_channels(sim), "\n");
    return 0;
}

void total_line(Sim &sim)
{
    char line[96];
    std::snprintf(line, sizeof line, "INFO SIM: Total Vectors Generated -> ( %ld )\n\n",
                  static_cast<long>(sim.hist.rows));
    fmsg_text(info_channels(sim), line);
}

// The statement loop: compile one statement, run it, report its error.
int statement_loop(Sim &sim)
{
    MachineState &m = sim.machine;
    lex_reset(sim, sim.prog.input ? sim.prog.input : stdin, sim.prog.input == nullptr);
    for (;;) {
        machine_reset(sim);
        int rc;
        try {
            rc = compile_statement(sim);
        } catch (const std::bad_alloc &) {
            rc = SIM_E_MEMORY.number;
        }
        if (rc == TK_EOF) {
            total_line(sim);
            return sim_check_outputs(sim);
        }
        if (rc != 0) {
            sim_report(sim, rc, near_line(sim.lex.line));
            total_line(sim);
            return rc;
        }
        m.quit = false;
        try {
            rc = run_thread(sim, m.persistent);
        } catch (const std::bad_alloc &) {
            rc = SIM_E_MEMORY.number;
        }
        if (rc != 0) {
            sim.kernel.simulating = false;
            sim_report(sim, rc, near_line(sim.lex.line));
        }
        // An output that could not be written ends the run: what follows
        // would be lost too, and the files must not pass for complete.
        if (int out = sim_check_outputs(sim)) {
            total_line(sim);
            return out;
        }
        if (m.quit)
            return 0;
        sim_poll_break(sim);
    }
}

// Closes one output channel; a close that fails (the last writes did not
// reach the disk) is reported like a failed write.
void close_output_channel(Sim &sim, uint16_t &channel, const std::string &path)
{
    if (!channel)
        return;
    uint16_t ch = channel;
    close_msgchannel(ch);
    bool failed = msg_status() < 0;
    channel = 0;
    if (failed && !(sim.prog.reported_failures & ch)) {
        sim.prog.reported_failures |= ch;
        sim_write_failed(sim, path, msgchan_write_error(ch));
    }
}

// Closes the files. Returns 0, or -5550 when an output of the run could
// not be written completely.
int shutdown(Sim &sim)
{
    close_file_slots(sim);
    close_output_channel(sim, sim.prog.history, sim.prog.history_path);
    close_output_channel(sim, sim.prog.errlog, sim.prog.errlog_path);
    if (sim.prog.input)
        std::fclose(sim.prog.input);
    sim.prog.input = nullptr;
    return sim.prog.output_failed ? SIM_E_WRITE_FAILED.number : 0;
}

int run(Sim &sim, int argc, char **argv)
{
    if (int rc = take_arguments(sim, argc, argv))
        return rc;
    if (int rc = check_outputs(sim))
        return rc;
    banner(sim);
    if (int rc = open_history(sim))
        return rc;
    if (int rc = sim_init(sim)) {
        sim_report(sim, rc, "");
        sim_report(sim, SIM_E_INIT, "");
        return SIM_E_INIT.number;
    }
    if (int rc = load_libraries(sim))
        return rc;
    if (sim.prog.input)
        fmsg_text(info_channels(sim), "INFO SIM: Simulating file: " + sim.prog.sim_path + ".\n");
    return statement_loop(sim);
}

struct MainArgs {
    int argc;
    char **argv;
    int status;
};

// The whole program on its own thread, whose large stack carries deep
// expressions, nested statements and calls.
void *program_thread(void *p)
{
    auto *a = static_cast<MainArgs *>(p);
    sigset_t set;
    sigemptyset(&set);
    for (const int *s = break_signals; *s != -1; s++)
        sigaddset(&set, *s);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);

    auto sim = std::make_unique<Sim>();
    startup(*sim);
    if (sim->prog.have_msgdb) {
        const char *t = get_msg(SIM_E_EXCEPTION.number);
        std::snprintf(exception_line, sizeof exception_line, "ERROR E5538-SIM: %s", t ? t : "\n");
    }
    int rc;
    try {
        rc = run(*sim, a->argc, a->argv);
    } catch (...) {
        sim_report(*sim, SIM_E_EXCEPTION, "");
        rc = SIM_E_EXCEPTION.number;
    }
    int closed = shutdown(*sim);
    if (rc == 0)
        rc = closed;
    // A run that failed (a program that does not compile, an output that
    // could not be written) leaves no history file: its rows would pass for
    // the whole simulation.
    if (rc < 0 && !sim->prog.history_path.empty())
        remove_output(sim->prog.history_path);
    if (sim->prog.have_msgdb)
        close_msgdb();
    if (sim->prog.cfg_slot >= 0)
        cfg_close(sim->prog.cfg_slot);
    std::fflush(stdout);
    a->status = exit_status_of(rc);
    return nullptr;
}

} // namespace

int sim_init(Sim &sim)
{
    const char *plain = std::getenv("VARNEX_SIM_PLAIN");
    sim.prog.plain = plain && *plain && std::string_view(plain) != "0";
    if (int rc = sym_init(sim.symbols))
        return rc;
    return machine_init(sim);
}

std::string find_sim_file(Sim &sim, const std::string &name)
{
    std::string found = find_existing(name);
    if (!found.empty())
        return found;
    for (const std::string &dir : sim.prog.search_dirs) {
        found = find_existing(dir + name);
        if (!found.empty())
            return found;
    }
    std::string out;
    if (find_file(name, nullptr, sim.prog.cfg_slot, out))
        return out;
    return "";
}

int load_library(Sim &sim, const std::string &name, bool library)
{
    std::string path = find_sim_file(sim, name);
    FILE *fp = path.empty() ? nullptr : open_input_file(path);
    const bool opened = fp != nullptr;
    int rc = 0;
    long line = 1;
    if (!fp) {
        sim_report(sim, SIM_E_OPEN, name);
        rc = SIM_E_OPEN.number;
        path = name;
    } else {
        note_input_file(path);
        LexState saved = sim.lex;
        lex_reset(sim, fp, false);
        rc = compile_definitions(sim);
        line = sim.lex.line;
        std::fclose(fp);
        sim.lex = saved;
    }
    if (rc && (opened || library)) {
        sim_report(sim, SIM_E_LIB_LOAD, path);
        sim_report(sim, rc, near_line(line));
    }
    return rc;
}

int dovrin_main(int argc, char **argv)
{
    signal_install_list(break_signals, on_break);
    signal_install_list(fatal_signals, on_fatal);
    std::set_terminate([] { on_fatal(0); });

    // Breaks go to the program thread, where reads notice them.
    sigset_t set, old;
    sigemptyset(&set);
    for (const int *s = break_signals; *s != -1; s++)
        sigaddset(&set, *s);
    pthread_sigmask(SIG_BLOCK, &set, &old);

    MainArgs args{argc, argv, 255};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512u << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attr, program_thread, &args) != 0) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        program_thread(&args);
    } else {
        pthread_join(thread, nullptr);
    }
    pthread_attr_destroy(&attr);
    return args.status;
}
