// Tests of the tool start-up: a real program (startup_probe) started with
// real files on disk gives each start-up code 0 to 10 with its explanation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "fixtures.h"

namespace {

struct ProbeRun {
    int status;
    std::string out;
};

// Runs the probe in `cwd` with VARNEX set to `varnex` (null: unset).
ProbeRun probe(const std::string &cwd, const char *varnex, std::vector<std::string> args = {})
{
    int p[2];
    if (pipe(p) != 0)
        abort();
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        dup2(p[1], 1);
        if (chdir(cwd.c_str()) != 0)
            _exit(120);
        if (varnex)
            setenv("VARNEX", varnex, 1);
        else
            unsetenv("VARNEX");
        std::vector<char *> argv = {const_cast<char *>(STARTUP_PROBE)};
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(STARTUP_PROBE, argv.data());
        _exit(121);
    }
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    int st;
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

struct StartupTest : ::testing::Test {
    ScratchDir dir;
    std::string cfg(const std::string &text)
    {
        write_file(dir.file("v.cfg"), text);
        return dir.file("v.cfg");
    }
};

TEST_F(StartupTest, GoodStartWithBuiltData)
{
    ProbeRun r = probe(dir.path, VARNEX_CFG, {"-e", "err1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("code 0 vector 0x220\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("message -801: "), std::string::npos);
    EXPECT_EQ(r.out.find("message -801: (none)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("REF16 chip: ref16\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("on the channels\n"), std::string::npos);
    // The error log got ".err" and the message.
    EXPECT_EQ(slurp(dir.file("err1.err")), "on the channels\n");
    r = probe(dir.path, VARNEX_CFG, {"-e", "err1.txt", "-o", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("code 0 vector 0x60\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("on the channels"), std::string::npos);
    EXPECT_EQ(slurp(dir.file("err1.txt")), "on the channels\n");
    EXPECT_EQ(slurp(dir.file("out.txt")), "on the channels\n");
}

TEST_F(StartupTest, EveryFailureCode)
{
    std::string share = VARNEX_SHARE_DIR;
    std::string msg = share + "/varnex.msg", parts = share + "/parts";
    write_file(dir.file("old.msg"), msg_file({{1, "x"}}, 1999));
    std::string missing_cfg = dir.file("nothere.cfg");
    mkdir(dir.file("cfgdir").c_str(), 0755);
    struct Case {
        int code;
        std::string varnex; // "-": unset, "=": empty, "": the configuration text
        std::string cfg_text;
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {1,
         VARNEX_CFG,
         "",
         {"-o", "/nonexistent/out"},
         {"ERROR PROBE, can't open output file '/nonexistent/out'\n",
          "\nCheck that file (or directory) read/write permissions are correct.\n"}},
        {2,
         VARNEX_CFG,
         "",
         {"-e", "/nonexistent/log"},
         {"ERROR PROBE, can't open error log for output: /nonexistent/log.err\n",
          "-or- do not select the error logging option.\n"}},
        {3,
         "-",
         "",
         {},
         {"ERROR PROBE: No 'VARNEX' Environment Variable set.\n", "Example:\n\tset VARNEX=VARNEX.CFG\n"}},
        {3, "=", "", {}, {"ERROR PROBE: No 'VARNEX' Environment Variable set.\n"}},
        {4,
         missing_cfg,
         "",
         {},
         {"ERROR PROBE: 'VARNEX' is not set correctly.\n\n", "Currently:\n\tVARNEX = " + missing_cfg + "\n"}},
        {5, dir.file("cfgdir"), "", {}, {"ERROR PROBE: Unable to open " + dir.file("cfgdir") + ".\n\n"}},
        {6,
         "",
         "MPFFILE " + parts + "\n",
         {},
         {"ERROR PROBE: No 'PLD_MSG' key in " + dir.file("v.cfg") + "\n\n",
          "\nTry adding the following:\n\tPLD_MSG varnex.msg\n\n"}},
        {7,
         "",
         "PLD_MSG nowhere.msg\nKELDPATH " + share + "/\n",
         {},
         {"ERROR PROBE: Cannot find message database nowhere.msg\n\n",
          "nowhere.msg but was unable to locate it.  Check that the\n"}},
        {8,
         "",
         "PLD_MSG old.msg\nKELDPATH " + dir.path + "/\n",
         {},
         {"ERROR PROBE: Message database init failed: " + dir.file("old.msg") + "\n\n",
          "The file '" + dir.file("old.msg") + "' is either an invalid version\n"}},
        {9,
         "",
         "PLD_MSG " + msg + "\nMPFFILE " + dir.file("none.x") + "\n",
         {},
         {"\nERROR PROBE: The Master Parts File (.MPF) was not found.\n\n",
          "MPF file: " + dir.file("none.mpf") + "\nFXT file: " + dir.file("none.fxt") + "\n"}},
        {10,
         "",
         "PLD_MSG " + msg + "\n",
         {},
         {"ERROR PROBE: No 'MPFFILE' key in " + dir.file("v.cfg") + "\n",
          "does not contain a key pointing to the master parts file.\n"}},
    };
    for (const Case &c : cases) {
        std::string varnex = c.varnex.empty() ? cfg(c.cfg_text) : c.varnex == "=" ? "" : c.varnex;
        ProbeRun r = probe(dir.path, varnex == "-" ? nullptr : varnex.c_str(), c.args);
        EXPECT_EQ(r.status, c.code) << r.out;
        EXPECT_EQ(r.out.rfind("code " + std::to_string(c.code) + " ", 0), 0u) << r.out;
        for (const std::string &line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << "code " << c.code << ": " << line << "\nin:\n"
                                                           << r.out;
    }
}

} // namespace
