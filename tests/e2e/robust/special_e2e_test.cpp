// End-to-end tests of outputs whose names lead to special files: a device,
// a named pipe, or a symbolic link to one. Every program writes such an
// output as it stands, as a plain open for writing would: the node stays
// what it was and gets the program's whole text (the pipe's reader reads
// it), the link stays a link, and no temporary is left beside them; a run
// that fails leaves the node as well. The nodes are the test's own, in its
// scratch directory: named pipes, and when the test runs as root character
// devices like /dev/null and /dev/full, never the system's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/kit/testkit.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDeadlineSeconds = 60;

// How the output is named: by a link to the node, or as the node itself.
struct Form {
    const char *name;
    bool link;
    bool device; // a character device (root only), else a named pipe
};

constexpr Form kForms[] = {
    {"a link to a pipe", true, false},
    {"a pipe", false, false},
    {"a link to a device", true, true},
    {"a device", false, true},
};

// A program's run with one of its outputs named by a special file.
struct OutputCase {
    const char *program;
    std::vector<std::string> args;
    std::vector<std::string> inputs; // copied from the designs made once
    std::string output;
};

const OutputCase kOutputs[] = {
    {"brisel", {"-f", "-i", "count4.kvl"}, {"count4.kvl"}, "count4.ddb"},
    {"brisel", {"-f", "-i", "-s", "count4.kvl"}, {"count4.kvl"}, "count4.sim"},
    {"ferrod", {"-f", "counter"}, {"counter.ddb"}, "counter.rpt"},
    {"ferrod", {"-f", "counter"}, {"counter.ddb"}, "counter.jed"},
    {"ferrod", {"-f", "counter"}, {"counter.ddb"}, "counter.ddp"},
    {"harnol", {"counter", "p16r8"}, {"counter.jed"}, "counter.hrn"},
    {"harnol", {"counter", "p16r8"}, {"counter.jed"}, "counter.tmp"},
    {"plotrin", {"-f", "counter.hst", "counter.wav"}, {"counter.hst"}, "counter.wav"},
    {"plotrin", {"-f", "counter.hst", "pages"}, {"counter.hst"}, "pages"},
    {"quelm", {"-f", "nrm_counter.nrm"}, {"nrm_counter.nrm"}, "nrm_counter.ddb"},
    {"quelm", {"-f", "nrm_counter.nrm"}, {"nrm_counter.nrm"}, "nrm_counter.sdf"},
    {"morlat", {"-f", "traffic_sm.smf"}, {"traffic_sm.smf"}, "traffic_sm.nrm"},
    {"ostrin", {"-f", "-p", "-o", "back", "counter"}, {"counter.ddb"}, "back.kvl"},
    {"dovrin", {"-f", "-L", "simprim.lib", "counter.sim"}, {"counter.sim"}, "counter.hst"},
    // The compile flow clears these old outputs before its programs run.
    {"floran", {"compile", "-b", "-s", "counter.kvl"}, {"counter.kvl"}, "counter.jed"},
    {"floran", {"compile", "-b", "-s", "counter.kvl"}, {"counter.kvl"}, "counter.rpt"},
    {"floran", {"compile", "-b", "-s", "counter.kvl"}, {"counter.kvl"}, "counter.sim"},
};

// The node a form names: a pipe, or a device with the numbers of `like`.
void make_node(const std::string &path, bool device, const char *like = "/dev/null")
{
    if (!device) {
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
        return;
    }
    struct stat st;
    ASSERT_EQ(stat(like, &st), 0);
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, st.st_rdev), 0) << path;
}

// What the program wrote into the pipe open for reading on `fd`, read
// until the program has closed it or has ended; `status` gets the
// program's status (-1 when it was still running at the deadline and was
// killed). A program that opened the pipe twice would find no reader the
// second time and run into the deadline.
std::string read_pipe(int fd, Background &run, int &status)
{
    std::string text;
    status = -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
    while (fd >= 0 && status == -2 && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[65536];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                text.append(buf, static_cast<size_t>(n));
                continue;
            }
            // A pipe hangs up only once its writer has come and gone.
            if (p.revents & POLLHUP)
                break;
        }
        status = run.status_if_ended();
    }
    if (fd >= 0)
        close(fd);
    if (status == -2)
        status = run.wait_at_most(kDeadlineSeconds);
    return text;
}

// Starts the program in `where` and gives its status, and when `pipe` is
// not empty what it wrote into that pipe.
int run_with(const OutputCase &c, const std::string &where, const std::string &pipe, std::string &text,
             const RunOptions &extra = {})
{
    RunOptions o = extra;
    o.dir = where;
    // The reader is there before the program starts: a program that opens
    // the pipe for reading and writing (as dovrin opens its files) need not
    // wait for one, and what it wrote would go with its close.
    int fd = pipe.empty() ? -1 : open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    Background run = start_program(program_path(c.program), c.args, o, where + "/out.txt");
    if (fd < 0)
        return run.wait_at_most(kDeadlineSeconds);
    int status = -2;
    text = read_pipe(fd, run, status);
    return status;
}

