// simmsg.cpp: channels, numbered messages and the break of the simulator.
#include "sim/simmsg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/files.h"
#include "sim/sim.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"

// The open file channels that still take what is written to them.
static uint16_t live(uint16_t channels)
{
    // Each bit that msgchan_write_failures returns for these channels is cleared.
    return channels & static_cast<uint16_t>(~msgchan_write_failures(channels));
}

uint16_t error_channels(const Sim &sim)
{
    // The screen is always included, whatever files have failed.
    return SIM_CH_SCREEN | live(sim.prog.errlog | sim.prog.history);
}

uint16_t info_channels(const Sim &sim)
{
    return SIM_CH_SCREEN | live(sim.prog.errlog);
}

uint16_t history_channels(const Sim &sim)
{
    // Without a history file, history text goes to the screen.
    if (!sim.prog.history)
        return SIM_CH_SCREEN;
    // The screen gets a copy only with echo on and quiet off.
    return live(sim.prog.history) | (sim.prog.echo && !sim.prog.quiet ? SIM_CH_SCREEN : 0);
}

void sim_write_failed(Sim &sim, const std::string &path, int err)
{
    sim.prog.output_failed = true;
    // An errno of 0 is reported with the text of EIO.
    sim_report(sim, SIM_E_WRITE_FAILED, path + " (" + std::strerror(err ? err : EIO) + ")");
}

int sim_check_outputs(Sim &sim)
{
    const struct {
        uint16_t channel;
        const std::string &path;
    } outputs[] = {{sim.prog.errlog, sim.prog.errlog_path}, {sim.prog.history, sim.prog.history_path}};
    for (const auto &o : outputs) {
        // Unset channels, channels without failures and channels already reported are skipped, so
        // each file's failure is reported once.
        if (!o.channel || !msgchan_write_failures(o.channel) || sim.prog.reported_failures & o.channel)
            continue;
        sim.prog.reported_failures |= o.channel;
        sim_write_failed(sim, o.path, msgchan_write_error(o.channel));
    }
    // output_failed stays set, so every check after any failed write returns -5550.
    return sim.prog.output_failed ? SIM_E_WRITE_FAILED.number : 0;
}

void sim_write(Sim &sim, uint16_t vec, std::string_view hist_prefix, std::string_view text)
{
    if ((vec & SIM_CH_HISTORY) && sim.prog.history) {
        std::string h(hist_prefix);
        for (size_t i = 0; i < text.size(); i++) {
            h += text[i];
            // Each inner line of the history copy starts with "; ". With prefix ";  ", "a\nb"
            // becomes ";  a\n; b\n".
            if (text[i] == '\n' && i + 1 < text.size())
                h += "; ";
        }
        if (h.empty() || h.back() != '\n')
            h += '\n';
        fmsg_text(SIM_CH_HISTORY, h);
    }
    // History is taken out of the vector, so the other channels get the plain text once.
    vec &= static_cast<uint16_t>(~SIM_CH_HISTORY);
    if (vec && !text.empty())
        fmsg_text(vec, text);
}

// The database text of `number` with its argument, or a bare newline.
static std::string message_text(const Sim &sim, int number, const std::string &arg)
{
    // Without the message database, every message is a bare newline.
    const char *text = sim.prog.have_msgdb ? get_msg(number) : nullptr;
    if (!text)
        return "\n";
    return format_msg_args(text, arg);
}

void sim_report(Sim &sim, int number, const std::string &arg)
{
    uint16_t vec = error_channels(sim);
    std::string text = message_text(sim, number, arg);
    // The usage message has no prefix and is preceded by an empty line.
    if (number == SIM_E_USAGE.number) {
        sim_write(sim, vec, "; ", "\n" + text);
        return;
    }
    // A negative number is an error and a positive one a warning: -5550 gives "ERROR E5550-SIM: ".
    std::string prefix = number < 0 ? "ERROR E" + std::to_string(-number) + "-SIM: "
                                    : "WARNING " + std::to_string(number) + "-SIM: ";
    sim_write(sim, vec, "; ", prefix + text);
}

void sim_report(Sim &sim, MsgOneText def, const std::string &arg)
{
    sim_report(sim, def.number, arg);
}

void sim_info(Sim &sim, MsgOneText def, const std::string &arg)
{
    fmsg_text(info_channels(sim), "INFO SIM: " + message_text(sim, def.number, arg));
}

std::string near_line(long line)
{
    return "near line " + std::to_string(line);
}

// A volatile sig_atomic_t is the type a signal handler may set.
volatile std::sig_atomic_t sim_break_flag = 0;

void sim_poll_break(Sim &sim)
{
    if (!sim_break_flag)
        return;
    sim_break_flag = 0;
    // The break is reported before the log channels are closed, so the message still reaches them.
    sim_report(sim, SIM_E_USER_BREAK, "");
    close_file_slots(sim);
    close_msgchannel(sim.prog.errlog | sim.prog.history);
    if (sim.prog.input)
        std::fclose(sim.prog.input);
    close_msgdb();
    if (sim.prog.cfg_slot >= 0)
        cfg_close(sim.prog.cfg_slot);
    // _exit runs no atexit handlers and no destructors, so every stream is flushed by hand first.
    std::fflush(nullptr);
    temp_files_unlink();
    _exit(255);
}
