// Tests of the file layer: case-insensitive lookup of existing files, the
// atomic replace, text reading with LF and CR LF, little-endian fields.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/files.h"
#include "tests/kit/testkit.h"

namespace {

std::string contents(const std::string &path)
{
    std::string s;
    EXPECT_EQ(read_file(path, s), 0);
    return s;
}

// Every file that can be named can be replaced: the temporary beside it
// keeps within the limits of a name (255 bytes) and of a path (4095),
// however long the file's own name and its directory are.
TEST(Files, TemporariesOfTheLongestNames)
{
    ScratchDir d;
    for (std::size_t n : {1u, 200u, 247u, 248u, 255u}) {
        SCOPED_TRACE(n);
        std::string f = d.file(std::string(n, 'x'));
        ASSERT_EQ(replace_file(f, "old\n"), 0);
        ASSERT_EQ(replace_file(f, "new\n"), 0);
        EXPECT_EQ(contents(f), "new\n");
        EXPECT_EQ(d.listing(), std::string(n, 'x') + "\n");
        unlink(f.c_str());
    }
    const struct {
        std::string path, tag;
    } cases[] = {
        {"name.jed", ""},
        {std::string(255, 'n'), ".tm1"},
        {"/" + std::string(4000, 'd') + "/" + std::string(94, 'n'), ""},
        {std::string(4000, 'd') + "/" + std::string(94, 'n'), ".tm2"},
    };
    for (const auto &c : cases) {
        std::string t = temp_template(c.path, c.tag);
        std::size_t start = last_component(t);
        EXPECT_EQ(t.substr(0, start), c.path.substr(0, last_component(c.path)));
        EXPECT_EQ(t[start], '.');
        EXPECT_EQ(t.substr(t.size() - 6), "XXXXXX");
        EXPECT_NE(t.find(c.tag + ".XXXXXX"), std::string::npos);
        EXPECT_LE(t.size() - start, 255u);
        EXPECT_LE(t.size(), 4095u);
    }
    EXPECT_EQ(temp_template("dir/name.jed"), "dir/.name.jed.XXXXXX");
    EXPECT_EQ(temp_template("a.nrm", ".tm1"), ".a.nrm.tm1.XXXXXX");
}

TEST(Files, FindExistingIgnoresCaseInLastComponent)
{
    ScratchDir d;
    mkdir(d.file("Sub").c_str(), 0755);
    ASSERT_EQ(replace_file(d.file("Sub/Parts.MPF"), "x"), 0);
    EXPECT_EQ(find_existing(d.file("Sub/Parts.MPF")), d.file("Sub/Parts.MPF"));
    EXPECT_EQ(find_existing(d.file("Sub/parts.mpf")), d.file("Sub/Parts.MPF"));
    EXPECT_EQ(find_existing(d.file("Sub/PARTS.mpf")), d.file("Sub/Parts.MPF"));
    // Only the last component is matched without case.
    EXPECT_EQ(find_existing(d.file("sub/parts.mpf")), "");
    EXPECT_EQ(find_existing(d.file("Sub/parts.mp")), "");
    EXPECT_EQ(find_existing(""), "");
    // A shipped file: as given, then its name in lower case.
    ASSERT_EQ(replace_file(d.file("Sub/help.hlp"), "h"), 0);
    EXPECT_EQ(find_shipped(d.file("Sub/HELP.HLP")), d.file("Sub/help.hlp"));
    EXPECT_EQ(find_shipped(d.file("Sub/Parts.MPF")), d.file("Sub/Parts.MPF"));
    EXPECT_EQ(find_shipped(d.file("Sub/PARTS.MPF")), "");
    EXPECT_EQ(find_shipped(d.file("SUB/help.hlp")), "");
    // A design's files are taken only under their own name.
    EXPECT_EQ(design_file(d.file("Sub/Parts.MPF")), d.file("Sub/Parts.MPF"));
    EXPECT_EQ(design_file(d.file("Sub/parts.mpf")), "");
    EXPECT_EQ(design_file(""), "");
    EXPECT_TRUE(file_exists(d.file("Sub")));
    EXPECT_FALSE(file_exists(d.file("none")));
    EXPECT_EQ(last_component("a/b.c/d"), 6u);
    EXPECT_EQ(last_component("name"), 0u);
    EXPECT_EQ(last_component("/"), 1u);
}

TEST(Files, ReplaceFileIsAtomic)
{
    ScratchDir d;
    std::string f = d.file("cfg");
    ASSERT_EQ(replace_file(f, "old\n"), 0);
    chmod(f.c_str(), 0640);
    {
        ReplaceFile out(f);
        ASSERT_NE(out.stream(), nullptr);
        fputs("half", out.stream());
        // Not committed: the original stays, the temporary goes.
    }
    EXPECT_EQ(contents(f), "old\n");
    EXPECT_EQ(d.listing(), "cfg\n");
    {
        ReplaceFile out(f);
        fputs("new\n", out.stream());
        EXPECT_EQ(out.commit(), 0);
    }
    EXPECT_EQ(contents(f), "new\n");
    struct stat st;
    stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(d.listing(), "cfg\n");
    // A write that fails (the disk is full) leaves the original.
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {10, 10};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(replace_file(f, std::string(100000, 'x')) == -1 ? 0 : 1);
    }
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents(f), "new\n");
    EXPECT_EQ(d.listing(), "cfg\n");
    // No temporary can be made in a missing directory.
    EXPECT_EQ(replace_file(d.file("no/dir"), "x"), -1);
}

