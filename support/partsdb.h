// partsdb.h: the parts database.
//
// Two read-only files with one base name (the MPFFILE key): the master parts
// file (.mpf) holds a record per part with its code, texts and name
// patterns; the fitter executable file (.fxt) holds the records they point
// to, a value and a list of texts (flows by action, part lists). A name is
// upper-cased and matched against the patterns in file order; the first
// matching record wins. One current record serves every accessor until a
// different name is asked for. Every outcome is kept as a DevFileStatus
// index, shared with the chip-file reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/files.h"

inline constexpr int MPF_MAGIC = 206;

// Reader codes of mpf_load_part and chp_read_section (negative: read
// failure or lack of memory).
enum DevReaderCode : int {
    DEV_OK = 0,
    DEV_NO_MPF = 1,
    DEV_NO_FXT = 2,
    DEV_BAD_MPF = 3,
    DEV_BAD_FXT = 4,
    DEV_NO_PART = 5,
    DEV_NO_FITTER_INFO = 6,
    DEV_BAD_CHP = 7,
    DEV_NO_CHP = 8,
    DEV_NO_CONFIG = 9,
    DEV_NO_MPFFILE = 10,
    DEV_READ_ERROR = -1,
};

// What mpf_fxt_info gives: the record's value byte and its texts (empty
// when the record's first text is "*").
struct FxtInfo {
    uint8_t value = 0;
    std::vector<std::string> texts;
};

// Module state; one per process (mpf_state()).
struct PartsDb {
    int slot = -1;
    std::string mpf_path, fxt_path;
    bool located = false;
    int status_index = 0;     // DevFileStatus
    bool have_record = false; // the last lookup matched
    int16_t code = -1;
    std::string texts[7];
    std::string last_name; // upper-cased name of the last lookup
    bool looked_up = false;
    int last_code = 0; // the reader code of that lookup
    bool have_info = false;
    FxtInfo info;
    bool parts_listed = false;
    std::vector<std::string> parts;
    KeptFile mpf_file, fxt_file; // read once, again only when changed
};

PartsDb &mpf_state();

// Locates the .mpf and .fxt named by MPFFILE in configuration slot `slot`
// (current directory, then KELDPATH). Returns 1, or 0 with the status set.
int mpf_init(int slot);

// Looks `name` up and makes its record the current one. Returns a reader
// code (0 found, 1..5, negative on a bad or short file).
int mpf_load_part(const std::string &name);

// Accessors: each loads `name` unless it is the name of the last lookup
// (ignoring case), whose result, found or not, then stands. Texts are null when the part is
// not available or the field is "*"; they stay valid until the next load.
int16_t mpf_part_code(const std::string &name);
const FxtInfo *mpf_fxt_info(const std::string &name);
const char *mpf_part_name(const std::string &name);  // text 1
const char *mpf_chip_name(const std::string &name);  // text 2
const char *mpf_text3(const std::string &name);      // text 3
const char *mpf_jaf_name(const std::string &name);   // text 4
const char *mpf_text5(const std::string &name);      // text 5
const char *mpf_flow_arg(const std::string &name);   // text 6
const char *mpf_conv_flags(const std::string &name); // text 7

// Sets DevFileStatus from a reader code; returns 0 for codes 0..10, else
// the code.
int mpf_set_status(int code);

// The current DevFileStatus index and its text.
int dev_file_status();
const char *dev_file_status_text();

// Prints the current DevFileStatus text and a newline on the standard output.
void mpf_print_status();

// The canonical names of every master record (not "*"), built once.
// Returns a reader code.
int mpf_list_parts(std::vector<std::string> &out);
