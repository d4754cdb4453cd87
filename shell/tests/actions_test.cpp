// Tests of the action dialogs on the headless screen with a parts database
// of the tests, whose flow prints the vector it is handed: the fields'
// checks and lists (file, mode, part, package, display and output fields),
// the accept checks, and the vectors the accepted dialogs run.
#include "shelltest.h"

#include <fcntl.h>
#include <unistd.h>

#include "flow/flow.h"
#include "platform/dos_keys.h"
#include "shell/actions.h"
#include "support/config.h"
#include "support/partsdb.h"

namespace {

struct Actions : ShellTest {
    ScratchDir dir{"actions"};
    void SetUp() override
    {
        ShellTest::SetUp();
        cfg_close(slot);
        std::string cfg = std::string(SHELL_TESTDB_DIR) + "/varnex.cfg";
        slot = cfg_open(cfg);
        ASSERT_GE(slot, 0);
        ASSERT_EQ(mpf_init(slot), 1);
        ShellState &sh = shell();
        sh.cfg_path = cfg;
        sh.xvert_parts = mpf_fxt_info("PARTS_XVERT")->texts;
        sh.disasm_parts = mpf_fxt_info("PARTS_DISASM")->texts;
        enter(dir.path);
    }
    // Runs `dialog` with the standard output in a file; gives what it printed.
    template <typename F> std::string printed(F dialog)
    {
        std::string path = dir.file("stdout.txt");
        {
            Redirect r(path);
            dialog();
        }
        return slurp(path);
    }
    // The standard output in a file while it lives (also when a dialog
    // runs out of keys).
    struct Redirect {
        int saved;
        explicit Redirect(const std::string &path)
        {
            fflush(stdout);
            saved = dup(1);
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            close(fd);
        }
        ~Redirect()
        {
            fflush(stdout);
            dup2(saved, 1);
            close(saved);
        }
    };
};

TEST_F(Actions, ConvertPartPackageDisplayAndVector)
{
    dir.write("a.jed", "x");
    watch();
    type("a");
    // Input; the part list (cursor on the heading, Down to the part); the
    // package list (Down to PLCC); the output; accept; the pause.
    keys({dos_key::enter, ' ', dos_key::enter, dos_key::down, dos_key::enter, dos_key::enter, ' ',
          dos_key::down, dos_key::enter, dos_key::enter, dos_key::f10, dos_key::enter});
    std::string out = printed([] { convert_dialog(shell(), FLOW_CONVERT); });
    EXPECT_TRUE(saw("Target:  DP16L8"));
    EXPECT_TRUE(saw("Target:  NP16L8"));
    EXPECT_TRUE(saw("Output:  p16l8.jed"));
    EXPECT_NE(
        out.find("vector 0=P16L8 1= 2=p16l8 3=a.jed 4=p16l8.jed 5=PLCC-ARG 6=0 7=0 8= 9=1 10=1 11=0 12=0 "
                 "13= 14= 15= \n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Conversion Successfully Completed."), std::string::npos) << out;
    EXPECT_EQ(shell().current_file, "p16l8");
}

TEST_F(Actions, ConvertRefusesAnOutputThatIsTheInput)
{
    dir.write("a.jed", "x");
    watch();
    type("a");
    keys({dos_key::enter});
    type("p16l8");
    keys({dos_key::enter, dos_key::enter, dos_key::f6});
    type("A");
    keys({dos_key::f10, dos_key::enter, dos_key::esc});
    std::string out = printed([] { convert_dialog(shell(), FLOW_CONVERT); });
    EXPECT_TRUE(saw("ERROR E6575"));
    EXPECT_EQ(out.find("vector"), std::string::npos) << out;
}

TEST_F(Actions, DisassembleAsksBeforeReplacingItsOutput)
{
    dir.write("a.jed", "x");
    dir.write("p16l8.kvl", "old");
    watch();
    type("a");
    // Part typed as listed; the package becomes the first; F10 asks; No.
    keys({dos_key::enter});
    type("p16l8");
    keys({dos_key::enter, dos_key::f10, dos_key::right, dos_key::enter, dos_key::esc});
    std::string out = printed([] { convert_dialog(shell(), FLOW_DISASSEMBLE); });
    EXPECT_TRUE(saw("p16l8.kvl exists.  Overwrite it?"));
    EXPECT_TRUE(saw("Target:  DP16L8"));
    EXPECT_EQ(out.find("vector"), std::string::npos);
    EXPECT_EQ(slurp(dir.file("p16l8.kvl")), "old");
}

// A parts database whose list for the action is empty: Space, leaving the
// part field and F10 each say that no part offers the action.
TEST_F(Actions, AnEmptyPartListSaysSo)
{
    dir.write("a.jed", "x");
    shell().disasm_parts.clear();
    watch();
    type("a");
    keys({dos_key::enter, ' ', dos_key::enter, dos_key::enter, dos_key::enter, dos_key::f10, dos_key::enter,
          dos_key::esc});
    std::string out = printed([] { convert_dialog(shell(), FLOW_DISASSEMBLE); });
    int boxes = 0;
    for (size_t i = 1; i < screens().size(); ++i)
        boxes += screens()[i].find("No part of the parts database offers disassembly") != std::string::npos &&
                 screens()[i - 1].find("offers disassembly") == std::string::npos;
    EXPECT_EQ(boxes, 3);
    EXPECT_TRUE(saw("ERROR E6597"));
    EXPECT_EQ(out.find("vector"), std::string::npos) << out;
}

TEST_F(Actions, TranslateChecksTheInputsExtension)
{
    dir.write("y.txt", "");
    dir.write("x.SMF", "");
    watch();
    keys({dos_key::f6});
    type("y.txt");
    keys({dos_key::enter, dos_key::enter, dos_key::f6});
    type("x.SMF");
    keys({dos_key::enter, dos_key::f10, dos_key::enter});
    std::string out = printed([] { translate_dialog(shell()); });
    EXPECT_TRUE(saw("ERROR E6596"));
    EXPECT_TRUE(saw("Output:  x.kvl"));
    EXPECT_NE(out.find("vector 0=PLDFLOW 1= 2=x 3=x.SMF 4=x.kvl 5=.smf 6= "), std::string::npos) << out;
    EXPECT_EQ(shell().current_file, "x");
}

TEST_F(Actions, CompileModeListAndVector)
{
    dir.write("d.kvl", "TITLE t\nCHIP d P16L8\n");
    watch();
    type("d");
    // The mode list opens on Space; End chooses Simulate Only.
    keys({dos_key::enter, ' ', dos_key::end, dos_key::enter, dos_key::f10, dos_key::enter});
    std::string out = printed([] { compile_dialog(shell()); });
    EXPECT_TRUE(saw("Mode:  Simulate Only"));
    EXPECT_NE(out.find("Simulating..."), std::string::npos) << out;
    EXPECT_NE(
        out.find("vector 0=P16L8 1= 2= 3=d 4=d.kvl 5=0 6=0 7=2 8=32 9=1 10=0 11=0 12=0 13=0 14= 15= \n"),
        std::string::npos)
        << out;
    EXPECT_EQ(shell().current_file, "d");
    // A pattern that matches nothing keeps the focus with the message.
    watch();
    keys({dos_key::f6});
    type("zz*");
    keys({dos_key::enter, dos_key::enter, dos_key::esc});
    printed([] { compile_dialog(shell()); });
    EXPECT_TRUE(saw("No file matches zz*.kvl"));
}

// An NRM or SMF design is not handed to the compile flow: its box tells
// the file's kind and to translate it first.
TEST_F(Actions, CompileRefusesAnNrmOrSmfDesign)
{
    for (const char *file : {"n.nrm", "s.SMF"}) {
        SCOPED_TRACE(file);
        dir.write(file, "PART: P16L8\nEND$\n");
        watch();
        keys({dos_key::f6});
        type(file);
        keys({dos_key::enter, dos_key::f10, dos_key::enter});
        std::string out = printed([] { compile_dialog(shell()); });
        EXPECT_TRUE(saw(file[0] == 'n' ? "ERROR E4170" : "ERROR E4171"));
        EXPECT_EQ(out.find("vector "), std::string::npos) << out;
    }
}

TEST_F(Actions, MenuEditorPagesAndSaves)
{
    dir.write("v.cfg", "PLD_MSG x\n");
    shell().cfg_path = dir.file("v.cfg");
    ShellSettings &s = shell().settings;
    // PgDn three fields a time: three times from A's label is D's label.
    keys({dos_key::pgdn, dos_key::pgdn, dos_key::pgdn});
    type("Run");
    keys({dos_key::down});
    type("make");
    keys({dos_key::f10, dos_key::enter});
    EXPECT_TRUE(menu_editor(shell()));
    EXPECT_EQ(s.prog[3].label, "Run");
    EXPECT_EQ(s.prog[3].command, "make");
    EXPECT_NE(slurp(dir.file("v.cfg")).find("PROGD Run make \"\""), std::string::npos)
        << slurp(dir.file("v.cfg"));
}

} // namespace
