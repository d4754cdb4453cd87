// Tests of the flow engine on real processes: the stub tool stands in for
// the programs, linked under several names into a directory that the test
// configuration puts on KELDPATH.
#include "flow/builtins.h"
#include "flow/flow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/partsdb.h"
#include "tests/kit/testkit.h"

namespace {

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

void touch(const std::string &path)
{
    std::ofstream(path) << "x";
}

// Replaces {bin} and {tmp} in an expected text.
std::string expand(std::string text, const std::string &bin, const std::string &tmp)
{
    for (auto [key, value] : {std::pair<std::string, std::string>{"{bin}", bin}, {"{tmp}", tmp}}) {
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    }
    return text;
}

// One script on real processes: the status, the failing item and the
// programs that ran, in order, with their arguments.
struct ScriptCase {
    const char *script;
    int status;
    const char *err; // "" when the flow succeeds
    const char *calls;
};

// A temporary world: the program directory with the stub under several
// names, a configuration naming it, a log file and a place for files.
class FlowEngineTest : public ::testing::Test {
protected:
    ScratchDir scratch{"flowengine"};
    std::string root = scratch.path + "/", bin, tmp, cfg, log;
    FlowArgVector vec;

    void SetUp() override
    {
        bin = root + "bin/";
        tmp = root + "work/";
        mkdir(bin.c_str(), 0755);
        mkdir(tmp.c_str(), 0755);
        for (const char *name : {"alpha", "beta", "gamma", "delta", "Mixed", "ftcomp", "ftsim", "ftfit",
                                 "ftconv", "ftdis", "fttran"})
            EXPECT_EQ(symlink(test_program_path("flowstub").c_str(), (bin + name).c_str()), 0);
        std::ofstream(bin + "noexec") << "#!/bin/sh\n";
        chmod((bin + "noexec").c_str(), 0644);
        cfg = root + "test.cfg";
        std::ofstream(cfg) << "KELDPATH \"" << bin << "\"\n";
        log = root + "calls.log";
        setenv("FLOWSTUB_LOG", log.c_str(), 1);

        vec.assign(17, std::nullopt);
        vec[0] = "FTPART";
        vec[1] = "";
        vec[2] = "two words";
        vec[3] = tmp + "d";
        vec[4] = "0";
        vec[5] = "1";
        vec[6] = "x$1&2";
        touch(tmp + "d.jed");
    }

    void TearDown() override { unsetenv("FLOWSTUB_LOG"); }

    int run(const std::string &script, std::string &err, int debug = 0,
            const FlowBuiltinEntry *builtins = flow_builtin_table)
    {
        return run_flow_script(words(script), cfg, debug, vec, 16, builtins, err);
    }

    std::string calls()
    {
        std::string text = slurp_or_empty(log);
        std::remove(log.c_str());
        return text;
    }
    // Runs each script of a table and checks it.
    void check_scripts(const std::vector<ScriptCase> &cases)
    {
        for (const ScriptCase &c : cases) {
            SCOPED_TRACE(c.script);
            std::string err;
            int st = run(c.script, err);
            EXPECT_EQ(st, c.status);
            if (c.status != 0) {
                EXPECT_EQ(err, expand(c.err, bin, tmp));
            }
            EXPECT_EQ(calls(), expand(c.calls, bin, tmp));
        }
    }
};

} // namespace

// Tables of scripts on real processes.
TEST_F(FlowEngineTest, ProgramStatementsAndExpansion)
{
    check_scripts({
        {"alpha a b #", 0, "", "alpha|a|b\n"},
        {"alpha $3.jed $2 #", 0, "", "alpha|{tmp}d.jed|two|words\n"},
        {"alpha $6 #", 0, "", "alpha|x$1&2\n"},
        {"alpha $1 $9 x #", 0, "", "alpha|x\n"},
        {"alpha $16 #", 0, "", "alpha\n"},
        {"alpha &2 &3 #", 0, "", "alpha|two words|{tmp}d\n"},
        {"alpha.exe # ALPHA.COM # mixed #", 0, "", "alpha\nalpha\nMixed\n"},
        {"alpha # beta", 0, "", "alpha\nbeta\n"},
    });
}

