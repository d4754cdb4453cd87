// msgchan.cpp: message channels and formatted output (see msgchan.h).
#include "support/msgchan.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include "platform/console.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "support/breakh.h"
#include "support/msgdb.h"

namespace {

constexpr int MSG_ERR_OPEN_BASE = -13;  // -13..-16: error log, log, aux 1, aux 2
constexpr int MSG_ERR_CLOSE_BASE = -21; // -21..-24
constexpr int MSG_ERR_VECTOR = -26;
constexpr int MSG_ERR_UNOPENED = -27;
constexpr int MSG_ERR_NO_SLOT = -29;
constexpr int MSG_ERR_TWICE = -30;

// The file channels in the order they are written and closed.
constexpr SteeringVector file_bits[4] = {CH_ERRLOG, CH_LOG, CH_AUX1, CH_AUX2};

FILE *&channel_stream(MsgChannelSet &set, int i)
{
    FILE **streams[4] = {&set.errlog, &set.log, &set.aux1, &set.aux2};
    return *streams[i];
}

void set_windows_once(MsgChannelSet &set)
{
    if (set.windows_set)
        return;
    for (int16_t &w : set.windows)
        w = -1;
    set.windows_set = true;
}

// Registers window id `id` in the first free slot. Returns its bit or 0.
SteeringVector register_window(MsgChannelSet &set, int id)
{
    for (int16_t w : set.windows) {
        if (w == id) {
            set.status = MSG_ERR_TWICE;
            return 0;
        }
    }
    for (int i = 0; i < MSG_WINDOW_SLOTS; ++i) {
        if (set.windows[i] == -1) {
            set.windows[i] = static_cast<int16_t>(id);
            return static_cast<SteeringVector>(1u << i);
        }
    }
    set.status = MSG_ERR_NO_SLOT;
    return 0;
}

} // namespace

MsgChannelSet &msgchan_state()
{
    static MsgChannelSet set;
    return set;
}

void msgchan_reset()
{
    MsgChannelSet &set = msgchan_state();
    for (int i = 0; i < 4; ++i) {
        FILE *&fp = channel_stream(set, i);
        close_output(fp);
        fp = nullptr;
    }
    set = MsgChannelSet{};
}

int msg_status()
{
    return msgchan_state().status;
}

void msg_set_status(int status)
{
    msgchan_state().status = status;
}

SteeringVector open_msgchannel(int vector, const char *path, const char *mode)
{
    MsgChannelSet &set = msgchan_state();
    set_windows_once(set);
    if ((vector & ~0x1F) != 0 && (vector & 0x0001) != 0)
        set.status = MSG_ERR_VECTOR;
    if (set.status < 0)
        return 0;
    if (vector >= 0 && vector < 32)
        return register_window(set, vector & 0x1F);
    int bits = vector & ~0x1F;
    if (bits == CH_SCREEN)
        return CH_SCREEN;
    for (int i = 0; i < 4; ++i) {
        if (bits != file_bits[i])
            continue;
        FILE *&fp = channel_stream(set, i);
        FILE *opened = path && mode ? open_output(path, mode) : nullptr;
        if (!opened) {
            set.status = MSG_ERR_OPEN_BASE - i;
            return 0;
        }
        // A channel opened again replaces its old stream.
        close_output(fp);
        fp = opened;
        set.write_error[i] = 0;
        return file_bits[i];
    }
    return 0;
}

SteeringVector attach_msgchannel(int vector, FILE *stream)
{
    MsgChannelSet &set = msgchan_state();
    for (int i = 0; i < 4; ++i) {
        if (vector != file_bits[i])
            continue;
        FILE *&fp = channel_stream(set, i);
        if (!stream || fp) {
            set.status = MSG_ERR_OPEN_BASE - i;
            return 0;
        }
        fp = stream;
        set.write_error[i] = 0;
        return file_bits[i];
    }
    return 0;
}

void detach_msgchannel(int vector)
{
    MsgChannelSet &set = msgchan_state();
    for (int i = 0; i < 4; ++i)
        if (vector & file_bits[i])
            channel_stream(set, i) = nullptr;
}

