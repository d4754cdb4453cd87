// files.h: files and paths on Linux.
//
// Existing product files (the search path, chip, device and help files) are
// looked up by their exact name first and then without regard to letter
// case in their directory; the files of a user's design by their name as
// given, since on Linux Design.ddb and design.ddb are two files. An extension belongs only to
// the last path component. A file that replaces another is written to a
// temporary in the same directory and renamed over the original only after
// a complete write and close. Text readers accept LF and CR LF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// True when `path` exists (whatever its rights).
bool file_exists(const std::string &path);

// `path` itself when it exists, else the one entry of its directory whose
// name equals its last component ignoring ASCII case (the first in
// directory order when there are several), else "".
std::string find_existing(const std::string &path);

// A file the product ships (a help file): `path` as given, else `path` with
// its last component in lower case, the case every shipped file has; both
// by exact name. Else "".
std::string find_shipped(const std::string &path);

// A file of the user's design (its DDB, JEDEC, pin list, history, listing,
// head file): `path` when it exists under exactly that name, else "". A
// design's files are paired by their names, and a match in another case
// would pair the files of two designs.
std::string design_file(const std::string &path);

// Position where the last path component starts.
std::size_t last_component(std::string_view path);

// True when `a` and `b` both exist and are one file (the same device and
// inode), whatever names, links or directories lead to them.
bool same_file(const std::string &a, const std::string &b);

// The files a run reads. A program notes each input it opens, and refuses an
// output that is one of them (compared by device and inode, so that another
// name of the same file counts too): writing it would destroy the input.
void note_input_file(const std::string &path);
bool is_input_file(const std::string &path);
void forget_input_files();

// A mkstemp template for a temporary file beside `path`, in its directory:
// "." + the file's name + `tag` + ".XXXXXX". The name is cut where the
// template would pass the system's limits (255 bytes for a name, 4095 for
// a path), so that every file that can be named has room for a temporary.
std::string temp_template(const std::string &path, const std::string &tag = "");

// Output files. open_output opens `path` with the stdio `mode` as fopen
// does; an input file of the run is refused (null, errno EEXIST).
// close_output closes the stream and returns 0, or -1 with errno when a
// write failed earlier or the close itself failed: an output is complete
// only when every write and its close succeeded.
//
// For tests of full disks without a small file system, the environment
// variable VARNEX_TEST_DISK_BYTES gives the number of bytes the process may
// write to its outputs in all; every write beyond them fails with ENOSPC,
// as on a full disk.
FILE *open_output(const std::string &path, const char *mode);
int close_output(FILE *fp);

// Returns the output layer to its first state: no inputs noted, the disk
// limit read again at the next output (tests).
void output_files_reset();

// The descriptor a name stands for when it leads, through its links, to an
// entry of a process's descriptor folder in /proc: /dev/stdout, /dev/fd/N,
// /proc/self/fd/N, /proc/PID/fd/N. Such an entry opens again whatever the
// descriptor has open, whatever kind of file that is; the name of a
// regular file that it shows is the descriptor's, never an output's own.
struct DescriptorName {
    pid_t pid = -1; // the process the folder belongs to
    int fd = -1;
};
bool names_descriptor(const std::string &path, DescriptorName &out);

// True when `path` leads (through any links) to a device, a named pipe or
// a socket: a node that an output is written into as it stands, never one
// to remove or replace.
bool names_node(const std::string &path);