TEST_F(FlowEngineTest, FailuresAndTheCleanupPart)
{
    check_scripts({
        {"alpha exit=3 # beta #", -4162, "{bin}alpha", "alpha|exit=3\n"},
        {"alpha exit=3 # beta # CLEANUP gamma #", -4162, "{bin}alpha", "alpha|exit=3\ngamma\n"},
        {"alpha # CLEANUP gamma #", 0, "", "alpha\ngamma\n"},
        {"alpha # beta exit=1 # CLEANUP gamma exit=4 # delta #", -4162, "{bin}beta",
         "alpha\nbeta|exit=1\ngamma|exit=4\n"},
        {"nothere # CLEANUP gamma #", -4154, "nothere.exe", "gamma\n"},
        {"noexec # CLEANUP gamma #", -4160, "{bin}noexec", "gamma\n"},
        {"alpha signal=9 # CLEANUP gamma #", -4162, "{bin}alpha", "alpha|signal=9\ngamma\n"},
        {"alpha $17 # CLEANUP gamma #", 1, "{bin}alpha", "gamma\n"},
        {"THEN #", -4154, "THEN.exe", ""},
    });
}

TEST_F(FlowEngineTest, Conditions)
{
    check_scripts({
        {"IF $4 THEN alpha # ELSE beta # ENDIF", 0, "", "alpha\n"},
        {"IF $5 THEN alpha # ELSE beta # ENDIF", 0, "", "beta\n"},
        {"IF ! $4 THEN alpha # ELSE beta # ENDIF", 0, "", "beta\n"},
        {"IF ! $5 THEN alpha # ELSE beta # ENDIF", 0, "", "alpha\n"},
        {"IF $5 THEN alpha # ENDIF gamma #", 0, "", "gamma\n"},
        {"IF $4 && $5 THEN alpha # ELSE beta # ENDIF", 0, "", "beta\n"},
        {"IF $4 && ! $5 THEN alpha # ELSE beta # ENDIF", 0, "", "alpha\n"},
        {"IF ( exist $3.jed ) || alpha # THEN beta # ENDIF", 0, "", "beta\n"},
        {"IF ( exist $3.kvl ) || alpha # THEN beta # ENDIF", 0, "", "alpha\nbeta\n"},
        {"IF $5 || $5 THEN alpha # ELSE beta # ENDIF", 0, "", "beta\n"},
        {"IF $5 && alpha # || beta # THEN gamma # ENDIF delta #", 0, "", "delta\n"},
        {"IF $4 THEN IF $5 THEN alpha # ELSE beta # ENDIF gamma # ELSE delta # ENDIF", 0, "",
         "beta\ngamma\n"},
        {"IF $5 THEN IF $4 THEN alpha # ENDIF beta # ELSE gamma # ENDIF delta #", 0, "", "gamma\ndelta\n"},
        {"IF alpha exit=1 # THEN beta # ELSE gamma # ENDIF", 0, "", "alpha|exit=1\ngamma\n"},
        {"IF nothere # THEN beta # ELSE gamma # ENDIF", 0, "", "gamma\n"},
        {"IF $17 THEN alpha # ELSE beta # ENDIF", 0, "", "beta\n"},
        {"IF $9 THEN alpha # ELSE beta # ENDIF", 0, "", "beta\n"},
        {"IF $5 THEN alpha # ENDIF", 0, "", ""},
        {"IF $5 THEN alpha #", 0, "", ""},
        {"IF $4 THEN alpha exit=2 # beta # ENDIF gamma # CLEANUP delta #", -4162, "{bin}alpha",
         "alpha|exit=2\ndelta\n"},
        {"IF $4 alpha # CLEANUP gamma #", -4164, "$4", "gamma\n"},
        {"IF $4 &&", -4164, "$4", ""},
    });
}

