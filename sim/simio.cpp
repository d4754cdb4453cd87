// simio.cpp: message, create, write, close and query.
#include "sim/simio.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/files.h"
#include "sim/sim.h"
#include "support/msgfmt.h"

namespace {

// The digits of v in BASE, most significant first, no fill, ending at `end`;
// returns where they start.
template <unsigned BASE> char *digits_before(char *end, uint32_t v)
{
    // The table is indexed by v % BASE, which stays below BASE, so every base up to 16 stays
    // inside it; hex digits come out in upper case.
    static const char digit_chars[] = "0123456789ABCDEF";
    char *p = end;
    // The loop runs at least once, so zero writes a single "0". For v = 255 and BASE 16 it writes
    // "F" twice, right to left, and returns a pointer to "FF".
    do {
        *--p = digit_chars[v % BASE];
        v /= BASE;
    } while (v);
    return p;
}

// Appends the digits of v in `base` (2, 8, 10 or 16), most significant
// first, no fill. Each base has its own loop, so that no digit costs a
// division.
void append_digits(std::string &out, uint32_t v, unsigned base)
{
    // 32 bytes hold the longest result, the 32 binary digits of a uint32_t.
    char buf[32];
    char *end = buf + sizeof buf;
    // Any base other than 16, 10 or 8 is written in binary.
    char *p = base == 16 ? digits_before<16>(end, v)
              : base == 10 ? digits_before<10>(end, v)
              : base == 8  ? digits_before<8>(end, v)
                           : digits_before<2>(end, v);
    out.append(p, static_cast<size_t>(end - p));
}

uint32_t magnitude(int32_t v)
{
    // The negation is done in unsigned arithmetic, so INT32_MIN gives 2147483648 without signed
    // overflow.
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Pops `n` values (the last written on top) into `out` in written order.
int pop_values(Sim &sim, int n, std::vector<int32_t> &out)
{
    // A negative count gives an empty vector, and the loop below does not run.
    out.assign(n > 0 ? n : 0, 0);
    // The loop fills from the back because the value on top of the stack is the last one written.
    // Written 1, 2, 3 with n = 3: 3 goes to out[2], then 2, then 1 to out[0].
    for (int i = n - 1; i >= 0; i--) {
        float v;
        if (int rc = pop_value(sim, v))
            return rc;
        out[i] = sim_int(v);
    }
    return 0;
}

// Pops a file slot number; it must name an open slot (else -5559).
int pop_slot(Sim &sim, FileSlot *&slot)
{
    float v;
    if (int rc = pop_value(sim, v))
        return rc;
    int32_t n = sim_int(v);
    // The range is checked before the array is indexed; a free slot is refused the same as an
    // out-of-range number.
    if (n < 0 || n >= FILE_SLOTS || !sim.io.slots[n].used) {
        sim_report(sim, SIM_E_SLOT, std::to_string(n));
        return SIM_E_SLOT.number;
    }
    slot = &sim.io.slots[n];
    return 0;
}

const TextRecord *next_record(Sim &sim)
{
    return reinterpret_cast<const TextRecord *>(next_operand(sim));
}

// One conversion of a message format through the typed formatter.
std::string message_conversion(bool is_long, char conv, int32_t v)
{
    // The format handed on is rebuilt from "%", an optional "l" and one character, so no other
    // text of the program reaches the formatter.
    std::string format = std::string("%") + (is_long ? "l" : "") + conv;
    switch (conv) {
    case 'd':
    case 'i':
        // Without "l" only the low 16 bits count, sign-extended: 70000 prints as 4464.
        return is_long ? format_msg_args(format, static_cast<long>(v))
                       : format_msg_args(format, static_cast<int>(static_cast<int16_t>(v)));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return is_long ? format_msg_args(format, static_cast<unsigned long>(static_cast<uint32_t>(v)))
                       : format_msg_args(format, static_cast<unsigned>(static_cast<uint16_t>(v)));
    case 'c':
        // Only the low byte of the value is printed.
        return format_msg_args("%c", static_cast<char>(v & 0xFF));
    default:
        return format;
    }
}

} // namespace

void write_format(std::string &out, const char *format, const std::vector<int32_t> &values)
{
    // `next` counts the values used. Once they run out, take returns false and the conversion
    // writes nothing.
    size_t next = 0;
    auto take = [&](int32_t &v) {
        if (next >= values.size())
            return false;
        v = values[next++];
        return true;
    };
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // "l" is skipped: write formats every value in 32 bits, so "%ld" and "%d" print the same.
        if (*++p == 'l')
            p++;
        // A "%" or "%l" at the end of the format ends the output.
        if (!*p)
            return;
        int32_t v = 0;
        switch (*p) {
        case 'd':
            if (take(v)) {
                // The sign is written separately from the magnitude, so INT32_MIN prints as
                // -2147483648.
                if (v < 0)
                    out += '-';
                append_digits(out, magnitude(v), 10);
            }
            break;
        case 'u':
            // "%u" prints the magnitude, so -5 prints as 5.
            if (take(v))
                append_digits(out, magnitude(v), 10);
            break;
        case 'x':
            if (take(v))
                append_digits(out, static_cast<uint32_t>(v), 16);
            break;
        case 'o':
            if (take(v))
                append_digits(out, static_cast<uint32_t>(v), 8);
            break;
        case 'b':
            if (take(v))
                append_digits(out, static_cast<uint32_t>(v), 2);
            break;
        // "%#x" gives "0x" and hex, "%#X" gives "0X" and hex, "%#o" or "%#O" gives "0" and octal.
        // Any other character after "#" is consumed and gives hex with no prefix: "%#d" with 10
        // prints "A".
        case '#': {
            char c = *++p;
            const char *prefix = c == 'x' ? "0x" : c == 'X' ? "0X" : (c == 'o' || c == 'O') ? "0" : "";
            unsigned base = (c == 'o' || c == 'O') ? 8 : 16;
            if (take(v)) {
                out += prefix;
                append_digits(out, static_cast<uint32_t>(v), base);
            }
            // If the format ends right after "#", p is on its terminator. Returning here keeps the
            // loop's p++ from stepping past it. The value has already been written.
            if (!c)
                return;
            break;
        }
        default:
            // Any other character, "%" among them, is written as itself and takes no value, so
            // "%%" prints "%".
            out += *p;
            break;
        }
    }
}