// The names in `where` that begin with "." (the temporaries of outputs).
std::string hidden_files(const std::string &where)
{
    std::string out;
    for (const auto &e : fs::directory_iterator(where)) {
        std::string name = e.path().filename().string();
        if (name[0] == '.')
            out += name + " ";
    }
    return out;
}

class SpecialOutputs : public ::testing::Test {
protected:
    ScratchDir dir{"special_"};

    // The designs and files the programs read: the example counter for the
    // PAL16R8 through the shipped compile flow, and sources of the others.
    static void SetUpTestSuite()
    {
        made_ = new ScratchDir("special_made_");
        made_->write("counter.kvl", slurp(source_path("examples/pal16r8_counter.kvl")));
        made_->write("count4.kvl", slurp(source_path("tests/e2e/compile/testdata/count4.kvl")));
        made_->write("nrm_counter.nrm", slurp(source_path("examples/nrm_counter.nrm")));
        made_->write("traffic_sm.smf", slurp(source_path("examples/traffic_sm.smf")));
        flow_status_ = run_program(program_path("floran"), {"compile", "-b", "counter.kvl"},
                                   {.dir = made_->path, .timeout = 60})
                           .status;
    }
    static void TearDownTestSuite()
    {
        delete made_;
        made_ = nullptr;
    }

    void SetUp() override { ASSERT_EQ(flow_status_, 0); }

    // A fresh folder of the scratch directory holding the case's inputs.
    std::string folder(const std::string &name, const OutputCase &c) const
    {
        std::string where = dir.mkdir(name);
        for (const std::string &in : c.inputs)
            write_bytes(where + "/" + in, slurp(made_->file(in)));
        return where;
    }

    // The node of `form` in `where` for output `output`: gives the pipe's
    // path to read, or "" for a device.
    static std::string name_output(const std::string &where, const std::string &output, const Form &form,
                                   const char *like = "/dev/null")
    {
        std::string node = where + "/" + (form.link ? "node" : output);
        make_node(node, form.device, like);
        if (form.link) {
            EXPECT_EQ(symlink("node", (where + "/" + output).c_str()), 0);
        }
        return form.device ? "" : node;
    }

    // The node and the link are what they were.
    static void expect_kept(const std::string &where, const std::string &output, const Form &form,
                            const char *like = "/dev/null")
    {
        std::string node = where + "/" + (form.link ? "node" : output);
        struct stat st;
        ASSERT_EQ(lstat(node.c_str(), &st), 0) << node;
        if (form.device) {
            struct stat want;
            ASSERT_EQ(stat(like, &want), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == want.st_rdev) << node;
        } else {
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << node;
        }
        if (form.link) {
            std::error_code ec;
            EXPECT_EQ(fs::read_symlink(where + "/" + output, ec).string(), "node") << output;
        }
        EXPECT_EQ(hidden_files(where), "");
    }

    // A device form needs the right to make a device node and to open it
    // (root, outside a container that forbids either).
    static bool skipped(const Form &form)
    {
        static const bool devices = [] {
            ScratchDir probe("special_probe_");
            struct stat st;
            std::string node = probe.file("null");
            int fd = geteuid() == 0 && stat("/dev/null", &st) == 0 &&
                             mknod(node.c_str(), S_IFCHR | 0600, st.st_rdev) == 0
                         ? open(node.c_str(), O_WRONLY)
                         : -1;
            if (fd >= 0)
                close(fd);
            return fd >= 0;
        }();
        return form.device && !devices;
    }

    static ScratchDir *made_;
    static int flow_status_;
};

ScratchDir *SpecialOutputs::made_ = nullptr;
int SpecialOutputs::flow_status_ = -1;

// Each output named by a pipe, a device or a link to one: the run succeeds
// as it does with a regular file, the pipe's reader gets the very text the
// regular file would hold, and the node and the link stay.
TEST_F(SpecialOutputs, AreWrittenAsTheyStand)
{
    int k = 0;
    for (const OutputCase &c : kOutputs) {
        SCOPED_TRACE(std::string(c.program) + " " + c.output);
        std::string text;
        std::string ref = folder("ref" + std::to_string(k), c);
        ASSERT_EQ(run_with(c, ref, "", text), 0) << slurp(ref + "/out.txt");
        const std::string whole = slurp(ref + "/" + c.output);
        ASSERT_FALSE(whole.empty());
        for (const Form &form : kForms) {
            if (skipped(form))
                continue;
            SCOPED_TRACE(form.name);
            std::string where = folder("run" + std::to_string(k++), c);
            std::string pipe = name_output(where, c.output, form);
            EXPECT_EQ(run_with(c, where, pipe, text), 0) << slurp(where + "/out.txt");
            if (!pipe.empty()) {
                EXPECT_TRUE(text == whole) << text.size() << " bytes of " << whole.size();
            }
            expect_kept(where, c.output, form);
        }
    }
}

