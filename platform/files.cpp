// files.cpp: files and paths on Linux (see files.h).
#include "platform/files.h"
#include "platform/ascii.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool file_exists(const std::string &path)
{
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

std::size_t last_component(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string find_existing(const std::string &path)
{
    if (file_exists(path))
        return path;
    std::size_t start = last_component(path);
    std::string name = path.substr(start);
    if (name.empty())
        return "";
    std::string dir = start == 0 ? std::string(".") : path.substr(0, start);
    DIR *d = opendir(dir.c_str());
    if (!d)
        return "";
    std::string found;
    while (struct dirent *e = readdir(d)) {
        if (same_nocase(e->d_name, name)) {
            found = path.substr(0, start) + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

std::string find_shipped(const std::string &path)
{
    if (file_exists(path))
        return path;
    std::size_t start = last_component(path);
    std::string lower = path;
    for (std::size_t i = start; i < lower.size(); ++i)
        lower[i] = lower_ascii(lower[i]);
    return lower != path && file_exists(lower) ? lower : "";
}

std::string design_file(const std::string &path)
{
    return file_exists(path) ? path : "";
}

// ----- inputs and outputs --------------------------------------------------

namespace {

struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileKey &) const = default;
};

bool file_key(const std::string &path, FileKey &key)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    key = {st.st_dev, st.st_ino};
    return true;
}

// Module state of the output layer: the run's input files and what the test
// hook's disk still holds (-1: no limit).
struct OutputState {
    std::vector<FileKey> inputs;
    bool limit_read = false;
    long long disk_left = -1;
};

OutputState &outputs()
{
    static OutputState s;
    return s;
}

// The bytes the test hook lets the process write, read once.
long long &disk_left()
{
    OutputState &o = outputs();
    if (!o.limit_read) {
        o.limit_read = true;
        const char *v = std::getenv("VARNEX_TEST_DISK_BYTES");
        if (v && *v)
            o.disk_left = std::strtoll(v, nullptr, 10);
    }
    return o.disk_left;
}

// Writes of a stream under the test hook: what the disk holds is written,
// the rest fails as on a full disk.
ssize_t limited_write(void *cookie, const char *buf, size_t size)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    long long &left = disk_left();
    size_t allowed =
        left < 0 || static_cast<unsigned long long>(left) >= size ? size : static_cast<size_t>(left);
    size_t done = 0;
    while (done < allowed) {
        ssize_t n = write(fd, buf + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    if (left >= 0)
        left -= static_cast<long long>(done);
    if (done < size) {
        errno = ENOSPC;
        return -1;
    }
    return static_cast<ssize_t>(done);
}

ssize_t limited_read(void *cookie, char *buf, size_t size)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    return read(fd, buf, size);
}

int limited_seek(void *cookie, off64_t *pos, int whence)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
    off64_t r = lseek64(fd, *pos, whence);
    if (r < 0)
        return -1;
    *pos = r;
    return 0;
}

int limited_close(void *cookie)
{
    return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

// A stream on `fd` with stdio `mode`: a plain one, or under the test hook
// one whose writes count against its disk. Null (fd closed) on failure.
FILE *output_stream(int fd, const char *mode)
{
    FILE *fp = nullptr;
    if (disk_left() < 0) {
        fp = fdopen(fd, mode);
    } else {
        cookie_io_functions_t io{limited_read, limited_write, limited_seek, limited_close};
        fp = fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), mode, io);
    }
    if (!fp) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return fp;
}

// The open(2) flags of a stdio mode.
int open_flags(const char *mode)
{
    bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'w':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
        return plus ? O_RDWR : O_RDONLY;
    }
}

} // namespace

bool same_file(const std::string &a, const std::string &b)
{
    FileKey ka, kb;
    return file_key(a, ka) && file_key(b, kb) && ka == kb;
}

void note_input_file(const std::string &path)
{
    FileKey k;
    if (file_key(path, k) && !is_input_file(path))
        outputs().inputs.push_back(k);
}