std::string message_format(const char *format, const std::vector<int32_t> &values)
{
    std::string out;
    size_t next = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        bool is_long = *++p == 'l';
        if (is_long)
            p++;
        // A trailing "%" or "%l" is dropped.
        if (!*p)
            break;
        char conv = *p;
        if (conv == '%') {
            out += '%';
            continue;
        }
        // Only integer conversions take a value. Others, such as "%s", are copied as text, so the
        // formatter is never asked to read a string or a float.
        bool integer = conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X' ||
                       conv == 'o' || conv == 'c';
        if (!integer) {
            out += std::string("%") + (is_long ? "l" : "") + conv;
            continue;
        }
        // A conversion with no value left writes nothing.
        if (next < values.size())
            out += message_conversion(is_long, conv, values[next++]);
    }
    return out;
}

namespace {

// A write to a created file that failed: reported once for the file.
int slot_failed(Sim &sim, FileSlot &slot)
{
    // Only the first failure is reported. Later calls return the status without a message; errno
    // is read right after the failed call.
    if (!slot.failed) {
        slot.failed = true;
        sim_write_failed(sim, slot.name, errno);
    }
    return SIM_E_WRITE_FAILED.number;
}

constexpr size_t SLOT_BLOCK = 8192;

// Hands a slot's pending text to its stream. Returns 0 or -5550.
int slot_flush(Sim &sim, FileSlot &slot)
{
    std::string &p = slot.pending;
    if (p.empty())
        return 0;
    // A slot's stream is written by one thread only: no lock is taken.
    bool ok =
        fwrite_unlocked(p.data(), 1, p.size(), slot.stream) == p.size() && !ferror_unlocked(slot.stream);
    // The pending text is cleared even when the write failed, so that text is dropped.
    p.clear();
    return ok ? 0 : slot_failed(sim, slot);
}

// After a write into a slot's pending text: a whole block goes to the
// stream. Returns 0 or -5550.
int slot_wrote(Sim &sim, FileSlot &slot)
{
    // Pending text is handed to the stream only once it reaches 8192 bytes; smaller writes just
    // accumulate.
    return slot.pending.size() >= SLOT_BLOCK ? slot_flush(sim, slot) : 0;
}

// Writes `text` to a slot's file. Returns 0 or -5550.
int slot_write(Sim &sim, FileSlot &slot, std::string_view text)
{
    // Once a slot has failed, its writes are refused without being buffered.
    if (slot.failed)
        return SIM_E_WRITE_FAILED.number;
    slot.pending.append(text);
    return slot_wrote(sim, slot);
}

// Closes a slot's file and frees the slot. Returns 0 or -5550.
int slot_close(Sim &sim, FileSlot &slot)
{
    int rc = slot_flush(sim, slot);
    // A failed close is reported only if no earlier failure was.
    if (close_output(slot.stream) != 0 && !slot.failed)
        rc = slot_failed(sim, slot);
    // An earlier failure makes the close return -5550 even when this flush and close succeeded.
    if (slot.failed)
        rc = SIM_E_WRITE_FAILED.number;
    // Resetting the slot clears used, name and stream, so op_create can hand it out again.
    slot = FileSlot{};
    return rc;
}

} // namespace