TEST_F(FlowEngineTest, Builtins)
{
    check_scripts({
        {"( strcpy &1 $3.rpt ) alpha $1 # beta $1 #", 0, "", "alpha|{tmp}d.rpt\nbeta|{tmp}d.rpt\n"},
        {"( strcpy &1 ab ) ( strcat &1 cd ) ( strscat &1 ef ) alpha $1 #", 0, "", "alpha|abcdef\n"},
        {"( nilout &2 ) alpha $2 #", 0, "", "alpha\n"},
        {"IF ( strcmp $4 0 ) THEN alpha # ENDIF IF ( strcmp $4 00 ) THEN beta # ENDIF", 0, "", "alpha\n"},
        {"( strcmp a b ) CLEANUP gamma #", 1, "strcmp", "gamma\n"},
        {"( exist $3.jed ) ( exist $3.none ) CLEANUP gamma #", -4167, "{tmp}d.none", "gamma\n"},
        {"( nosuch a ) CLEANUP gamma #", -4166, "nosuch", "gamma\n"},
        {"( strcpy &1 )", -4156, "strcpy", ""},
        {"( exist )", -4156, "exist", ""},
        {"( strcmp a )", -4156, "strcmp", ""},
        {"( nilout )", -4156, "nilout", ""},
        {"( strcpy &9 x )", -4153, "strcpy", ""},
        {"( strcpy x&1 y )", -4159, "strcpy", ""},
        {"( strcpy &1x y )", -4159, "strcpy", ""},
        {"( strcpy &17 y )", 1, "strcpy", ""},
        {"( printf $17 ) CLEANUP alpha $17 # gamma #", 1, "printf", ""},
    });
}

// A text the user gave stays one argument wherever the script puts it:
// inserted by $n, copied or appended into another entry by the built-ins,
// or handed to a built-in that works on files. The script's own blanks
// still end arguments, and a user's name that begins with "-" reaches a
// program as a file name, never as an option.
TEST_F(FlowEngineTest, UserTextsStayOneArgument)
{
    vec[7] = flow_user_text(tmp + "a b");
    vec[8] = flow_user_text("-x y");
    touch(tmp + "a");
    touch(tmp + "b.err");
    check_scripts({
        {"alpha $7 $7.sim #", 0, "", "alpha|{tmp}a b|{tmp}a b.sim\n"},
        {"( nilout &1 ) ( strscat &1 -e ) ( strscat &1 $7 ) ( strscat &1 -f ) alpha $1 #", 0, "",
         "alpha|-e|{tmp}a b|-f\n"},
        {"( strcpy &1 $7 ) ( strcat &1 .err ) alpha $1 $2 #", 0, "", "alpha|{tmp}a b.err|two|words\n"},
        {"alpha $8 -o $8.jed #", 0, "", "alpha|./-x y|-o|./-x y.jed\n"},
        {"( exist_remove $7.err ) ( exist $7 )", -4167, "{tmp}a b", ""},
    });
    EXPECT_TRUE(exists(tmp + "a"));
    EXPECT_TRUE(exists(tmp + "b.err"));
}

TEST_F(FlowEngineTest, WritesThroughAmpersandStayInTheVector)
{
    std::string err;
    ASSERT_EQ(run("( strcpy &1 $3.rpt ) ( strscat &2 x )", err), 0);
    EXPECT_EQ(*vec[1], tmp + "d.rpt");
    EXPECT_EQ(*vec[2], "two wordsx ");
    ASSERT_EQ(run("( nilout &2 )", err), 0);
    EXPECT_EQ(*vec[2], "");

    // A result longer than an entry's longest path is refused, and the
    // entry keeps its text.
    const int half = FLOW_TEXT_MAX / 2 + 1;
    ASSERT_EQ(run("( strcpy &1 " + std::string(half, 'a') + " ) ( strcat &1 $1 )", err), -4157);
    EXPECT_EQ(err, "strcat");
    EXPECT_EQ(*vec[1], std::string(half, 'a'));
    ASSERT_EQ(run("( strcpy &1 " + std::string(half, 'b') + " ) ( strcat &1 " +
                      std::string(FLOW_TEXT_MAX - half, 'c') + " )",
                  err),
              0);
    EXPECT_EQ(vec[1]->size(), static_cast<size_t>(FLOW_TEXT_MAX));
    ASSERT_EQ(run("( strscat &1 x )", err), -4157);
}

