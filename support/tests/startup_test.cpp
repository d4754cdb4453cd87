// Tests of the tool start-up: a real program (startup_probe) started with
// real files on disk gives each start-up code 0 to 10 with its explanation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

#include "fixtures.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/startup.h"

namespace {

// Runs the probe in `cwd` with VARNEX set to `varnex` (null: unset); gives
// its status and its standard output.
RunResult probe(const std::string &cwd, const char *varnex, std::vector<std::string> args = {})
{
    // The probe exits with its start-up code, so status is compared straight with codes 0 to 10.
    return run_program(test_program_path("startup_probe"), args,
                       {.dir = cwd,
                        .env = varnex_env(varnex ? std::optional<std::string>(varnex) : std::nullopt),
                        .split_err = true});
}

struct StartupTest : ::testing::Test {
    ScratchDir dir;
    // Every call overwrites the same v.cfg, so each failure case sees only its own text.
    std::string cfg(const std::string &text)
    {
        write_bytes(dir.file("v.cfg"), text);
        return dir.file("v.cfg");
    }
};

TEST_F(StartupTest, GoodStartWithBuiltData)
{
    // The probe prints "code N vector 0x..." first; with only -e the message goes to the screen
    // and to err1.err.
    RunResult r = probe(dir.path, varnex_cfg().c_str(), {"-e", "err1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("code 0 vector 0x220\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("message -801: "), std::string::npos);
    // Message -801 must come from the built database, not the "(none)" fallback.
    EXPECT_EQ(r.out.find("message -801: (none)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("REF16 chip: ref16\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("on the channels\n"), std::string::npos);
    // The error log got ".err" and the message.
    EXPECT_EQ(slurp(dir.file("err1.err")), "on the channels\n");
    // An extension given with -e is kept (no ".err" is added), and -o opens out.txt. With this
    // vector the message is not printed on the screen.
    r = probe(dir.path, varnex_cfg().c_str(), {"-e", "err1.txt", "-o", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("code 0 vector 0x60\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("on the channels"), std::string::npos);
    EXPECT_EQ(slurp(dir.file("err1.txt")), "on the channels\n");
    EXPECT_EQ(slurp(dir.file("out.txt")), "on the channels\n");
}

TEST_F(StartupTest, EveryFailureCode)
{
    std::string share = share_dir();
    std::string msg = share + "/varnex.msg", parts = share + "/parts";
    // A message file built by msg_file that the start-up refuses, which gives code 8.
    write_bytes(dir.file("old.msg"), msg_file({{1, "x"}}, 1999));
    std::string missing_cfg = dir.file("nothere.cfg");
    // VARNEX naming a directory gives code 5, not the code 4 of a missing file.
    mkdir(dir.file("cfgdir").c_str(), 0755);
    struct Case {
        int code;
        std::string varnex; // "-": unset, "=": empty, "": the configuration text
        std::string cfg_text;
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    // One case per code in order, plus a second code 3 for an empty VARNEX. In case 9, MPFFILE
    // "none.x" is reported as none.mpf and none.fxt, so its extension is replaced.
    const std::vector<Case> cases = {
        {1,
         varnex_cfg(),
         "",
         {"-o", "/nonexistent/out"},
         {"ERROR PROBE, can't open output file '/nonexistent/out'\n",
          "\nCheck that file (or directory) read/write permissions are correct.\n"}},
        {2,
         varnex_cfg(),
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
        // An empty varnex writes cfg_text and uses its path; "=" becomes an empty value; "-"
        // passes through and becomes nullptr (unset) on the next line.
        std::string varnex = c.varnex.empty() ? cfg(c.cfg_text) : c.varnex == "=" ? "" : c.varnex;
        RunResult r = probe(dir.path, varnex == "-" ? nullptr : varnex.c_str(), c.args);
        EXPECT_EQ(r.status, c.code) << r.out;
        // rfind at position 0 checks that the output begins with "code N ".
        EXPECT_EQ(r.out.rfind("code " + std::to_string(c.code) + " ", 0), 0u) << r.out;
        // Each listed line may stand anywhere in the output.
        for (const std::string &line : c.lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << "code " << c.code << ": " << line << "\nin:\n"
                                                           << r.out;
    }
}

} // namespace

// ---- plans: what one program's start-up does beyond the common steps ----

namespace {

// Runs `plan` in this process with VARNEX set to `cfg`; gives the result
// and what was printed, then closes what the start-up opened.
struct PlanRun {
    StartupResult result;
    std::string out;
    // True only when the returned slot is valid and cfg_name still names it, that is, when the
    // start-up left its configuration open.
    bool slot_open = false;
};

PlanRun run_plan(const StartupPlan &plan, const std::string &cfg)
{
    setenv("VARNEX", cfg.c_str(), 1);
    // Captured so the plan's own printed lines can be compared exactly.
    testing::internal::CaptureStdout();
    PlanRun r;
    r.result = tool_startup(plan);
    r.out = testing::internal::GetCapturedStdout();
    r.slot_open = r.result.slot >= 0 && cfg_name(r.result.slot) != nullptr;
    // The slot, message database and channels are process-wide, so each is closed or reset so the
    // next run starts afresh.
    if (r.slot_open)
        cfg_close(r.result.slot);
    close_msgdb();
    msgchan_reset();
    // Puts back the built configuration for later tests in this process.
    setenv("VARNEX", varnex_cfg().c_str(), 1);
    return r;
}

// Indexed by start-up code 0 to 10; entry 0 is empty for success. Where a second string is given,
// it is what %s prints, as in "var VARNEX" and "msg PLD_MSG".
const StartupLine own_texts[STARTUP_CODES] = {
    {},
    {"out %s\n"},
    {"log %s\n"},
    {"var %s\n", "VARNEX"},
    {"var %s\n", "VARNEX"},
    {"cfg %s\n"},
    {"msg %s\n", "PLD_MSG"},
    {"msg %s\n", "PLD_MSG"},
    {"db %s\n"},
    {"parts %s\n"},
    {"mpf\n"},
};

} // namespace

TEST_F(StartupTest, PlanOwnTextsAndSkippedSteps)
{
    std::string msg = share_file("varnex.msg");
    // MPFFILE names a file that does not exist, and there is no PARJKPTERM line.
    std::string no_parts =
        dir.write("noparts.cfg", "PLD_MSG " + msg + "\nMPFFILE " + dir.file("none") + "\n");
    // The compilers: a missing parts database is no failure, the JK limit
    // is read, and a failure prints the program's own line.
    StartupPlan compiler{.tool = "T",
                         .jk_limit = true,
                         .parts_db_required = false,
                         .explain = StartupExplain::own,
                         .texts = own_texts,
                         .jk_missing = {"no %s\n", "PARJKPTERM"}};
    // The missing parts database is no failure here, and the missing limit prints jk_missing and
    // falls back to 1000.
    PlanRun r = run_plan(compiler, no_parts);
    EXPECT_EQ(r.result.code, STARTUP_OK);
    EXPECT_FALSE(r.result.parts_found);
    EXPECT_EQ(r.result.jk_limit, 1000);
    EXPECT_EQ(r.out, "no PARJKPTERM\n");
    EXPECT_TRUE(r.slot_open);

    // Once the limit is read, nothing is printed.
    std::string with_limit = dir.write("limit.cfg", "PLD_MSG " + msg + "\nPARJKPTERM 12\n");
    r = run_plan(compiler, with_limit);
    EXPECT_EQ(r.result.jk_limit, 12);
    EXPECT_EQ(r.out, "");

    std::string no_msg = dir.write("nomsg.cfg", "KELDPATH /nowhere/\n");
    r = run_plan(compiler, no_msg);
    EXPECT_EQ(r.result.code, STARTUP_NO_PLD_MSG);
    EXPECT_EQ(r.out, "msg PLD_MSG\n");
    // After a failure this plan closes its configuration.
    EXPECT_FALSE(r.slot_open);
    // A missing configuration file gives code 4, whose own text prints "var VARNEX".
    r = run_plan(compiler, dir.file("nothere.cfg"));
    EXPECT_EQ(r.out, "var VARNEX\n");

    // The simulator keeps its configuration after a failure past its opening.
    StartupPlan keeps{
        .parts_db = false, .keep_slot = true, .explain = StartupExplain::own, .texts = own_texts};
    // keep_slot leaves the configuration open even though the start-up failed.
    r = run_plan(keeps, no_msg);
    EXPECT_EQ(r.result.code, STARTUP_NO_PLD_MSG);
    EXPECT_TRUE(r.slot_open);

    // The short start-up: no parts database, the common texts of codes 1 to 8.
    StartupPlan shortened{.tool = "S", .parts_db = false, .explain = StartupExplain::common};
    r = run_plan(shortened, no_parts);
    EXPECT_EQ(r.result.code, STARTUP_OK);
    r = run_plan(shortened, no_msg);
    // The common explanation begins with a blank line before "ERROR S:".
    EXPECT_EQ(r.out.rfind("\nERROR S: No 'PLD_MSG' key in ", 0), 0u) << r.out;
}

TEST_F(StartupTest, PlanErrorLogAsGivenAndTheScreen)
{
    // error_log_as_given opens "plain" without adding ".err", and open_screen adds the screen
    // channel.
    StartupPlan plan{.error_log = "plain", .error_log_as_given = true, .open_screen = true};
    std::string cwd = std::filesystem::current_path();
    // The log is opened relative to the working directory; the old one is restored right after the
    // run, before any check.
    std::filesystem::current_path(dir.path);
    PlanRun r = run_plan(plan, varnex_cfg());
    std::filesystem::current_path(cwd);
    EXPECT_EQ(r.result.code, STARTUP_OK) << r.out;
    EXPECT_EQ(r.result.vector, CH_SCREEN | CH_ERRLOG);
    EXPECT_TRUE(std::filesystem::exists(dir.file("plain")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("plain.err")));
}
