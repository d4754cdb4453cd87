// token.h: what the KVL and the NRM token layers share over the character
// scanner: the current token as a kind and a text, and the reading of a
// quoted text with backslash escapes.
//
// Each token layer keeps its own kinds (KvlTokenKind, NrmTokenKind) and its
// own scanner state; this module knows no language.
#pragma once
#include <string>

#include "kvlc/front/scanner.h"

// The current token of a token layer: its kind, in the layer's own
// numbering, and its text.
struct Token {
    short kind = 0;
    std::string text;
};

// Reads a quoted text after its opening quote (the scanner holds the raw
// token after it): raw tokens are appended to `text` as they are up to the
// closing `quote`, which is consumed; a backslash is dropped and the raw
// token after it appended whatever it is. Gives false at the end of input,
// with the text read so far in `text`.
bool scan_quoted(ScanState &scan, char quote, std::string &text);