TEST_F(FlowEngineTest, FileBuiltins)
{
    std::string err;
    touch(tmp + "d.r1");
    touch(tmp + "d.r3");
    ASSERT_EQ(run("( exist_remove $3.r1 $3.r2 $3.r3 )", err), 0);
    EXPECT_FALSE(exists(tmp + "d.r1"));
    EXPECT_FALSE(exists(tmp + "d.r3"));

    touch(tmp + "d.r1");
    EXPECT_EQ(run("( remove $3.r1 $3.r2 )", err), -4163);
    EXPECT_EQ(err, tmp + "d.r2");
    EXPECT_FALSE(exists(tmp + "d.r1"));

    // The first existing file that cannot be deleted stops the call.
    mkdir((tmp + "d.dir").c_str(), 0755);
    touch(tmp + "d.r3");
    EXPECT_EQ(run("( exist_remove $3.r2 $3.dir $3.r3 )", err), -4163);
    EXPECT_EQ(err, tmp + "d.dir");
    EXPECT_TRUE(exists(tmp + "d.r3"));

    testing::internal::CaptureStdout();
    EXPECT_EQ(run("( printf a $2 b )", err), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a two words b \n");
}

// An old output that is a named pipe, or a link to one, stays where the
// file built-ins remove regular files and links: the programs write it as
// it stands. A link to a regular file goes, the file it points to stays.
TEST_F(FlowEngineTest, FileBuiltinsLeaveANamedPipe)
{
    const struct {
        const char *builtin;
        const char *kind;
        bool kept;
    } cases[] = {
        {"exist_remove", "pipe", true},  {"remove", "pipe", true},
        {"exist_remove", "piped", true}, {"remove", "piped", true},
        {"exist_remove", "linked", false}, {"remove", "linked", false},
    };
    std::string err;
    ASSERT_EQ(mkfifo((tmp + "node").c_str(), 0600), 0);
    touch(tmp + "plain");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + c.kind);
        std::string name = tmp + "d." + c.kind;
        if (std::string(c.kind) == "pipe")
            ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink(std::string(c.kind) == "piped" ? "node" : "plain", name.c_str()), 0);
        EXPECT_EQ(run(std::string("( ") + c.builtin + " $3." + c.kind + " )", err), 0);
        struct stat st;
        EXPECT_EQ(lstat(name.c_str(), &st) == 0, c.kept);
        if (c.kept) {
            EXPECT_TRUE(std::string(c.kind) == "pipe" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        }
        EXPECT_TRUE(exists(tmp + "node") && exists(tmp + "plain"));
        unlink(name.c_str());
    }
}

TEST_F(FlowEngineTest, NoBuiltinTable)
{
    std::string err;
    EXPECT_EQ(run("( exist $3.jed ) CLEANUP alpha #", err, 0, nullptr), -4165);
    EXPECT_EQ(err, "exist");
    EXPECT_EQ(calls(), "alpha\n");
}

TEST_F(FlowEngineTest, StatementLimits)
{
    std::string err;
    std::string args34, args35;
    for (int i = 0; i < 34; ++i)
        args34 += " a";
    args35 = args34 + " a";
    EXPECT_EQ(run("alpha" + args34 + " #", err), 0);
    EXPECT_EQ(run("alpha" + args35 + " #", err), -4155);
    EXPECT_EQ(err, bin + "alpha");
    // A blank inside an entry opens slots too.
    vec[8] = std::string(34, ' ');
    EXPECT_EQ(run("( printf $8 )", err), 0);
    vec[8] = "a b c d e f g h i j k l m n o p q r s t u v w x y z 1 2 3 4 5 6 7 8 9 0";
    EXPECT_EQ(run("( printf $8 )", err), -4155);

    // Built-in arguments start at position 0: characters and terminators
    // fill the statement exactly; one more character does not fit. Every
    // argument slot can hold a whole path.
    const int bytes = FLOW_STATEMENT_BYTES;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("( printf " + std::string(bytes - 1, 'x') + " )", err), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run("( printf " + std::string(bytes, 'x') + " )", err), -4168);
    EXPECT_EQ(err, "printf");
    int half = bytes / 2 - 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("( printf " + std::string(half, 'x') + " " + std::string(half, 'y') + " )", err), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run("( printf " + std::string(half, 'x') + " " + std::string(half + 1, 'y') + " )", err),
              -4168);
    std::string paths;
    for (int i = 1; i < FLOW_MAX_SLOTS; ++i)
        paths += " " + std::string(FLOW_TEXT_MAX, 'p');
    EXPECT_EQ(run("alpha" + paths + " #", err), 0);
    calls();
}