int close_file_slots(Sim &sim)
{
    int rc = 0;
    for (FileSlot &s : sim.io.slots) {
        // Open slots are closed and the last nonzero status wins. Every slot is reset, used or
        // not.
        if (s.used && s.stream) {
            if (int r = slot_close(sim, s))
                rc = r;
        }
        s = FileSlot{};
    }
    return rc;
}

int op_message_result(Sim &sim)
{
    const TextRecord *rec = next_record(sim);
    float v;
    if (int rc = pop_value(sim, v))
        return rc;
    sim_write(sim, rec->channels, ";  ", std::to_string(sim_int(v)) + "\n");
    // The status shows a failure of the error log or history file, not of the screen.
    return sim_check_outputs(sim);
}

int op_message_text(Sim &sim)
{
    const TextRecord *rec = next_record(sim);
    sim_write(sim, rec->channels, ";  ", rec->text);
    return sim_check_outputs(sim);
}

int op_message_format(Sim &sim)
{
    const TextRecord *rec = next_record(sim);
    std::vector<int32_t> values;
    if (int rc = pop_values(sim, rec->count, values))
        return rc;
    sim_write(sim, rec->channels, ";  ", message_format(rec->text, values));
    return sim_check_outputs(sim);
}

int op_create(Sim &sim)
{
    const char *name = reinterpret_cast<const char *>(next_operand(sim));
    // The first free slot is taken. When all four are used, the result is SLOTS_FULL even for a
    // name that is an input file.
    for (int i = 0; i < FILE_SLOTS; i++) {
        FileSlot &s = sim.io.slots[i];
        if (s.used)
            continue;
        if (is_input_file(name)) {
            sim_report(sim, SIM_E_OUTPUT_IS_INPUT, name);
            return SIM_E_OUTPUT_IS_INPUT.number;
        }
        // Mode "w+" truncates a file that already exists.
        FILE *fp = open_output(name, "w+");
        if (!fp) {
            sim_report(sim, SIM_E_CREATE_FILE, name);
            return SIM_E_CREATE_FILE.number;
        }
        s.used = true;
        s.name = name;
        s.stream = fp;
        // The slot number goes to the program as a float; write and close pop it back.
        return push_value(sim, static_cast<float>(i));
    }
    sim_report(sim, SIM_E_SLOTS_FULL, name);
    return SIM_E_SLOTS_FULL.number;
}

