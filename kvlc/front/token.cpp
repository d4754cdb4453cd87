// token.cpp: the token layers' common part (see token.h).
#include "kvlc/front/token.h"

bool scan_quoted(ScanState &scan, char quote, std::string &text)
{
    for (;;) {
        short cls = scan_class(scan);
        if (cls == RAW_EOF)
            return false;
        std::string raw = scan_text(scan);
        // Only a one-character raw token equal to `quote` closes the text; a longer raw token
        // holding it is appended whole.
        if (cls == RAW_CHAR && raw.size() == 1 && raw[0] == quote) {
            scan_token(scan);
            return true;
        }
        if (cls == RAW_CHAR && raw == "\\") {
            scan_token(scan);
            // At end of input after a backslash, the next pass sees RAW_EOF and returns false, so
            // the backslash never reaches `text`.
            if (scan_class(scan) == RAW_EOF)
                continue;
            raw = scan_text(scan);
        }
        text += raw;
        scan_token(scan);
    }
}