TEST_F(FlowEngineTest, EntriesPastTheCallersVectorAreNull)
{
    vec.resize(4);
    std::string err;
    EXPECT_EQ(run("alpha $12 $16 # IF $12 THEN beta # ELSE gamma # ENDIF", err), 0);
    EXPECT_EQ(calls(), "alpha\ngamma\n");
    EXPECT_EQ(run("( strcpy &12 x )", err), -4153);
}

TEST_F(FlowEngineTest, ConfigurationMissing)
{
    std::string err;
    cfg = root + "nosuch.cfg";
    EXPECT_EQ(run("alpha # CLEANUP ( printf ok )", err), -801);
    EXPECT_EQ(err, cfg);
}

// A break that reaches the engine's process while a child runs is passed on
// to the child; the flow fails, its clean-up part runs, and the break is
// left for the caller to act on after the flow.
TEST_F(FlowEngineTest, BreakDuringAChildFailsTheFlowAndRunsTheCleanup)
{
    static int breaks = 0;
    const ScriptCase cases[] = {
        // The child ends by the break: its status fails the flow.
        {"alpha selfint # beta # CLEANUP gamma #", -4162, "{bin}alpha", "alpha|selfint\ngamma\n"},
        // The child ignores the break and ends well: the break fails it.
        {"alpha parentint # beta # CLEANUP gamma #", -4161, "{bin}alpha", "alpha|parentint\ngamma\n"},
        {"IF alpha parentint # THEN beta # ENDIF gamma # CLEANUP delta #", -4161, "gamma",
         "alpha|parentint\ndelta\n"},
        // A break in the clean-up part lets it run to its end.
        {"alpha # CLEANUP beta parentint # gamma #", -4161, "", "alpha\nbeta|parentint\ngamma\n"},
    };
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.script);
        breaks = 0;
        push_break_handler([] {
            ++breaks;
            return 0;
        });
        std::string err;
        EXPECT_EQ(run(c.script, err), c.status);
        EXPECT_EQ(err, expand(c.err, bin, tmp));
        EXPECT_EQ(calls(), expand(c.calls, bin, tmp));
        EXPECT_TRUE(break_pending());
        break_poll();
        EXPECT_EQ(breaks, 1);
        breakh_reset();
    }
}

// The traces of each debug level, on a script that calls a built-in, runs
// an IF and names programs.
TEST_F(FlowEngineTest, DebugTraces)
{
    const std::string script = "( printf hi $4 ) IF $4 THEN alpha $3.jed # ELSE beta # ENDIF gamma x #";
    struct Case {
        int level;
        const char *out;
        const char *calls;
    } cases[] = {
        {0, "hi 0 \n", "alpha|{tmp}d.jed\ngamma|x\n"},
        {1, "hi 0 \n: {bin}alpha {tmp}d.jed \n: {bin}gamma x \n", "alpha|{tmp}d.jed\ngamma|x\n"},
        {2, "hi 0 \n: {bin}alpha {tmp}d.jed \n: {bin}gamma x \n", ""},
        {3, "Calling printf(hi, 0, )\nhi 0 \n: {bin}alpha {tmp}d.jed \n: {bin}gamma x \n", ""},
        {4,
         "Calling printf(hi, 0, )\nIF   $4\n $4, stat 0\nTHEN\n: {bin}alpha {tmp}d.jed \nENDIF\n: {bin}gamma "
         "x \n",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        std::string err;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(script, err, c.level), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expand(c.out, bin, tmp));
        EXPECT_EQ(calls(), expand(c.calls, bin, tmp));
    }

    struct IfCase {
        const char *script;
        const char *out;
    } ifs[] = {
        {"IF ! $5 THEN alpha # ENDIF", "IF ! $5\n $5, stat 1\nTHEN\n: {bin}alpha \nENDIF\n"},
        {"IF $5 THEN alpha # ELSE beta # ENDIF", "IF   $5\n $5, stat 1\nTHEN\nELSE\n: {bin}beta \nENDIF\n"},
        {"IF $4 || $5 THEN alpha # ENDIF", "IF   $4\n $4, stat 0\nELSE\nTHEN\n: {bin}alpha \nENDIF\n"},
        {"IF $4 && ( strcmp a a ) THEN alpha # ENDIF",
         "IF   $4\n $4, stat 0\nIF   (\nCalling strcmp(a, a, )\nTHEN\n: {bin}alpha \nENDIF\n"},
    };
    for (const IfCase &c : ifs) {
        SCOPED_TRACE(c.script);
        std::string err;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(c.script, err, 4), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expand(c.out, bin, tmp));
    }
}