// A file written in place of `path`: the text goes to a temporary file in
// the same directory, commit() renames it over `path` after a complete
// write and close. Dropping the object without a commit removes the
// temporary and leaves `path` as it was. As a plain open for writing, it
// writes the file a symbolic link points to (the link stays) and does not
// write a file that may not be written (no stream, errno set).
//
// Only a regular file (or none yet) is replaced so. A name that leads to
// something else (a device, a named pipe, a terminal such as /dev/stdout)
// is opened and written as it stands, as a plain open for writing would:
// renaming a file over it would destroy the node, and it holds no text to
// keep. commit() then only flushes and closes; what a run cut short wrote
// there stays written, since a device cannot take it back. So is a name
// that stands for a descriptor (names_descriptor), whatever it has open:
// one of this process's own, open for writing, is written through a copy
// of the descriptor, after what was written to it before.
class ReplaceFile {
public:
    explicit ReplaceFile(const std::string &path);
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile &) = delete;
    ReplaceFile &operator=(const ReplaceFile &) = delete;

    // The stream to write to; null when the temporary could not be made.
    FILE *stream() const { return fp_; }
    // Flushes, closes and renames. Returns 0, or -1 (errno set) when any
    // write, the close or the rename failed; the original is kept then.
    int commit();
    // The temporary file being written (empty when none), for a handler that
    // must remove it when the program is cut short.
    const std::string &temp_path() const { return temp_; }

private:
    void open_in_place(const std::string &path);
    void open_descriptor(const std::string &path, const DescriptorName &descriptor);
    void write_in_place(int fd);
    int commit_in_place();

    std::string path_, temp_;
    FILE *fp_ = nullptr;
    int fd_ = -1;
    int note_ = -1;
    bool in_place_ = false; // a device or a pipe, written as it stands
};

// Temporary files a run makes (the temporaries of ReplaceFile, work
// files) are noted here until they are renamed or removed, so that a run
// cut short leaves none behind. While a file is noted, a break signal
// (SIGINT, SIGTERM, SIGHUP) whose action is the default one removes every
// noted file and then ends the process by that signal, as the default
// action would; an exit() that cuts a run short removes them too, and a
// program's own fatal handler calls temp_files_unlink. temp_file_note returns the note's slot, or -1 when
// the table is full (the file is then not removed).
int temp_file_note(const std::string &path);
void temp_file_forget(int slot);
// Removes every noted file. Async-signal-safe (unlink only); a child
// between fork and exec removes nothing of its parent's.
void temp_files_unlink();

// Makes a unique file from the mkstemp template `tmpl` (which then names
// it) and notes it as temp_file_note does, with the signals that end a run
// (the breaks, and the internal exceptions when another process sends
// them) held off from before the file exists until it is noted, so that
// none of them comes in between and leaves the file behind. Returns its
// descriptor, or -1 with errno; `slot` gets the note's slot.
int make_temp_file(std::string &tmpl, int &slot);

// The note of one temporary file for as long as it is in scope.
class TempFileNote {
public:
    explicit TempFileNote(const std::string &path) : slot_(temp_file_note(path)) {}
    // Holds the note that make_temp_file gave.
    explicit TempFileNote(int slot) : slot_(slot) {}
    ~TempFileNote() { temp_file_forget(slot_); }
    TempFileNote(const TempFileNote &) = delete;
    TempFileNote &operator=(const TempFileNote &) = delete;

private:
    int slot_;
};

// Replaces `path` with `contents` through ReplaceFile. Returns 0 or -1.
int replace_file(const std::string &path, std::string_view contents);

// Takes away the output `path` that a failed run leaves, so that it is not
// taken for a whole one: a regular file, or the name of one, is removed. A
// device or a named pipe that the name leads to stays as it is: it holds
// nothing that could pass for the run's output, and removing the node
// would destroy what the user named. So does a name that stands for a
// descriptor (/dev/stdout), which is no name of the output's own. Returns 0, or -1 with errno when
// the file could not be removed (none there counts as removed).
int remove_output(const std::string &path);

// Reads one character of a text stream: CR LF reads as LF, a lone CR as a
// blank. Returns EOF at the end.
int text_getc(FILE *fp);

// Reads one line without its line end into `line`. Returns false at the
// end of the stream when nothing was read.
bool read_text_line(FILE *fp, std::string &line);

// How a read of a line within a limit ended.
enum class LineRead { end, line, too_long };

