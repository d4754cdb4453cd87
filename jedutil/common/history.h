// history.h: the history-file reader that tesmid and plotrin share.
//
// The simulator's history file begins with comment lines; those of the form
// "; position <n> <name> <type> [<width>]" declare the columns in order
// (type S a single signal, M a group of <width> value characters). Every
// later line that does not begin with ";" is a row: an optional preload
// mark "P", then one value per column, separated by blanks. The reader
// takes the declarations into a HistoryHeader and reads the rows one at a
// time: strictly for the waveform pages, which refuse a row that does not
// hold exactly one value per column, or line by line for the test vectors,
// which take one value per declared column and ignore the rest of a row
// (a trace after the first row adds a column without a declaration).
// A history that comes through a pipe that never ends is read until a
// break, which is handled at every line end and wherever a read waits.
#pragma once
#include <cstdio>
#include <string>
#include <vector>
#include "support/msgdef.h"

inline constexpr MsgDef HST_SEQUENCE{-950, ""}; // a position number out of sequence
inline constexpr MsgDef HST_MEMORY{-951, ""};   // out of memory for a declaration
inline constexpr MsgDef HST_INDEX_MEMORY{-952, ""};
inline constexpr MsgDef HST_GROUP_CUT{-953, ""};  // a group cut by the end of the rows
inline constexpr MsgDef HST_NOT_VALUE{-954, ""};  // a row character that is no signal value
inline constexpr MsgDef HST_NO_SIGNALS{-955, ""}; // no position line
inline constexpr MsgDef HST_TOO_MANY{-956, ""};   // a row with more values than signals
inline constexpr MsgDef HST_TOO_FEW{-957, ""};    // a row that ends before all its values
inline constexpr MsgDef HST_LINE_TOO_LONG{-959, ""}; // a line past TEXT_LINE_MAX

inline constexpr int HST_TOKEN_MAX = 512;

struct HistorySignal {
    std::string name;
    int name_length = 0;
    char type = 'S'; // 'S' single signal, 'M' group
    int width = 1;   // value characters: 1, or the group's digit count
};

struct HistoryHeader {
    int row_counter = 1; // the row being read (the next one after a row is complete)
    int signal_count = 0;
    int total_width = 0;
    int longest_name = 0;
    std::vector<HistorySignal> declared; // in declaration order
    std::vector<HistorySignal> signals;  // the array in column order, once indexed
    bool indexed = false;
};

// One row as read: the preload mark and the values of its columns, each
// padded with blanks to its width (total_width characters when every
// column had a value).
struct HistoryRow {
    bool preload = false;
    std::string values;
    int fields = 0; // columns that had a value, from the first
};

// Reads the header from the stream's position; leaves the stream at the
// first character of the first row. Returns 0 or -950.
int hst_read_header(FILE *in, HistoryHeader &h);

// Builds the signal array. Returns 0 or -955 (no signal declared).
int hst_index(HistoryHeader &h);

// Reads the next row. Returns 1 with the row, 0 at the end of the input,
// or -956 / -957 with the row counter naming the row at fault.
int hst_read_row(FILE *in, HistoryHeader &h, HistoryRow &row);

// Reads the next row line for test vectors: one value per declared column
// in order; values past the last column are ignored, and a line that ends
// early leaves the remaining columns without a value (row.fields says how
// many had one). Blank lines and lines beginning with ";" are no rows.
// Returns 1 with the row, 0 at the end of the input, -954 with the row
// counter naming the row whose value is no signal value, or -959 for a
// line longer than TEXT_LINE_MAX (a history that never ends a line).
int hst_read_vector_row(FILE *in, HistoryHeader &h, HistoryRow &row);

// Copies every remaining row to `out` as an optional "P" and the values,
// without separators or line ends. Returns 0 at the end, or -956 / -957.
int hst_copy_rows(FILE *in, FILE *out, HistoryHeader &h);
