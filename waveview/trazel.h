// trazel.h: the waveform viewer's records and functions.
//
// The viewer reads one history file into per-signal sample buffers, shows
// 20 display rows of waveforms with a cursor, a marker and 11 zoom levels
// on the graphics kit's two pages, and acts on keys and the mouse: it
// scrolls, zooms, measures, rearranges rows with undo, saves the arranged
// rows as a new history file, pages its help file, browses the files that
// share the history file's name and dumps the screen to a printer.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

struct ReadBreaks;

inline constexpr int MAX_SIGNALS = 130;      // name slots; slot 0 stays empty
inline constexpr int MAX_POSITIONS = 128;    // position lines a file may hold
inline constexpr int MAX_DIGIT_COLUMNS = 50; // digit columns of all groups
inline constexpr int MAX_ROWS = 256;         // entries of the row order
inline constexpr int NAME_CHARS = 19;        // characters of a name kept
inline constexpr int SCREEN_ROWS = 20;       // display rows on the screen
inline constexpr int UNDO_SLOTS = 5;         // copies of the row order kept
inline constexpr int MAX_BROWSE_FILES = 10;  // files of the browser

// The viewer's error exits; the number is the exit status.
enum ViewerError {
    ERR_USAGE = 1,
    ERR_NOT_FOUND = 3,
    ERR_READ = 4,
    ERR_EOF = 5,
    ERR_MEMORY = 8,
    ERR_NIBBLES = 9,
    ERR_NO_GRAPHICS = 14,
    ERR_BUSSES = 15,
    ERR_SIGNALS = 16,
    ERR_SYNC = 17,
    ERR_SAVE = 18,
    ERR_DUMP = 19,   // a screen dump did not reach its printer
    ERR_SCRIPT = 20, // the headless key script cannot be read or has a bad line
};

// Thrown to end the program with an error exit; caught in main. `detail`,
// when given, says what failed after the error's text.
struct ViewerExit {
    int number;
    std::string detail = "";
};

// Thrown when a break comes while the viewer reads or waits outside its
// main loop; the program ends with the break's status.
struct ViewerBreak {};

// One traced signal or group of the file, in position order.
struct Signal {
    std::string name; // at most NAME_CHARS characters, without escapes
    bool group = false;
    int digits = 1;      // digit columns of a group
    int first_digit = 0; // its first digit column (bus table index)
};

// One row of the zoom table: samples per screen, pixels, mouse mickeys
// and samples per cursor step.
struct ZoomLevel {
    int samples_per_screen, pixels_per_step, mickeys_per_step, samples_per_step;
};
extern const ZoomLevel h_zm[11];

// One file of the browser.
struct BrowseFile {
    std::string path;
    FILE *fp = nullptr;
    long top_line = 0;
    long line_count = -1; // -1 until the end was seen
};

// What the overlays of the shown page look like now, so that an
// exclusive-or overlay is taken off where it was drawn.
struct Overlay {
    int cursor_x = -1, cursor_row = -1;
    int marker_x = -1;
    int hi_row = -1;
    double vector = -1, offset = -1;
    int vector_colour = -1;
};

struct Viewer {
    // Command line and file.
    std::vector<std::string> args; // the program's arguments, args[0] its name
    std::string path;              // the history file as opened
    FILE *in_file = nullptr;

    // What the file declares.
    Signal signals[MAX_SIGNALS];
    int num_signals = 1; // 1 + the position lines read
    int num_busses = 0;  // digit columns used
    int name_width = 0;  // columns of the first name row

    // Display rows of the file: the signal (0 blank) and the column of the
    // name row where its characters stand.
    int file_rows = 0;
    int file_indx[MAX_ROWS] = {};
    int signal_column[MAX_SIGNALS] = {};

    // Samples: per single signal and per digit column, one byte a sample.
    std::vector<std::string> trace_ptr;
    std::vector<std::string> bus_array;
    long sim_length = 0;

    // Row order in use.
    int indx[MAX_ROWS] = {};
    int num_samples = 0; // rows in use
    int num_samples_save = 0;

    // Display state.
    int zoom = 6;
    long x_offset = 0;
    int x_pos = 0, y_pos = 0, y_offset = 0;
    bool mark = false;
    long marker = 0;
    bool hi = false;
    bool change = true;
    int curr_page = 0;
    Overlay shown;

    // Undo ring of the row order.
    int indx_save[UNDO_SLOTS][MAX_ROWS] = {};
    int indx_save_rows[UNDO_SLOTS] = {};
    int indx_ptr = 0, indx_base = 0;
    bool undo_at_base = false;

    // Mouse.
    bool mouse = false;
    int m_stat = 0;
    int mouse_acc_x = 0, mouse_acc_y = 0;
    int drag_row = -1;

    // Printer option.
    int port_base = 999;
    char prn_drv = 0;
    bool dump_running = false; // a screen dump is being sent: F9 meanwhile only beeps
    bool dump_failed = false;  // a dump did not reach its printer: the run ends with ERR_DUMP

    // File browser.
    bool browse_found = false;
    std::vector<BrowseFile> files;
    int curr_file = 0;

    bool quit = false;
};

// trazel.cpp
int trazel_main(int argc, char **argv);
// The break handling of the history's reads (see ReadBreaks): a break ends
// a read that waits or a line that never ends with ViewerBreak.
const ReadBreaks &viewer_reads();
std::string error_text(int number);
// Prints error `number` with `detail` on the standard error stream, as the
// error exits print it.
void report_error(int number, const std::string &detail = "");
void close_files(Viewer &v);

// hstload.cpp: opening and reading the history file.
std::string history_name(const std::string &arg);
void open_history(Viewer &v);
void load_history(Viewer &v);

// display.cpp: the picture.
long cursor_sample(const Viewer &v);
int sample_x(const Viewer &v, long sample);
void init_variables(Viewer &v);
void draw_frame(Viewer &v, int page);
void update_screen(Viewer &v);
void redraw(Viewer &v);
std::string screen_file_name(const Viewer &v);
std::string signal_sample(const Viewer &v, int signal, long sample);

// keys.cpp: keys, mouse and the row order.
void process_key(Viewer &v, int key);
void check_mouse(Viewer &v);
void move_window(Viewer &v, long steps);
void move_rows(Viewer &v, int rows);
void zoom_in(Viewer &v);
void zoom_out(Viewer &v);
void save_order(Viewer &v);
void undo_order(Viewer &v);
void move_row(Viewer &v, int from, int to);
void copy_row(Viewer &v, int row);
void delete_row(Viewer &v, int row);

// savefile.cpp
std::string saved_name_base(const std::string &arg);
void write_history(const Viewer &v, FILE *out);
void save_file(Viewer &v);

// helpview.cpp: help pages and the file browser.
void help_user(Viewer &v);
void file_browse(Viewer &v);

// prdump.cpp: the printer option, screen dumps and the page clear.
void read_printer_option(Viewer &v);
void print_screen(Viewer &v);
std::string hp_dump(int page);
std::string epson_dump(int page);
void CLR_EGA(int page);
