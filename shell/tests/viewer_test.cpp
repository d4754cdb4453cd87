// Tests of the viewer: how files are read and lines shown, the limit of
// 1999 lines, the keys, error-log navigation to the error help (the built
// errors.hlp), help topics, the F1 help, printing; and the help-file
// reader on a file written here without the builder.
#include "shelltest.h"

#include <sys/stat.h>

#include "platform/dos_keys.h"
#include "shell/dialogs.h"
#include "shell/helpfile.h"
#include "shell/viewer.h"

namespace {

using ViewerTest = ShellTest;

TEST_F(ViewerTest, ReadingRules)
{
    ScratchDir dir;
    Viewer v;
    ASSERT_EQ(viewer_load_file(v, dir.write("a.txt", "a\tb\r\nab\tc\n\rx\fy\rlast\x1aignored")), 0);
    ASSERT_EQ(v.lines.size(), 4u);
    EXPECT_EQ(v.lines[0], "a   b"); // a tab to the next multiple of 4
    EXPECT_EQ(v.lines[1], "ab  c"); // LF CR is one line end
    EXPECT_EQ(viewer_shown(v, 2), "x^Ly");
    EXPECT_EQ(v.lines[3], "last"); // Ctrl-Z ends the file
    Viewer e;
    ASSERT_EQ(viewer_load_file(e, dir.write("empty.txt", "")), 0);
    EXPECT_EQ(e.lines, (std::vector<std::string>{"     <EMPTY FILE>     "}));
    Viewer l;
    ASSERT_EQ(viewer_load_file(l, dir.write("long.txt", std::string(300, 'z') + "\n")), 0);
    EXPECT_EQ(l.lines[0].size(), 255u);
    Viewer c;
    viewer_add(c, std::string("\xff!", 2));
    EXPECT_EQ(viewer_shown(c, 0), "^?!");
    EXPECT_EQ(viewer_load_file(c, dir.file("missing")), VIEW_NO_FILE);
    // No file to view either, and none may hold the shell: a named pipe no
    // one writes, a device that never ends, a directory.
    ASSERT_EQ(mkfifo(dir.file("pipe.kvl").c_str(), 0644), 0);
    for (const std::string &path : {dir.file("pipe.kvl"), std::string("/dev/zero"), dir.path})
        EXPECT_EQ(viewer_load_file(c, path), VIEW_NO_FILE) << path;
}

TEST_F(ViewerTest, TooManyLinesShowsTheFirst1999AndSaysSo)
{
    ScratchDir dir;
    std::string text;
    for (int i = 1; i <= 2500; ++i)
        text += "line " + std::to_string(i) + "\n";
    Viewer v;
    EXPECT_EQ(viewer_load_file(v, dir.write("big.txt", text)), VIEW_TOO_MANY);
    EXPECT_EQ(v.lines.size(), 1999u);
    EXPECT_EQ(v.lines.back(), "line 1999");
    watch();
    keys({dos_key::enter, dos_key::end, dos_key::esc});
    EXPECT_EQ(view_file(dir.file("big.txt"), "", false), VIEW_TOO_MANY);
    EXPECT_TRUE(saw("ERROR E6701"));
    EXPECT_TRUE(saw("line 1999"));
    EXPECT_FALSE(saw("line 2000"));
}

TEST_F(ViewerTest, MovingKeys)
{
    Viewer v;
    for (int i = 0; i < 50; ++i)
        viewer_add(v, "row " + std::to_string(i) + std::string(100, '.'));
    int page = v.rows - 2;
    EXPECT_TRUE(viewer_move(v, dos_key::pgdn));
    EXPECT_EQ(v.cursor, page);
    EXPECT_TRUE(viewer_move(v, dos_key::end));
    EXPECT_EQ(v.cursor, 49);
    EXPECT_TRUE(viewer_move(v, dos_key::down));
    EXPECT_EQ(v.cursor, 49);
    EXPECT_TRUE(viewer_move(v, dos_key::ctrl_right));
    EXPECT_EQ(v.hoff, v.widest - (v.cols - 2));
    EXPECT_TRUE(viewer_move(v, dos_key::right));
    EXPECT_EQ(v.hoff, v.widest - (v.cols - 2)); // not past the widest line
    EXPECT_TRUE(viewer_move(v, dos_key::home));
    EXPECT_EQ(v.cursor, 0);
    EXPECT_EQ(v.hoff, 0);
    EXPECT_FALSE(viewer_move(v, 'q'));
}

TEST_F(ViewerTest, ErrorLogNavigationOpensTheMessagesTopic)
{
    ScratchDir dir;
    std::string log = dir.write("d.err", "INFO BRISEL:  Compiling d.kvl.\n"
                                         "ERROR E4154-FLORAN:  Program not found on KELDPATH: x.exe\n"
                                         "WARNING 4381-KVLSEM:  Equation q is not used and was removed\n");
    watch();
    // F10 on the INFO line; then on the ERROR line; then on the WARNING line.
    keys({dos_key::f10, dos_key::enter, dos_key::down, dos_key::f10, dos_key::esc, dos_key::down,
          dos_key::f10, dos_key::esc, dos_key::esc});
    EXPECT_EQ(view_file(log, "", true), 0);
    EXPECT_TRUE(saw("Line does not contain an error or warning"));
    EXPECT_TRUE(saw("F10 More Information"));
    EXPECT_TRUE(saw("ERROR E4154 ")); // the topic's window title
    EXPECT_TRUE(saw("Program not found on KELDPATH: ..."));
    EXPECT_TRUE(saw("KELDPATH in the configuration does not name"));
    EXPECT_TRUE(saw("WARNING 4381"));
}

TEST_F(ViewerTest, HelpTopicsAndF1)
{
    watch();
    keys({dos_key::esc});
    EXPECT_EQ(show_topic(shell().f1_help, "ERRCOMPOPTS"), 0);
    EXPECT_TRUE(saw("do not go together"));
    keys({dos_key::enter});
    EXPECT_EQ(show_topic(shell().f1_help, "NO SUCH TOPIC"), VIEW_NO_TOPIC);
    EXPECT_TRUE(saw("ERROR E6704"));
    // F1 in a form: its topic, then the index on that entry.
    watch();
    keys({dos_key::esc, dos_key::esc});
    f1_help(HelpKind::form, "Compile Options", -1);
    EXPECT_TRUE(saw("Without expanding, neither minimizing"));
    EXPECT_TRUE(saw("Dialogs:"));
    // F1 in a message box: the topic of message boxes.
    watch();
    keys({dos_key::esc, dos_key::esc});
    f1_help(HelpKind::message_box, "", -1);
    EXPECT_TRUE(saw("A message box tells what happened"));
}

TEST_F(ViewerTest, HelpMenuItem)
{
    watch();
    // The cursor starts on the second entry; Enter shows it, Esc, Esc.
    keys({dos_key::enter, dos_key::esc, dos_key::esc});
    help_menu_item(share_file("shell.hlp"), "shell.hlp");
    EXPECT_TRUE(saw("The top rows show the title"));
    watch();
    keys({dos_key::enter});
    help_menu_item("", "nothere.hlp");
    EXPECT_TRUE(saw("Help file nothere.hlp cannot be opened"));
}

TEST_F(ViewerTest, PrintingGoesToThePrinterSetting)
{
    ScratchDir dir;
    shell().settings.printer = dir.file("printout.txt");
    Viewer v;
    viewer_add(v, "one");
    viewer_add(v, "two");
    keys({dos_key::enter}); // the question, default yes
    EXPECT_EQ(print_viewer(v, shell().settings.printer, true), 0);
    EXPECT_EQ(slurp(dir.file("printout.txt")), "one\ntwo\n\f");
    // A failed print names the step that failed and the reason.
    struct Case {
        std::string printer;
        int number;
        std::string reason;
    } cases[] = {
        {dir.file("no/such/dir/p.txt"), -6720, dir.file("no/such/dir/p.txt") + ": No such file or directory"},
        {"/dev/full", -6722, "/dev/full: No space left on device"},
        {"|false", -6724, "false: the print command ended with status 1"},
    };
    for (const Case &c : cases) {
        shell().settings.printer = c.printer;
        watch();
        keys({dos_key::enter});
        EXPECT_EQ(print_viewer(v, c.printer, false), c.number) << c.printer;
        EXPECT_TRUE(saw("Device Error: " + c.reason)) << c.printer << "\n" << screens().back();
        EXPECT_TRUE(saw("Check the PRINTER setting")) << c.printer;
    }
}

// The help format read back from bytes written here: base line, index,
// END, topics, every byte masked.
TEST_F(ViewerTest, HelpFileReaderOnAHandMadeFile)
{
    ScratchDir dir;
    std::string topics = "*FIRST one\n*INDEX one\nHeading:\n  FIRST\n*second topic\nline b\n";
    std::string header = "0 1 *FIRST\n11 3 *INDEX\n39 2 *Second\nEND\n";
    std::string base = std::to_string(header.size() + 3) + "\n"; // the base line is 3 bytes
    std::string plain = base + header + topics;
    std::string masked;
    for (char c : plain)
        masked += static_cast<char>(static_cast<unsigned char>(c) ^ 0x5C);
    std::string path = dir.write("h.hlp", masked);
    std::vector<std::string> got;
    EXPECT_EQ(help_topic(path, "*second", got), 2);
    EXPECT_EQ(got, (std::vector<std::string>{"*second topic", "line b"}));
    EXPECT_EQ(help_menu_index(path, got), 3);
    EXPECT_EQ(got[2], "  FIRST");
    EXPECT_EQ(help_topic(path, "*THIRD", got), HELP_NO_TOPIC);
    EXPECT_EQ(help_topic(dir.file("none.hlp"), "*X", got), HELP_NO_FILE);
    EXPECT_EQ(help_topic(dir.write("bad.hlp", "garbage"), "*X", got), HELP_BAD_FILE);
}

} // namespace