// What a reader does about breaks while it reads an input that may never
// end (a pipe, a device). `interrupted` is asked when a read gives EOF: it
// answers true when a signal cut the read short (and has seen to the
// break), so that the read goes on instead of taking the input as ended.
// `poll` is called as each line begins and after every 64 KiB read, so that
// a break ends even a line that never ends. Either may be null.
struct ReadBreaks {
    bool (*interrupted)(FILE *fp) = nullptr;
    void (*poll)() = nullptr;
};

// The longest line a text input of the system holds: a longer one, or a
// line that never ends, is no text the system reads, and holding it would
// take all memory.
inline constexpr std::size_t TEXT_LINE_MAX = 1 << 20;

// What a NUL byte is to a line read within a limit: a character like any
// other, or the end of the line's text, as it ends a string (the bytes
// after it up to the line end are read over and neither kept nor counted:
// an input of NUL bytes alone, such as /dev/zero, then takes no memory and
// is read on until a break).
enum class NulByte { kept, ends_text };

// What a line end is to a line read within a limit: dropped, CR LF read as
// LF and a lone CR as a blank (text_getc), or kept byte for byte at the
// end of the line (LF or CR LF, neither counted; a lone CR is one of the
// line's characters), for a reader that keeps a file's bytes as they
// stand.
enum class LineEnd { dropped, kept };

// Reads one line as read_text_line does, keeping at most `max` characters:
// a longer line gives too_long, the rest of it unread.
LineRead read_bounded_line(FILE *fp, std::string &line, std::size_t max, NulByte nul,
                           const ReadBreaks &breaks = {}, LineEnd end = LineEnd::dropped);

// Reads the whole file `path` into `out` byte for byte, as read_file does,
// but line by line within `max` characters a line (read_bounded_line, NUL
// bytes kept): a file with a longer line, or a device that sends bytes
// without end (/dev/zero), is refused before it takes all memory. Returns
// 0; -1 when the file cannot be opened or read; else the number of the
// first line that is too long, from 1.
long read_bounded_file(const std::string &path, std::string &out, std::size_t max = TEXT_LINE_MAX);

// Opens `path` for reading as fopen(path, "r") does, but refuses a
// directory (null, errno EISDIR): Linux opens one for reading, and the
// reads that follow fail.
FILE *open_input_file(const std::string &path);

// Reads a whole file into `out`. Returns 0 or -1.
int read_file(const std::string &path, std::string &out);

// Appends to `out` the bytes of an open stream from where it stands to its
// end, or to a read error (which the stream then shows).
void read_rest(FILE *fp, std::string &out);

// What tells one state of a file from another: device, inode, size and
// modification time.
struct FileIdentity {
    uint64_t device = 0, inode = 0;
    int64_t size = 0, mtime_sec = 0, mtime_nsec = 0;
    bool operator==(const FileIdentity &) const = default;
};

// A product file kept whole in memory, so that a run reads it once however
// often it looks into it.
struct KeptFile {
    bool loaded = false;
    std::vector<uint8_t> bytes;
    FileIdentity identity;
};

// Makes `kept` hold the bytes of `path`: those read before while the file
// is still the one read, else the file read again. False when the file
// cannot be opened (nothing is kept then).
bool keep_file(const std::string &path, KeptFile &kept);

// The bytes of a file for as long as the object lives, for a reader that
// goes through a file once: a regular file's pages are mapped as they are,
// without a copy; anything else is read into memory.
class MappedFile {
public:
    explicit MappedFile(const std::string &path);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // False when the file cannot be opened.
    bool ok() const { return ok_; }
    const unsigned char *data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    bool ok_ = false;
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    void *map_ = nullptr;
    std::vector<unsigned char> read_;
};

// Little-endian fields of binary files. Each returns false on a short read.
bool read_u16le(FILE *fp, uint16_t &v);
bool read_i16le(FILE *fp, int16_t &v);
bool read_i32le(FILE *fp, int32_t &v);
void put_u16le(std::string &out, uint16_t v);
void put_u32le(std::string &out, uint32_t v);