void close_msgchannel(int vector)
{
    MsgChannelSet &set = msgchan_state();
    if ((vector & ~0x1F) != 0) {
        for (int i = 0; i < MSG_WINDOW_SLOTS; ++i)
            if (vector & (1 << i))
                set.windows[i] = -1;
    }
    set.status = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(vector & file_bits[i]))
            continue;
        FILE *&fp = channel_stream(set, i);
        if (!fp)
            continue;
        // A write that failed earlier counts as well as one the close
        // flushes: the log is incomplete either way.
        int rc = close_output(fp);
        if (rc != 0 && set.write_error[i] == 0)
            set.write_error[i] = errno ? errno : EIO;
        fp = nullptr;
        if (rc != 0) {
            set.status = MSG_ERR_CLOSE_BASE - i;
            return;
        }
    }
}

int fmsg_text(int vector, std::string_view text)
{
    MsgChannelSet &set = msgchan_state();
    break_poll();
    int result = 0;
    // Window output goes to the screen when the screen bit is set.
    if (vector & CH_WINDOWS)
        vector &= CH_SCREEN;
    if (vector & CH_SCREEN)
        fwrite(text.data(), 1, text.size(), stdout);
    for (int i = 0; i < 4; ++i) {
        if (!(vector & file_bits[i]))
            continue;
        FILE *fp = channel_stream(set, i);
        if (!fp) {
            result = MSG_ERR_UNOPENED;
            continue;
        }
        if (fwrite(text.data(), 1, text.size(), fp) != text.size() && set.write_error[i] == 0)
            set.write_error[i] = errno ? errno : EIO;
    }
    set.status = result;
    return result;
}

SteeringVector msgchan_write_failures(int vector)
{
    MsgChannelSet &set = msgchan_state();
    SteeringVector failed = 0;
    for (int i = 0; i < 4; ++i) {
        if ((vector & file_bits[i]) && set.write_error[i] != 0)
            failed |= file_bits[i];
    }
    return failed;
}

int msgchan_write_error(SteeringVector channel)
{
    MsgChannelSet &set = msgchan_state();
    for (int i = 0; i < 4; ++i) {
        if (channel & file_bits[i])
            return set.write_error[i];
    }
    return 0;
}

int fmsg_char(int vector, int ch)
{
    msg_set_status(0);
    if (vector == 0)
        return 0;
    char c = static_cast<char>(ch);
    return fmsg_text(vector, std::string_view(&c, 1));
}

int msg_ask_yn(int vector, const char *question, int default_yes)
{
    fmsg(vector, "%s?  ", question ? question : "");
    fmsg(vector, " Y/N  %s ", default_yes ? "[Y|y]" : "[N|n]");
    fflush(stdout);
    int answer = 0;
    // Without a terminal there is nobody to answer: the default applies.
    // The break signals stay blocked while the loop looks for a pending
    // break and are let through only during the wait for a key, so that a
    // break that comes as the question is printed is not missed.
    sigset_t breaks, outside;
    sigemptyset(&breaks);
    for (const int *s = break_signals; *s != -1; ++s)
        sigaddset(&breaks, *s);
    while (console_is_tty()) {
        sigprocmask(SIG_BLOCK, &breaks, &outside);
        if (break_pending()) {
            sigprocmask(SIG_SETMASK, &outside, nullptr);
            if (break_poll())
                continue;
        }
        int key = console_getkey_masked(outside);
        sigprocmask(SIG_SETMASK, &outside, nullptr);
        if (key == -2) {
            break_poll();
            continue;
        }
        if (key < 0 || key == '\n' || key == '\r')
            break;
        if (key >= 'a' && key <= 'z')
            key -= 'a' - 'A';
        if (key == 'Y' || key == 'N') {
            answer = key;
            break;
        }
    }
    // The answer is echoed; a question ended without one echoes only the
    // line end, so that no NUL byte lands in a log.
    if (answer)
        fmsg(vector, "%c\n", static_cast<char>(answer));
    else
        fmsg_text(vector, "\n");
    if (answer == 0)
        answer = default_yes ? 'Y' : 'N';
    return answer == 'Y' ? 1 : 0;
}

std::string msg_text_args(int number, std::span<const MsgArg> args)
{
    const char *text = get_msg(number);
    if (!text)
        return "E" + std::to_string(number < 0 ? -number : number);
    return format_msg(text, args);
}