// Writes a little-endian 16-bit word.
static void put16(std::string &out, int v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

static void put_text(std::string &out, const std::string &t)
{
    put16(out, static_cast<int>(t.size()));
    out += t;
}

// Flow lookups against the test parts database, and against a database
// written here byte by byte (independent of our builder) whose part has a
// short flow list naming a flow that does not exist.
TEST_F(FlowEngineTest, FlowLookup)
{
    std::string db_cfg = root + "db.cfg";
    std::ofstream(db_cfg) << "MPFFILE \"" << FLOW_TESTDB_DIR << "/parts\"\nKELDPATH \"" << bin << "\"\n";
    int slot = cfg_open(db_cfg);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(mpf_init(slot), 1);

    struct Case {
        const char *part;
        int action;
        int status;
        const char *err;
    } cases[] = {
        {"NOPART", FLOW_COMPILE, -4150, "NOPART"},
        {"FTNOCONV", FLOW_CONVERT, -4151, "FTNOCONV"},
        {"FTNOCONV", FLOW_WAVEFORMS, -4151, "FTNOCONV"},
        {"FTPART", FLOW_PACKAGES, -4151, "FTPART"},
        {"FTPART", 9, -4151, "FTPART"},
        {"FTPART", FLOW_DISASSEMBLE, 0, "FT_DISASM"},
        {"ftpart", FLOW_TRANSLATE, 0, "FT_TRANSLATE"},
        {"FTMISSING", FLOW_COMPILE, -4154, "ftnothere.exe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        vec[0] = c.part;
        std::string err;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_flow(c.action, db_cfg, 2, vec, 16, flow_builtin_table, err), c.status);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, c.err);
    }
    EXPECT_EQ(calls(), "");

    std::string mpf, fxt;
    put16(mpf, 206);
    put16(mpf, 7);  // code
    put16(mpf, 41); // FXT id
    for (const char *t : {"SHORTLIST", "*", "*", "*", "*", "*", "*"})
        put_text(mpf, t);
    put_text(mpf, "^SHORTLIST$");
    put_text(mpf, "");
    put16(fxt, 206);
    put16(fxt, 41);
    put16(fxt, 0);
    put16(fxt, 1);
    put_text(fxt, "NOSUCHFLOW");
    std::ofstream(root + "hand.mpf", std::ios::binary) << mpf;
    std::ofstream(root + "hand.fxt", std::ios::binary) << fxt;
    cfg_close(slot);
    std::ofstream(db_cfg) << "MPFFILE \"" << root << "hand\"\n";
    slot = cfg_open(db_cfg);
    ASSERT_EQ(mpf_init(slot), 1);
    vec[0] = "shortlist";
    std::string err;
    EXPECT_EQ(run_flow(FLOW_COMPILE, db_cfg, 0, vec, 16, flow_builtin_table, err), -4152);
    EXPECT_EQ(err, "NOSUCHFLOW");
    EXPECT_EQ(run_flow(FLOW_TRANSLATE, db_cfg, 0, vec, 16, flow_builtin_table, err), -4151);
    EXPECT_EQ(err, "shortlist");
    cfg_close(slot);
}