bool is_input_file(const std::string &path)
{
    FileKey k;
    if (!file_key(path, k))
        return false;
    for (const FileKey &in : outputs().inputs) {
        if (in == k)
            return true;
    }
    return false;
}

void forget_input_files()
{
    outputs().inputs.clear();
}

void output_files_reset()
{
    outputs() = OutputState{};
}

FILE *open_output(const std::string &path, const char *mode)
{
    if (is_input_file(path)) {
        errno = EEXIST;
        return nullptr;
    }
    int fd = open(path.c_str(), open_flags(mode) | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return output_stream(fd, mode);
}

int close_output(FILE *fp)
{
    if (!fp)
        return 0;
    bool failed = ferror(fp) != 0;
    if (fclose(fp) != 0)
        return -1;
    if (failed) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// ----- temporary files -----------------------------------------------------------

namespace {

// The table is fixed, so that the signal handler reads it without taking
// memory: a slot's path is written before it is marked in use. The marks
// and owners lie apart from the paths and everything starts as zeroes
// without a constructor, so that a look at the slots touches one page and
// a program that notes no temporary file touches none.
constexpr int kTempSlots = 32;
struct TempSlots {
    volatile sig_atomic_t used[kTempSlots];
    pid_t owner[kTempSlots];
    char path[kTempSlots][4096];
};
TempSlots g_temps;

const int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

void temp_break_handler(int sig)
{
    temp_files_unlink();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void unlink_at_exit()
{
    temp_files_unlink();
}

// Takes the break signals whose action is the default one; a program's
// own handler, and an ignored signal, stay as they are. A program that
// ends by exit() from deep inside (a break handler) leaves the files of
// its open outputs noted: they go at exit.
void catch_default_breaks()
{
    static bool at_exit = std::atexit(unlink_at_exit) == 0;
    (void)at_exit;
    for (int sig : kBreakSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa {};
        sa.sa_handler = temp_break_handler;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

} // namespace

int temp_file_note(const std::string &path)
{
    if (path.empty() || path.size() >= sizeof g_temps.path[0])
        return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        if (g_temps.used[i])
            continue;
        std::memcpy(g_temps.path[i], path.c_str(), path.size() + 1);
        g_temps.owner[i] = getpid();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_temps.used[i] = 1;
        catch_default_breaks();
        return i;
    }
    return -1;
}

int make_temp_file(std::string &tmpl, int &slot)
{
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGABRT})
        sigaddset(&ending, sig);
    sigprocmask(SIG_BLOCK, &ending, &before);
    int fd = mkstemp(tmpl.data());
    int saved = errno;
    slot = fd >= 0 ? temp_file_note(tmpl) : -1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
    return fd;
}

void temp_file_forget(int slot)
{
    if (slot >= 0 && slot < kTempSlots)
        g_temps.used[slot] = 0;
}

void temp_files_unlink()
{
    pid_t self = getpid();
    for (int i = 0; i < kTempSlots; ++i)
        if (g_temps.used[i] && g_temps.owner[i] == self) {
            unlink(g_temps.path[i]);
            g_temps.used[i] = 0;
        }
}

// ----- replacing a file --------------------------------------------------------

std::string temp_template(const std::string &path, const std::string &tag)
{
    constexpr std::size_t kNameMax = 255, kPathMax = 4095;
    const std::string suffix = tag + ".XXXXXX";
    std::size_t start = last_component(path);
    std::size_t room = std::min(kNameMax, start < kPathMax ? kPathMax - start : 0);
    std::size_t fixed = 1 + suffix.size();
    std::size_t keep = room > fixed ? std::min(path.size() - start, room - fixed) : 0;
    return path.substr(0, start) + "." + path.substr(start, keep) + suffix;
}

namespace {

// One step along a symbolic link: `at` becomes the link's target (taken
// from the link's folder when relative). False when `at` is no link.
bool follow_link(std::string &at)
{
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
    ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size())
        return false;
    target.resize(static_cast<std::size_t>(n));
    at = target[0] == '/' ? target : at.substr(0, last_component(at)) + target;
    return true;
}

// The file a write to `path` reaches: through every symbolic link on the
// way, as opening the name for writing would follow them (a link that
// points nowhere yet gives the file it would create). At most 40 links.
std::string written_file(const std::string &path)
{
    std::string at = path;
    for (int hops = 0; hops < 40 && follow_link(at); ++hops) {
    }
    return at;
}

// True when `at` is an entry of a descriptor folder of /proc: its name a
// number, its folder /proc/PID/fd or /proc/PID/task/TID/fd once its own
// links (/dev/fd, /proc/self) are resolved.
bool descriptor_entry(const std::string &at, DescriptorName &out)
{
    std::size_t start = last_component(at);
    std::string name = at.substr(start);
    if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), is_ascii_digit))
        return false;
    std::string folder = start ? at.substr(0, start) : "./";
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real))
        return false;
    // The end is reached only when the whole pattern matched.
    unsigned pid = 0, tid = 0;
    int end = -1;
    std::sscanf(real, "/proc/%u/fd%n", &pid, &end);
    if (end < 0 || real[end] != '\0') {
        end = -1;
        std::sscanf(real, "/proc/%u/task/%u/fd%n", &pid, &tid, &end);
        if (end < 0 || real[end] != '\0')
            return false;
    }
    out.pid = static_cast<pid_t>(pid);
    out.fd = std::atoi(name.c_str());
    return true;
}

