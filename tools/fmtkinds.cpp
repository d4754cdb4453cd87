// fmtkinds.cpp: reads the conversions of a printf-like message text.
#include "tools/fmtkinds.h"

#include <cstring>

bool fmt_kinds(const std::string &text, std::string &kinds, std::string &why)
{
    kinds.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (text[i++] != '%')
            continue;
        // "%%" consumes both characters and adds no kind.
        if (i < text.size() && text[i] == '%') {
            i++;
            continue;
        }
        size_t start = i - 1;
        // Flags, width and precision are skipped. A "*" is in none of these sets, so it is refused
        // as the conversion letter.
        while (i < text.size() && std::strchr("-+ #0", text[i]))
            i++;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            i++;
        if (i < text.size() && text[i] == '.') {
            i++;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9')
                i++;
        }
        bool has_length = false;
        // Any run of "h" and "l" is accepted before an integer letter, so "%lld" gives "d".
        while (i < text.size() && (text[i] == 'h' || text[i] == 'l')) {
            i++;
            has_length = true;
        }
        if (i >= text.size()) {
            why = "unfinished conversion \"" + text.substr(start) + "\"";
            return false;
        }
        char c = text[i++];
        if (std::strchr("diuxXoc", c))
            kinds += 'd';
        else if (c == 's' && !has_length)
            kinds += 's';
        else if (std::strchr("feEgG", c) && !has_length)
            kinds += 'f';
        else if (std::strchr("feEgG", c) && text.compare(i - 2, 1, "l") == 0 &&
                 text.compare(i - 3, 1, "l") != 0)
            kinds += 'f';
        else {
            why = "unsupported conversion \"" + text.substr(start, i - start) + "\"";
            return false;
        }
    }
    return true;
}