int op_close(Sim &sim)
{
    FileSlot *slot = nullptr;
    if (int rc = pop_slot(sim, slot))
        return rc;
    return slot_close(sim, *slot);
}

int op_write_text(Sim &sim)
{
    const TextRecord *rec = next_record(sim);
    FileSlot *slot = nullptr;
    if (int rc = pop_slot(sim, slot))
        return rc;
    return slot_write(sim, *slot, rec->text);
}

int op_write_format(Sim &sim)
{
    const TextRecord *rec = next_record(sim);
    FileSlot *slot = nullptr;
    IoState &io = sim.io;
    // The slot is popped before the values, so the slot number lies on top of them.
    if (int rc = pop_slot(sim, slot))
        return rc;
    // io.values is reused from write to write; assign keeps its capacity.
    if (int rc = pop_values(sim, rec->count, io.values))
        return rc;
    // This check comes after the pops, so the stack is emptied even for a failed slot.
    if (slot->failed)
        return SIM_E_WRITE_FAILED.number;
    write_format(slot->pending, rec->text, io.values);
    return slot_wrote(sim, *slot);
}

bool write_slot(Sim &sim, int32_t n, const TextRecord &rec, const std::vector<int32_t> *values, int &rc)
{
    // False leaves rc untouched, so the caller's cells run and report the bad slot themselves.
    if (n < 0 || n >= FILE_SLOTS)
        return false;
    FileSlot &slot = sim.io.slots[n];
    if (!slot.used || slot.failed)
        return false;
    if (values)
        write_format(slot.pending, rec.text, *values);
    else
        slot.pending.append(rec.text);
    rc = slot_wrote(sim, slot);
    return true;
}

int op_query(Sim &sim)
{
    SimSymbol *v = next_symbol(sim);
    // Without a simulation file the statements come from standard input too:
    // read through the lexer so that its pushed-back character is not lost.
    bool shared = sim.prog.input == nullptr;
    // When the program also comes from standard input, reads go through the lexer.
    auto getc = [&]() { return shared ? lex_getc(sim) : text_getc(stdin); };
    auto ungetc = [&](int c) {
        if (shared)
            lex_ungetc(sim, c);
        else if (c != EOF)
            std::ungetc(c, stdin);
    };
    auto set = [&](float x) {
        sym_touch(v);
        v->value = x;
        v->kind = SK_VAR;
        v->members.clear();
    };
    int c;
    // Blank lines and spaces before the number are skipped.
    do
        c = getc();
    while (c == ' ' || c == '\t' || c == '\n');
    // At end of input the variable becomes 0 and 0 is pushed as the result.
    if (c == EOF) {
        set(0.0f);
        return push_value(sim, 0.0f);
    }
    // A sign or any other non-digit is put back and the query fails; the variable keeps its value
    // and nothing is pushed.
    if (c < '0' || c > '9') {
        ungetc(c);
        return SIM_E_QUERY_INPUT.number;
    }
    int32_t value = 0;
    int end = 0;
    // A malformed number, such as "12a", sets the variable to 0 and pushes 0.
    if (!lex_number(sim, c, value, end, getc)) {
        set(0.0f);
        return push_value(sim, 0.0f);
    }
    // A number ended by end of input fails without setting the variable.
    if (end == EOF)
        return SIM_E_QUERY_INPUT.number;
    // The character after the number is put back for the next read. The variable takes the value
    // and 1 is pushed.
    ungetc(end);
    set(static_cast<float>(value));
    return push_value(sim, 1.0f);
}