// An output named by the program's own standard output (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1, or a link to one) while that is a regular
// file: the text goes into the file after what the shell wrote there
// before, and what the shell writes after it follows; the file is neither
// replaced nor cut, and a link stays a link.
TEST_F(SpecialOutputs, ANameOfTheStandardOutputWritesIntoIt)
{
    const OutputCase plotrin = {"plotrin", {"-f", "counter.hst", "pages"}, {"counter.hst"}, "pages"};
    const OutputCase ferrod = {"ferrod", {"-f", "counter"}, {"counter.ddb"}, "counter.jed"};
    const struct {
        const OutputCase &run;
        const char *name;
        bool link; // the output a link to the name, else the name given for it
    } cases[] = {
        {plotrin, "/dev/stdout", false}, {plotrin, "/dev/fd/1", false}, {plotrin, "/proc/self/fd/1", false},
        {plotrin, "/dev/stdout", true},  {ferrod, "/dev/stdout", true},  {ferrod, "/dev/fd/1", true},
    };
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.run.program) + " " + c.name + (c.link ? " by a link" : ""));
        std::string text;
        std::string ref = folder("ref" + std::to_string(k), c.run);
        ASSERT_EQ(run_with(c.run, ref, "", text), 0) << slurp(ref + "/out.txt");
        const std::string whole = slurp(ref + "/" + c.run.output);
        const std::string said = slurp(ref + "/out.txt");
        std::string where = folder("run" + std::to_string(k++), c.run);
        std::string line = "echo before; " + shell_quote(program_path(c.run.program));
        for (const std::string &arg : c.run.args)
            line += " " + shell_quote(!c.link && arg == c.run.output ? c.name : arg);
        line += "; s=$?; echo after; exit $s";
        if (c.link) {
            ASSERT_EQ(symlink(c.name, (where + "/" + c.run.output).c_str()), 0);
        }
        Background run = start_program("/bin/sh", {"-c", line}, {.dir = where}, where + "/out.txt");
        EXPECT_EQ(run.wait_at_most(kDeadlineSeconds), 0);
        std::string out = slurp(where + "/out.txt");
        EXPECT_EQ(out.size(), 7 + said.size() + whole.size() + 6) << out;
        EXPECT_TRUE(out.starts_with("before\n") && out.ends_with("after\n")) << out;
        EXPECT_NE(out.find(whole), std::string::npos) << out;
        if (c.link) {
            std::error_code ec;
            EXPECT_EQ(fs::read_symlink(where + "/" + c.run.output, ec).string(), c.name);
        }
        EXPECT_EQ(hidden_files(where), "");
    }
}

// A run that fails leaves a special output as it is: a device cannot be
// emptied or restored, and removing the node would destroy it. A write
// that fails (a full device, a full disk) fails the run as it would on a
// regular file.
TEST_F(SpecialOutputs, AFailedRunLeavesThem)
{
    struct Case {
        OutputCase run;
        std::vector<std::pair<std::string, std::string>> files; // written over the inputs
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        const char *like; // the device a device form copies
        int status;
        const char *message;
    } cases[] = {
        {{"morlat", {"-f", "traffic_sm.smf"}, {}, "traffic_sm.nrm"},
         {{"traffic_sm.smf", "A title.\nPART: P16R8\nNOT SMF AT ALL\n"}},
         {},
         "/dev/null",
         1,
         "ERROR"},
        {{"dovrin", {"-f", "-L", "simprim.lib", "counter.sim"}, {}, "counter.hst"},
         {{"counter.sim", "create \"counter.hst\", h\nthis is no statement\n"}},
         {},
         "/dev/null",
         255,
         "ERROR"},
        {{"ferrod", {"-f", "counter"}, {"counter.ddb"}, "counter.jed"}, {}, {}, "/dev/full", 1,
         "ERROR"},
        {{"plotrin", {"-f", "counter.hst", "counter.wav"}, {"counter.hst"}, "counter.wav"},
         {},
         {{"VARNEX_TEST_DISK_BYTES", "100"}},
         "/dev/full",
         1,
         "ERROR, can't open output file 'counter.wav'"},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.run.program) + " " + c.run.output);
        for (const Form &form : kForms) {
            if (skipped(form))
                continue;
            SCOPED_TRACE(form.name);
            std::string where = folder("run" + std::to_string(k++), c.run);
            for (const auto &[name, bytes] : c.files)
                write_bytes(where + "/" + name, bytes);
            std::string pipe = name_output(where, c.run.output, form, c.like);
            std::string text;
            int status = run_with(c.run, where, pipe, text, {.env = c.env});
            std::string out = slurp(where + "/out.txt");
            // A pipe is no full device: with the disk left, the pipe's
            // output goes through.
            bool fails = form.device || std::string(c.like) == "/dev/null" || !c.env.empty();
            if (fails) {
                EXPECT_EQ(status, c.status) << out;
                EXPECT_NE(out.find(c.message), std::string::npos) << out;
            }
            expect_kept(where, c.run.output, form, c.like);
        }
    }
}

} // namespace
