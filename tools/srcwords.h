// srcwords.h: the lexical layer shared by the product-data builders.
//
// The parts, flow and device sources are lists of words on lines: ";" at the
// start of a line begins a comment, blanks and tabs separate words, double
// quotes hold a word with blanks (\" \\ \t \n inside quotes), numbers are
// decimal or 0x hex. Every builder reports a bad source as FILE:LINE: error.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ascii.h"

struct SrcLine {
    int number = 0; // line number in its file, from 1
    std::vector<std::string> words;
};

struct SrcFile {
    std::string path;
    std::vector<SrcLine> lines; // comment and blank lines left out
};

// The status of one builder run: the first error seen, or none.
struct BuildErrors {
    int count = 0;
};

// Print "PATH:LINE: error: TEXT" on the standard error stream and count it.
void src_error(BuildErrors &errs, const std::string &path, int line, const std::string &text);

// Read a whole file into `text`; false when it cannot be read.
bool read_whole_file(const std::string &path, std::string &text);

// Split a source file into lines of words. Returns false (with errors
// reported) when the file cannot be read or a quoted word is not closed.
bool read_src_file(const std::string &path, SrcFile &out, BuildErrors &errs);

// Parse a number (decimal or 0x hex, optionally negative) in [lo, hi].
bool parse_number(const std::string &word, long lo, long hi, long &value);

// Lower-case copy of an ASCII text (upper_text is in platform/ascii.h).
std::string lower_text(const std::string &s);

// A growing little-endian byte image of a binary output file.
struct ByteImage {
    std::vector<uint8_t> bytes;
};

void put_u8(ByteImage &img, unsigned v);
void put_i16(ByteImage &img, long v); // low 16 bits, little-endian
void put_i32(ByteImage &img, long v);
void put_text16(ByteImage &img, const std::string &s); // uint16 length, bytes
void put_bytes(ByteImage &img, const std::string &s);

// Write the image to `path` through a temporary file in the same directory,
// renamed over the target only after a complete write. False on failure,
// with the reason printed and nothing left behind.
bool write_image(const std::string &path, const ByteImage &img);