// As a plain open for writing, a replacement writes through a symbolic link
// (the link stays one) and leaves a file that may not be written as it is.
TEST(Files, ReplaceFileFollowsLinksAndKeepsWriteProtection)
{
    ScratchDir d;
    ASSERT_EQ(mkdir(d.file("store").c_str(), 0777), 0);
    ASSERT_EQ(replace_file(d.file("store/d.jed"), "old\n"), 0);
    ASSERT_EQ(symlink("store/d.jed", d.file("d.jed").c_str()), 0);
    ASSERT_EQ(symlink("d.jed", d.file("twice.jed").c_str()), 0);
    ASSERT_EQ(replace_file(d.file("twice.jed"), "new\n"), 0);
    struct stat st;
    ASSERT_EQ(lstat(d.file("d.jed").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(d.file("twice.jed").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contents(d.file("store/d.jed")), "new\n");
    // A link to a file not there yet makes that file.
    ASSERT_EQ(symlink("store/made.txt", d.file("made.txt").c_str()), 0);
    ASSERT_EQ(replace_file(d.file("made.txt"), "made\n"), 0);
    EXPECT_EQ(contents(d.file("store/made.txt")), "made\n");
    // A read-only file, by a user other than root (who may write it).
    std::string f = d.file("store/locked.cfg");
    ASSERT_EQ(replace_file(f, "mine\n"), 0);
    ASSERT_EQ(chmod(f.c_str(), 0444), 0);
    chmod(d.path.c_str(), 0777);
    chmod(d.file("store").c_str(), 0777);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        errno = 0;
        bool refused = replace_file(f, "theirs\n") == -1 && errno == EACCES;
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(contents(f), "mine\n");
    EXPECT_EQ(d.listing(), "d.jed\nmade.txt\nstore\ntwice.jed\n");
}

// What a pipe's reader reads: the pipe `path` read in a thread of its own
// until its writer has closed it, for at most ten seconds (a writer that
// never comes gives "").
struct PipeReader {
    std::string text;
    std::thread thread;
    explicit PipeReader(const std::string &path)
        : thread([this, path] {
              int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
              for (int i = 0; fd >= 0 && i < 1000; ++i) {
                  struct pollfd p = {fd, POLLIN, 0};
                  if (poll(&p, 1, 10) <= 0)
                      continue;
                  char buf[4096];
                  ssize_t n = read(fd, buf, sizeof buf);
                  if (n > 0)
                      text.append(buf, static_cast<size_t>(n));
                  else if (p.revents & POLLHUP)
                      break;
              }
              if (fd >= 0)
                  close(fd);
          })
    {
    }
    ~PipeReader()
    {
        if (thread.joinable())
            thread.join();
    }
    std::string join()
    {
        thread.join();
        return text;
    }
};

// A name that leads to a named pipe or a device is written as it stands:
// nothing is renamed over the node, the reader gets the text, a link stays
// a link, and a write that is not committed leaves the node too. A
// directory is refused as a plain open would refuse it.
TEST(Files, ReplaceFileWritesSpecialFilesAsTheyStand)
{
    ScratchDir d;
    ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe", d.file("out.jed").c_str()), 0);
    for (const char *name : {"pipe", "out.jed"}) {
        PipeReader reader(d.file("pipe"));
        EXPECT_EQ(replace_file(d.file(name), "through the pipe\n"), 0) << name;
        EXPECT_EQ(reader.join(), "through the pipe\n") << name;
    }
    {
        PipeReader reader(d.file("pipe"));
        ReplaceFile out(d.file("out.jed"));
        ASSERT_NE(out.stream(), nullptr);
        std::fputs("cut short", out.stream());
    }
    struct stat st;
    ASSERT_EQ(lstat(d.file("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(d.file("out.jed").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    errno = 0;
    EXPECT_EQ(replace_file(d.path, "x"), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(d.listing(), "out.jed\npipe\n");
    // A device: a copy of /dev/null, or of /dev/full, whose write fails
    // (where the test may make device nodes: root, outside a container
    // that forbids it).
    for (const char *like : {"/dev/null", "/dev/full"}) {
        struct stat dev;
        ASSERT_EQ(stat(like, &dev), 0);
        std::string node = d.file("dev");
        if (geteuid() != 0 || mknod(node.c_str(), S_IFCHR | 0600, dev.st_rdev) != 0)
            return;
        EXPECT_EQ(replace_file(node, "x"), std::string(like) == "/dev/null" ? 0 : -1) << like;
        ASSERT_EQ(lstat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == dev.st_rdev) << like;
        unlink(node.c_str());
    }
}

// /dev/stdout on a pipe is written into the pipe.
TEST(Files, ReplaceFileWritesTheStandardOutput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        _exit(replace_file("/dev/stdout", "to the standard output\n") == 0 ? 0 : 1);
    }
    close(fds[1]);
    std::string text;
    FILE *in = fdopen(fds[0], "r");
    ASSERT_NE(in, nullptr);
    read_rest(in, text);
    std::fclose(in);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(text, "to the standard output\n");
}

// The names of descriptors, through their links: this process's, a
// thread's, another process's; names beside them are none.
TEST(Files, NamesOfDescriptors)
{
    ScratchDir d;
    ASSERT_EQ(symlink("/dev/stdout", d.file("out").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/fd", d.file("fds").c_str()), 0);
    d.write("plain", "x");
    const pid_t self = getpid();
    const struct {
        std::string name;
        pid_t pid; // -1: no descriptor's name
        int fd;
    } cases[] = {
        {"/dev/stdout", self, 1},           {"/dev/stderr", self, 2},
        {"/dev/fd/0", self, 0},             {"/proc/self/fd/1", self, 1},
        {"/proc/thread-self/fd/2", self, 2}, {"/proc/" + std::to_string(self) + "/fd/1", self, 1},
        {"/proc/1/fd/1", 1, 1},             {d.file("out"), self, 1},
        {d.file("fds") + "/2", self, 2},    {"/dev/null", -1, -1},
        {"/proc/self/fdinfo/1", -1, -1},    {"/proc/self/fd", -1, -1},
        {"/proc/self/fd/x", -1, -1},        {d.file("plain"), -1, -1},
        {d.file("none"), -1, -1},
    };
    for (const auto &c : cases) {
        DescriptorName got;
        EXPECT_EQ(names_descriptor(c.name, got), c.pid >= 0) << c.name;
        EXPECT_EQ(got.pid, c.pid) << c.name;
        EXPECT_EQ(got.fd, c.fd) << c.name;
    }
}

// A name of a descriptor open on a regular file (/dev/stdout into a log)
// is written through the descriptor: after what was written there, and
// before what is written after, into the same file, which is neither
// replaced nor cut; a failed run's removal leaves the name. A descriptor
// open only for reading is opened as it stands.
TEST(Files, ReplaceFileWritesThroughADescriptorOnAFile)
{
    ScratchDir d;
    int fd = open(d.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    struct stat before;
    ASSERT_EQ(fstat(fd, &before), 0);
    ASSERT_EQ(write(fd, "before\n", 7), 7);
    const std::string fds = "/proc/self/fd/" + std::to_string(fd);
    ASSERT_EQ(symlink(fds.c_str(), d.file("out.jed").c_str()), 0);
    EXPECT_EQ(replace_file("/dev/fd/" + std::to_string(fd), "the text\n"), 0);
    EXPECT_EQ(replace_file(d.file("out.jed"), "more text\n"), 0);
    ASSERT_EQ(write(fd, "after\n", 6), 6);
    EXPECT_EQ(remove_output(d.file("out.jed")), 0);
    EXPECT_EQ(remove_output(fds), 0);
    close(fd);
    struct stat now;
    ASSERT_EQ(stat(d.file("log").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(contents(d.file("log")), "before\nthe text\nmore text\nafter\n");
    EXPECT_EQ(d.listing(), "log\nout.jed\n");

    int in = open(d.file("log").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    EXPECT_EQ(replace_file("/dev/fd/" + std::to_string(in), "over\n"), 0);
    close(in);
    EXPECT_EQ(contents(d.file("log")), "over\ne\nthe text\nmore text\nafter\n");
    EXPECT_EQ(d.listing(), "log\nout.jed\n");
}

// The output of a failed run goes when it is a regular file (or a link's
// name for one, the link going and its file staying); a pipe stays.
TEST(Files, RemoveOutputKeepsSpecialFiles)
{
    ScratchDir d;
    d.write("plain.hst", "half\n");
    d.write("kept.hst", "the linked file\n");
    ASSERT_EQ(symlink("kept.hst", d.file("link.hst").c_str()), 0);
    ASSERT_EQ(mkfifo(d.file("pipe.hst").c_str(), 0600), 0);
    ASSERT_EQ(symlink("pipe.hst", d.file("topipe.hst").c_str()), 0);
    for (const char *name : {"plain.hst", "link.hst", "pipe.hst", "topipe.hst", "none.hst"})
        EXPECT_EQ(remove_output(d.file(name)), 0) << name;
    EXPECT_EQ(d.listing(), "kept.hst\npipe.hst\ntopipe.hst\n");
}

// The temporary of an output being written, as ReplaceFile names it, or "".
std::string temporary_of(const ScratchDir &d, const std::string &name)
{
    for (const std::string &f : words(d.listing()))
        if (f.rfind("." + name, 0) == 0)
            return f;
    return "";
}

// A run cut short leaves no temporary: a break signal at its default
// action (the process still ends by that signal) and an exit() from inside
// the run; a child between fork and exec removes nothing of its parent's.
TEST(Files, TemporariesGoWhenTheRunIsCutShort)
{
    enum End { BY_SIGNAL, BY_EXIT, CHILD_UNLINKS };
    for (End end : {BY_SIGNAL, BY_EXIT, CHILD_UNLINKS}) {
        ScratchDir d;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGTERM, SIG_DFL);
            ReplaceFile out(d.file("out.txt"));
            std::fputs("partial", out.stream());
            if (end == CHILD_UNLINKS) {
                pid_t grandchild = fork();
                if (grandchild == 0) {
                    temp_files_unlink();
                    _exit(0);
                }
                int st = 0;
                waitpid(grandchild, &st, 0);
                _exit(temporary_of(d, "out.txt").empty() ? 1 : 0);
            }
            if (end == BY_SIGNAL)
                raise(SIGTERM);
            std::exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (end == BY_SIGNAL) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        } else if (end == BY_EXIT) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's child removed it";
            continue;
        }
        EXPECT_EQ(d.listing(), "") << end;
    }
}

// A break at any moment of a run that makes temporaries leaves none: not
// even one that comes after a temporary was made and before it was noted.
// A child makes and drops temporaries without end until a SIGTERM comes,
// at another moment in each round.
TEST(Files, ABreakWhileATemporaryIsMadeLeavesNone)
{
    int left = 0;
    for (int round = 0; round < 30; ++round) {
        ScratchDir d;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGTERM, SIG_DFL);
            for (;;) {
                ReplaceFile out(d.file("out.txt"));
            }
        }
        usleep(static_cast<useconds_t>(2000 + 97 * round));
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        left += !d.listing().empty();
    }
    EXPECT_EQ(left, 0) << "rounds that left a temporary";
}

TEST(Files, TextReading)
{
    ScratchDir d;
    std::string f = d.file("t.txt");
    ASSERT_EQ(replace_file(f, "one\r\ntwo\nthree\rx\r\n\nlast"), 0);
    FILE *fp = fopen(f.c_str(), "rb");
    std::string line;
    std::vector<std::string> lines;
    while (read_text_line(fp, line))
        lines.push_back(line);
    fclose(fp);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three x", "", "last"}));
    fp = fopen(f.c_str(), "rb");
    std::string chars;
    int c;
    while ((c = text_getc(fp)) != EOF)
        chars.push_back(static_cast<char>(c));
    fclose(fp);
    EXPECT_EQ(chars, "one\ntwo\nthree x\n\nlast");
}

// A file read whole: a regular file mapped, an empty one and a directory
// give no byte, a missing one fails; a file kept is read again only when it
// has changed.
int g_polls = 0;

// A line read within a limit: CR LF reads as LF, a line past the limit is
// refused, a NUL byte is kept as a character or ends the line's text (what
// follows it up to the line end is read over, not counted), and the poll
// is called as each line begins.
TEST(Files, BoundedLines)
{
    ScratchDir d;
    std::string text = std::string("ab\r\ncd") + '\0' + std::string(20, 'x') + "\nend\nlong lines";
    std::string path = d.write("t.txt", text);
    struct Read {
        NulByte nul;
        std::vector<std::pair<LineRead, std::string>> lines;
    } cases[] = {
        {NulByte::ends_text,
         {{LineRead::line, "ab"}, {LineRead::line, "cd"}, {LineRead::line, "end"}, {LineRead::too_long, "long lines"}}},
        {NulByte::kept,
         {{LineRead::line, "ab"}, {LineRead::too_long, std::string("cd") + '\0' + "xxxxxx"}}},
    };
    const ReadBreaks breaks{nullptr, [] { ++g_polls; }};
    for (const Read &c : cases) {
        FILE *fp = std::fopen(path.c_str(), "r");
        ASSERT_NE(fp, nullptr);
        g_polls = 0;
        std::string line;
        for (const auto &[got, want] : c.lines) {
            EXPECT_EQ(read_bounded_line(fp, line, 9, c.nul, breaks), got) << want;
            EXPECT_EQ(line, want.substr(0, got == LineRead::too_long ? 9 : want.size()));
        }
        std::fclose(fp);
        EXPECT_EQ(g_polls, static_cast<int>(c.lines.size()));
    }
}

// A whole file read within a line limit keeps its bytes as they stand (CR
// LF, a lone CR, NUL bytes, a last line without its end); a line past the
// limit refuses the file with its number, and so does a device that sends
// bytes without end.
TEST(Files, BoundedWholeFiles)
{
    ScratchDir d;
    const std::string kept = std::string("ab\r\nc\rd\n") + '\0' + "x\n\nlast";
    const struct {
        std::string text;
        long result;
    } cases[] = {
        {kept, 0},
        {"", 0},
        {std::string(9, 'x') + "\r\n", 0},
        {"one\n" + std::string(10, 'x') + "\n", 2},
        {"one\ntwo\r\n" + std::string(10, 'x') + "\r\n", 3},
    };
    for (const auto &c : cases) {
        std::string out = "junk";
        EXPECT_EQ(read_bounded_file(d.write("t", c.text), out, 9), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(out, c.text);
        }
    }
    std::string out;
    EXPECT_EQ(read_bounded_file("/dev/zero", out, 1000), 1);
    EXPECT_LE(out.size(), 1000u);
    EXPECT_EQ(read_bounded_file(d.file("none"), out), -1);
    EXPECT_EQ(read_bounded_file(d.mkdir("dir"), out), -1);
}

TEST(Files, WholeFiles)
{
    ScratchDir d;
    ASSERT_EQ(replace_file(d.file("f"), "abc\ndef"), 0);
    ASSERT_EQ(replace_file(d.file("empty"), ""), 0);
    MappedFile f(d.file("f"));
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.data()), f.size()), "abc\ndef");
    MappedFile empty(d.file("empty"));
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty.size(), 0u);
    MappedFile dir(d.file(""));
    EXPECT_TRUE(dir.ok());
    EXPECT_EQ(dir.size(), 0u);
    EXPECT_FALSE(MappedFile(d.file("none")).ok());

    KeptFile kept;
    ASSERT_TRUE(keep_file(d.file("f"), kept));
    EXPECT_EQ(std::string(kept.bytes.begin(), kept.bytes.end()), "abc\ndef");
    ASSERT_EQ(replace_file(d.file("f"), "changed"), 0);
    ASSERT_TRUE(keep_file(d.file("f"), kept));
    EXPECT_EQ(std::string(kept.bytes.begin(), kept.bytes.end()), "changed");
    ASSERT_EQ(unlink(d.file("f").c_str()), 0);
    EXPECT_FALSE(keep_file(d.file("f"), kept));
    EXPECT_FALSE(kept.loaded);
}

// An input is a file that can be read: a directory, which Linux opens for
// reading, is refused as one that is not there.
TEST(Files, InputFilesAreNoDirectories)
{
    ScratchDir d;
    d.write("f", "text\n");
    FILE *fp = open_input_file(d.file("f"));
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    errno = 0;
    EXPECT_EQ(open_input_file(d.mkdir("x.sim")), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(open_input_file(d.file("none")), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Files, LittleEndianFields)
{
    ScratchDir d;
    std::string bytes;
    put_u16le(bytes, 0xBEEF);
    put_u32le(bytes, 0x80000001u);
    bytes += '\x01';
    ASSERT_EQ(replace_file(d.file("b"), bytes), 0);
    EXPECT_EQ(bytes.substr(0, 2), "\xEF\xBE");
    FILE *fp = fopen(d.file("b").c_str(), "rb");
    int16_t s;
    int32_t l;
    uint16_t u;
    ASSERT_TRUE(read_i16le(fp, s));
    EXPECT_EQ(s, static_cast<int16_t>(0xBEEF));
    ASSERT_TRUE(read_i32le(fp, l));
    EXPECT_EQ(l, static_cast<int32_t>(0x80000001u));
    EXPECT_FALSE(read_u16le(fp, u));
    fclose(fp);
}

// One file under several names is one file; an input noted by any of its
// names refuses every output that would replace or truncate it.
TEST(Files, InputsAreNeverOutputs)
{
    ScratchDir d;
    ASSERT_EQ(replace_file(d.file("src.kvl"), "source\n"), 0);
    ASSERT_EQ(symlink("src.kvl", d.file("sym.ddb").c_str()), 0);
    ASSERT_EQ(link(d.file("src.kvl").c_str(), d.file("hard.sim").c_str()), 0);
    ASSERT_EQ(replace_file(d.file("other"), "other\n"), 0);
    EXPECT_TRUE(same_file(d.file("src.kvl"), d.file("sym.ddb")));
    EXPECT_TRUE(same_file(d.file("hard.sim"), d.file("./src.kvl")));
    EXPECT_FALSE(same_file(d.file("src.kvl"), d.file("other")));
    EXPECT_FALSE(same_file(d.file("src.kvl"), d.file("missing")));

    note_input_file(d.file("src.kvl"));
    note_input_file(d.file("missing")); // nothing to note
    for (const char *name : {"src.kvl", "sym.ddb", "hard.sim"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_input_file(d.file(name)));
        errno = 0;
        EXPECT_EQ(open_output(d.file(name), "w"), nullptr);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(open_output(d.file(name), "a+"), nullptr);
        EXPECT_NE(replace_file(d.file(name), "lost\n"), 0);
    }
    EXPECT_EQ(contents(d.file("src.kvl")), "source\n");
    FILE *fp = open_output(d.file("other"), "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fputs("new\n", fp) >= 0, true);
    EXPECT_EQ(close_output(fp), 0);
    EXPECT_EQ(contents(d.file("other")), "new\n");
    output_files_reset();
    EXPECT_FALSE(is_input_file(d.file("src.kvl")));
}

// With the test hook's disk limit, writes beyond it fail as on a full disk:
// the stream reports the error, its close fails, and a replacing write
// keeps the original file.
TEST(Files, DiskLimitFailsWritesBeyondIt)
{
    ScratchDir d;
    ASSERT_EQ(replace_file(d.file("old"), "original\n"), 0);
    setenv("VARNEX_TEST_DISK_BYTES", "100", 1);
    output_files_reset();
    FILE *fp = open_output(d.file("out"), "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fwrite(std::string(60, 'a').data(), 1, 60, fp), 60u);
    EXPECT_EQ(fflush(fp), 0);
    std::string more(60, 'b');
    fwrite(more.data(), 1, more.size(), fp);
    EXPECT_NE(fflush(fp), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_NE(close_output(fp), 0);
    EXPECT_EQ(contents(d.file("out")).size(), 100u);

    // The 40 bytes left are spent already: a replacement fails.
    EXPECT_NE(replace_file(d.file("old"), "new text\n"), 0);
    EXPECT_EQ(contents(d.file("old")), "original\n");
    EXPECT_EQ(d.listing(), "old\nout\n");

    unsetenv("VARNEX_TEST_DISK_BYTES");
    output_files_reset();
    EXPECT_EQ(replace_file(d.file("old"), "new text\n"), 0);
    EXPECT_EQ(contents(d.file("old")), "new text\n");
}

} // namespace
