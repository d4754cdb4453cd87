// msgsrc.cpp: reads and checks message source lines.
#include "tools/msgsrc.h"

#include "platform/ascii.h"
#include "tools/fmtkinds.h"

namespace {

// Turn the escapes \n \t \\ \" \xHH into their characters; false with
// `why` set on any other escape.
bool unescape(const std::string &in, std::string &out, std::string &why)
{
    // The out string is cleared first, so a reused string holds only this text. Each character
    // other than a backslash is copied as it is, and a backslash always takes the character after
    // it.
    out.clear();
    for (size_t i = 0; i < in.size(); i++) {
        char c = in[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A lone backslash as the last character is refused rather than kept.
        if (i + 1 >= in.size()) {
            why = "backslash at the end of the text";
            return false;
        }
        char n = in[++i];
        switch (n) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'x': {
            // A position past the end counts as -1, so "\x4" at the end of the text fails with the
            // two-digit message, not with a read past the end.
            int h1 = i + 1 < in.size() ? hex_digit_value(in[i + 1]) : -1;
            int h2 = i + 2 < in.size() ? hex_digit_value(in[i + 2]) : -1;
            if (h1 < 0 || h2 < 0) {
                why = "\\x needs two hex digits";
                return false;
            }
            if (h1 == 0 && h2 == 0) {
                why = "\\x00 would end the text";
                return false;
            }
            // The first digit is the high one: "\x4A" gives 4 * 16 + 10 = 74.
            out += char(h1 * 16 + h2);
            // This skips the two digits here, and the loop's i++ then moves past the second one.
            i += 2;
            break;
        }
        default:
            why = std::string("unknown escape \\") + n;
            return false;
        }
    }
    return true;
}

} // namespace

void read_msg_source(const std::string &path, std::map<long, MsgText> &msgs, BuildErrors &errs)
{
    std::string data;
    if (!read_whole_file(path, data)) {
        src_error(errs, path, 0, "cannot read file");
        return;
    }
    size_t pos = 0;
    int lineno = 0;
    // Lines are split at "\n". A last line without "\n" is still read, and a final "\n" adds no
    // empty line, because pos then equals the size.
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos)
            end = data.size();
        std::string line = data.substr(pos, end - pos);
        pos = end + 1;
        lineno++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only a "#" in the first column makes a comment line. An indented "#" line goes on to the
        // number check and fails there.
        if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos)
            continue;
        // With no blank, substr takes the whole line, so the number is checked before the "no
        // text" error.
        size_t blank = line.find(' ');
        std::string num = line.substr(0, blank);
        long number;
        // The extra test turns away numbers written with a lower-case "0x", which parse_number
        // would otherwise read as hex. This includes "-0x10".
        if (!parse_number(num, -32768, 32767, number) || num.find("0x") != std::string::npos) {
            src_error(errs, path, lineno, "\"" + num + "\" is not a message number (-32768 to 32767)");
            continue;
        }
        if (blank == std::string::npos) {
            src_error(errs, path, lineno, "message " + num + " has no text");
            continue;
        }
        if (line.find('\0') != std::string::npos) {
            src_error(errs, path, lineno, "a NUL byte in the line");
            continue;
        }
        std::string text, why, kinds;
        // The text starts one character after the first blank, so any further blanks belong to it:
        // "12  hi" gives " hi".
        if (!unescape(line.substr(blank + 1), text, why)) {
            src_error(errs, path, lineno, "message " + num + ": " + why);
            continue;
        }
        // Only the failure matters here; the kinds that fmt_kinds returns are not kept.
        if (!fmt_kinds(text, kinds, why)) {
            src_error(errs, path, lineno, "message " + num + ": " + why);
            continue;
        }
        // The limit applies to the resolved text, so "\n" counts as one byte.
        if (text.size() > 65535) {
            src_error(errs, path, lineno, "message " + num + " is longer than 65535 bytes");
            continue;
        }
        // The first line with a number wins, and a later one is reported with the file and line of
        // the first. The map holds texts from earlier calls too, so a repeat in another file is
        // caught as well.
        auto it = msgs.find(number);
        if (it != msgs.end()) {
            src_error(errs, path, lineno,
                      "message " + num + " is already given at " + it->second.file + ":" +
                          std::to_string(it->second.line));
            continue;
        }
        msgs[number] = MsgText{text, path, lineno};
    }
}
