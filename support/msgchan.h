// msgchan.h: message channels and formatted output.
//
// Every program but the waveform viewer prints through this layer: a
// message is formatted once and written to every channel that a 16-bit
// steering vector selects (the screen, the error log, a log file and two
// auxiliary files). The layer also asks yes/no questions on a vector and
// owns the message-system status word shared with the message database.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include "support/msgdef.h"
#include "support/msgfmt.h"

using SteeringVector = uint16_t;

// Channel bits of a steering vector.
inline constexpr SteeringVector CH_WINDOWS = 0x001F; // window bits (slots 0..3 in use)
inline constexpr SteeringVector CH_ERRLOG = 0x0020;
inline constexpr SteeringVector CH_LOG = 0x0040;
inline constexpr SteeringVector CH_AUX1 = 0x0080;
inline constexpr SteeringVector CH_AUX2 = 0x0100;
inline constexpr SteeringVector CH_SCREEN = 0x0200;

// Module state: the four file streams, the window slots and the shared
// status word. One per process; tests reset it with msgchan_reset().
// Four window slots: registration, release and the "more than four
// windows" limit all count the same four.
inline constexpr int MSG_WINDOW_SLOTS = 4;
struct MsgChannelSet {
    FILE *errlog = nullptr;
    FILE *log = nullptr;
    FILE *aux1 = nullptr;
    FILE *aux2 = nullptr;
    int16_t windows[MSG_WINDOW_SLOTS] = {-1, -1, -1, -1};
    bool windows_set = false;
    int status = 0; // MsgStatus: 0 or a negative code (texts: msg_err)
    // Per file channel, in the order error log, log, aux 1, aux 2: the
    // error number of its first failed write (0 while every write went
    // through), kept until the channel is opened again.
    int write_error[4] = {0, 0, 0, 0};
};

// The process's channel set.
MsgChannelSet &msgchan_state();

// Closes every open file channel and returns the module to its first state.
void msgchan_reset();

// The message-system status word (shared with the message database).
int msg_status();
void msg_set_status(int status);

// Opens channel `vector` (0x20, 0x40, 0x80, 0x100 or 0x200) on file `path`
// with stream `mode`, or registers window id `vector` (< 32). Returns the
// channel bit, or 0 on failure with the status word explaining it. A
// negative status word left by an earlier failure blocks every open.
SteeringVector open_msgchannel(int vector, const char *path, const char *mode);

// Lends an open stream to file channel `vector` (0x20, 0x40, 0x80 or
// 0x100), which must not be open: a file written in place of another (a
// ReplaceFile) is written through the channel that way. Returns the channel
// bit, or 0. detach_msgchannel gives the stream back without closing it.
SteeringVector attach_msgchannel(int vector, FILE *stream);
void detach_msgchannel(int vector);

// Closes the file channels whose bits `vector` holds; result in the status.
void close_msgchannel(int vector);

// The file channels of `vector` a write to which has failed (a full disk,
// an I/O error), as channel bits; a channel's first failure stays until it
// is opened again or lent a stream. msgchan_write_error gives the error number (errno) of
// channel `channel`'s first failure, 0 when there was none.
SteeringVector msgchan_write_failures(int vector);
int msgchan_write_error(SteeringVector channel);

// Writes an already formatted text on every channel of `vector`.
// Returns 0, or -27 when a selected file channel is not open.
int fmsg_text(int vector, std::string_view text);

// Prints printf-like `format` with typed arguments on every channel of
// `vector`. A null format prints nothing and returns 0. Returns 0 or -27,
// also left in the status word.
template <typename... A> int fmsg(int vector, const char *format, const A &...args)
{
    if (!format) {
        msg_set_status(0);
        return 0;
    }
    return fmsg_text(vector, format_msg_args(format, args...));
}

template <typename... A> int fmsg(int vector, const std::string &format, const A &...args)
{
    return fmsg_text(vector, format_msg_args(format, args...));
}

// Writes one character on every channel of `vector`; vector 0 writes nothing.
int fmsg_char(int vector, int ch);

// Asks `question` on `vector` and reads one key from the console: Y or N
// (either case) answers, a line feed or carriage return takes the default,
// and so do end of input and a standard input that is not a terminal.
// Returns 1 for yes, 0 for no.
int msg_ask_yn(int vector, const char *question, int default_yes);

// The text of message `number` from the message database formatted with
// `args`; when the database has no such text, "E" and the absolute value of
// the number (so a missing text still names its number). For a number known
// only at run time; msg_text checks its call at compile time.
std::string msg_text_args(int number, std::span<const MsgArg> args);

template <typename... A> std::string msg_text(MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    return msg_text_args(def.number, std::span<const MsgArg>(list, sizeof...(A)));
}

// Prints message `def` (database text with typed arguments, or its
// "E<number>" fallback) on `vector`. Returns as fmsg.
template <typename... A> int fmsg_def(int vector, MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    return fmsg_text(vector, msg_text_args(def.number, std::span<const MsgArg>(list, sizeof...(A))));
}