// True when `path` leads (through any links) to something that exists and
// is no regular file: a device, a named pipe, a socket or a directory.
bool names_special_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace

ReplaceFile::ReplaceFile(const std::string &path) : path_(written_file(path))
{
    if (is_input_file(path)) {
        errno = EEXIST;
        return;
    }
    DescriptorName descriptor;
    if (names_descriptor(path, descriptor)) {
        open_descriptor(path, descriptor);
        return;
    }
    // The name is opened as it stands, so that the system follows its links.
    if (names_special_file(path)) {
        open_in_place(path);
        return;
    }
    // A file its owner keeps from being written stays as it is, as it would
    // for a plain open for writing.
    if (access(path_.c_str(), F_OK) == 0 && access(path_.c_str(), W_OK) != 0)
        return;
    temp_ = temp_template(path_);
    int fd = make_temp_file(temp_, note_);
    if (fd < 0) {
        temp_.clear();
        return;
    }
    // mkstemp makes the file private; give it the rights the file it
    // replaces has, or those of a newly created file.
    struct stat st;
    mode_t mode;
    if (stat(path_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    fd_ = fd;
    fp_ = output_stream(fd, "w");
    if (!fp_) {
        fd_ = -1;
        unlink(temp_.c_str());
        temp_.clear();
        temp_file_forget(note_);
        note_ = -1;
    }
}

// Opens a device or a pipe for writing as it stands: no temporary, nothing
// created or truncated, and a terminal never becomes the controlling one.
// A pipe without a reader waits for one, as a plain open would.
void ReplaceFile::open_in_place(const std::string &path)
{
    write_in_place(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
}

// Takes the descriptor `fd` (none when negative) as the stream written in
// place.
void ReplaceFile::write_in_place(int fd)
{
    if (fd < 0)
        return;
    in_place_ = true;
    fd_ = fd;
    fp_ = output_stream(fd, "w");
    if (!fp_)
        fd_ = -1;
}

// Writes a name that stands for a descriptor as it stands. One of this
// process's own that is open for writing is written through a copy of
// it, so that the text goes where the descriptor's own writes go, after
// what was written there (the shell's earlier lines in the log file that
// standard output is), and never over it as an open of the name would
// start; this process's standard output is flushed first, to keep the
// order. Any other is opened as it stands.
void ReplaceFile::open_descriptor(const std::string &path, const DescriptorName &descriptor)
{
    int flags = descriptor.pid == getpid() ? fcntl(descriptor.fd, F_GETFL) : -1;
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        open_in_place(path);
        return;
    }
    if (descriptor.fd == STDOUT_FILENO)
        std::fflush(stdout);
    write_in_place(fcntl(descriptor.fd, F_DUPFD_CLOEXEC, 3));
}

// The end of a write in place: 0 when every write and the close went
// through (a device or a pipe has nothing to sync or rename).
int ReplaceFile::commit_in_place()
{
    int rc = close_output(fp_);
    fp_ = nullptr;
    fd_ = -1;
    return rc;
}

ReplaceFile::~ReplaceFile()
{
    if (fp_)
        fclose(fp_);
    if (!temp_.empty())
        unlink(temp_.c_str());
    temp_file_forget(note_);
    note_ = -1;
}

int ReplaceFile::commit()
{
    if (!fp_)
        return -1;
    if (in_place_)
        return commit_in_place();
    bool ok = !ferror(fp_) && fflush(fp_) == 0 && fsync(fd_) == 0;
    int saved = errno;
    if (fclose(fp_) != 0)
        ok = false;
    else
        errno = saved;
    fp_ = nullptr;
    if (!ok || rename(temp_.c_str(), path_.c_str()) != 0) {
        saved = errno;
        unlink(temp_.c_str());
        temp_.clear();
        temp_file_forget(note_);
        note_ = -1;
        errno = saved;
        return -1;
    }
    // Forgotten only after the rename: a break in between removes a name
    // that no longer exists.
    temp_.clear();
    temp_file_forget(note_);
    note_ = -1;
    return 0;
}

int replace_file(const std::string &path, std::string_view contents)
{
    ReplaceFile out(path);
    if (!out.stream())
        return -1;
    if (!contents.empty() && fwrite(contents.data(), 1, contents.size(), out.stream()) != contents.size())
        return -1;
    return out.commit();
}

bool names_node(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Each name on the way through the links is looked at, since the entry
// itself is a link to the file the descriptor has open.
bool names_descriptor(const std::string &path, DescriptorName &out)
{
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (descriptor_entry(at, out))
            return true;
        if (!follow_link(at))
            return false;
    }
    return false;
}

int remove_output(const std::string &path)
{
    DescriptorName descriptor;
    if (path.empty() || names_special_file(path) || names_descriptor(path, descriptor))
        return 0;
    return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

// A stream is read by one thread at a time, so the unlocked read serves.
int text_getc(FILE *fp)
{
    int c = getc_unlocked(fp);
    if (c != '\r')
        return c;
    int next = getc_unlocked(fp);
    if (next == '\n')
        return '\n';
    if (next != EOF)
        ungetc(next, fp);
    return ' ';
}

bool read_text_line(FILE *fp, std::string &line)
{
    line.clear();
    int c = text_getc(fp);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = text_getc(fp);
    }
    return true;
}

namespace {

// One character of a line read within a limit: as text_getc reads it, or,
// with the line ends kept, the byte itself, but a CR LF read as LF with
// `crlf` set.
int bounded_getc(FILE *fp, LineEnd end, bool &crlf)
{
    if (end == LineEnd::dropped)
        return text_getc(fp);
    int c = getc_unlocked(fp);
    if (c != '\r')
        return c;
    int next = getc_unlocked(fp);
    if (next == '\n') {
        crlf = true;
        return '\n';
    }
    if (next != EOF)
        ungetc(next, fp);
    return '\r';
}

} // namespace

LineRead read_bounded_line(FILE *fp, std::string &line, std::size_t max, NulByte nul, const ReadBreaks &breaks,
                           LineEnd end)
{
    constexpr std::size_t kPollEvery = 1 << 16;
    line.clear();
    if (breaks.poll)
        breaks.poll();
    bool taken = false, cut = false;
    for (std::size_t count = 1;; ++count) {
        if (breaks.poll && count % kPollEvery == 0)
            breaks.poll();
        bool crlf = false;
        int c = bounded_getc(fp, end, crlf);
        if (c == EOF && breaks.interrupted && breaks.interrupted(fp))
            continue;
        if (c == EOF)
            return taken ? LineRead::line : LineRead::end;
        taken = true;
        if (c == '\n') {
            if (end == LineEnd::kept)
                line += crlf ? "\r\n" : "\n";
            return LineRead::line;
        }
        cut = cut || (c == '\0' && nul == NulByte::ends_text);
        if (cut)
            continue;
        if (line.size() == max)
            return LineRead::too_long;
        line.push_back(static_cast<char>(c));
    }
}

FILE *open_input_file(const std::string &path)
{
    FILE *fp = fopen(path.c_str(), "r");
    struct stat st;
    if (fp && fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(fp);
        errno = EISDIR;
        return nullptr;
    }
    return fp;
}

int read_file(const std::string &path, std::string &out)
{
    out.clear();
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return -1;
    read_rest(fp, out);
    bool bad = ferror(fp);
    fclose(fp);
    return bad ? -1 : 0;
}

long read_bounded_file(const std::string &path, std::string &out, std::size_t max)
{
    out.clear();
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return -1;
    long number = 0, result = 0;
    std::string line;
    while (result == 0) {
        LineRead got = read_bounded_line(fp, line, max, NulByte::kept, {}, LineEnd::kept);
        if (got == LineRead::end)
            break;
        ++number;
        if (got == LineRead::too_long)
            result = number;
        else
            out += line;
    }
    if (result == 0 && ferror(fp))
        result = -1;
    fclose(fp);
    return result;
}

void read_rest(FILE *fp, std::string &out)
{
    char buf[8192];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        out.append(buf, n);
}

namespace {

FileIdentity identity_of(const struct stat &st)
{
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                        static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

} // namespace

bool keep_file(const std::string &path, KeptFile &kept)
{
    struct stat now;
    if (kept.loaded && stat(path.c_str(), &now) == 0 && identity_of(now) == kept.identity)
        return true;
    kept = KeptFile{};
    FILE *fp = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    if (fstat(fileno(fp), &now) == 0) {
        kept.bytes.resize(now.st_size > 0 ? static_cast<std::size_t>(now.st_size) : 0);
        kept.bytes.resize(fread(kept.bytes.data(), 1, kept.bytes.size(), fp));
        kept.identity = identity_of(now);
        kept.loaded = true;
    }
    fclose(fp);
    return true;
}

MappedFile::MappedFile(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ok_ = true;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void *m = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (m != MAP_FAILED) {
            map_ = m;
            data_ = static_cast<const unsigned char *>(m);
            size_ = static_cast<std::size_t>(st.st_size);
            close(fd);
            return;
        }
    }
    unsigned char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            read_.insert(read_.end(), buf, buf + n);
    close(fd);
    data_ = read_.data();
    size_ = read_.size();
}

MappedFile::~MappedFile()
{
    if (map_)
        munmap(map_, size_);
}

// The binary files are read word by word by one reader: a byte at a time
// without the stream's lock costs far less than a read call per word.
bool read_u16le(FILE *fp, uint16_t &v)
{
    int lo = getc_unlocked(fp);
    if (lo == EOF)
        return false;
    int hi = getc_unlocked(fp);
    if (hi == EOF)
        return false;
    v = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

bool read_i16le(FILE *fp, int16_t &v)
{
    uint16_t u;
    if (!read_u16le(fp, u))
        return false;
    v = static_cast<int16_t>(u);
    return true;
}

bool read_i32le(FILE *fp, int32_t &v)
{
    uint32_t u = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int c = getc_unlocked(fp);
        if (c == EOF)
            return false;
        u |= static_cast<uint32_t>(c) << shift;
    }
    v = static_cast<int32_t>(u);
    return true;
}

void put_u16le(std::string &out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32le(std::string &out, uint32_t v)
{
    put_u16le(out, static_cast<uint16_t>(v & 0xFFFF));
    put_u16le(out, static_cast<uint16_t>(v >> 16));
}
