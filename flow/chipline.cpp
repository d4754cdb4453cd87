// chipline.cpp: the CHIP-statement reader (see chipline.h): a state machine
// over the characters of the file. A line that turns out not to be a CHIP
// statement is skipped to its end and the search goes on.
#include "flow/chipline.h"

#include <cstdio>

#include "platform/ascii.h"
#include "platform/files.h"
#include "support/breakh.h"

namespace {

enum ChipScan {
    CS_LINE_START = 1,
    CS_FIRST_WORD,
    CS_AFTER_CHIP,
    CS_NAME,
    CS_AFTER_NAME,
    CS_DEVICE,
    CS_SKIP_LINE,
};

// The first word matters only when it is CHIP.
constexpr std::size_t CHIP_WORD_MAX = 4;

// The scan over one open file. Returns 1 with the device word, else 0. The
// file may be a pipe or a device that never ends: a break is handled while
// a read waits and every few thousand characters.
int scan_chip(FILE *fp, std::string &device)
{
    ChipScan state = CS_LINE_START;
    bool in_comment = false;
    std::string word;
    for (unsigned count = 1;; ++count) {
        if ((count & 0xFFF) == 0)
            break_poll();
        int c = text_getc(fp);
        if (c == EOF && break_interrupted_read(fp))
            continue;
        if (c == EOF)
            return state == CS_DEVICE ? 1 : 0;
        if (in_comment) {
            if (c == '\n')
                in_comment = false;
            continue;
        }
        switch (state) {
        case CS_LINE_START:
            if (!is_c_space(c)) {
                word.assign(1, static_cast<char>(c));
                state = CS_FIRST_WORD;
            }
            break;
        case CS_FIRST_WORD:
            if (is_ascii_letter(c) && word.size() <= CHIP_WORD_MAX)
                word += static_cast<char>(c);
            else if (is_ascii_letter(c))
                state = CS_SKIP_LINE;
            else if (is_c_space(c) && cmp_nocase(word.c_str(), "CHIP") == 0)
                state = CS_AFTER_CHIP;
            else
                state = c == '\n' ? CS_LINE_START : CS_SKIP_LINE;
            break;
        case CS_AFTER_CHIP:
        case CS_AFTER_NAME:
            if (is_c_space(c))
                break;
            if (c == ';') {
                in_comment = true;
            } else if (state == CS_AFTER_CHIP && is_word_char(c)) {
                state = CS_NAME;
            } else if (state == CS_AFTER_NAME && (is_word_char(c) || c == '-')) {
                device.assign(1, static_cast<char>(c));
                state = CS_DEVICE;
            } else {
                state = CS_SKIP_LINE;
            }
            break;
        case CS_NAME:
            if (is_c_space(c))
                state = CS_AFTER_NAME;
            else if (!is_word_char(c))
                state = CS_SKIP_LINE;
            break;
        case CS_DEVICE:
            if (is_c_space(c))
                return 1;
            if ((is_word_char(c) || c == '-') && device.size() < static_cast<size_t>(CHIP_DEVICE_MAX))
                device += static_cast<char>(c);
            else
                state = CS_SKIP_LINE;
            break;
        case CS_SKIP_LINE:
            if (c == '\n')
                state = CS_LINE_START;
            break;
        }
    }
}

} // namespace

int read_chip_device(const std::string &path, std::string &device)
{
    device.clear();
    FILE *fp = std::fopen(path.c_str(), "r");
    if (!fp)
        return 0;
    int found = scan_chip(fp, device);
    std::fclose(fp);
    if (!found) {
        device.clear();
        return 0;
    }
    if (cmp_nocase(device.c_str(), "PIN") == 0)
        device.clear();
    return 1;
}
