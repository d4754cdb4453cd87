// Tests of the shell's settings: reading every key's rule, the save
// procedure (the rewritten file, a failed save that keeps the file), the
// keys of each dialog, and the dialogs on the headless screen.
#include "shelltest.h"

#include <sys/stat.h>

#include "platform/dos_keys.h"
#include "shell/runs.h"
#include "shell/settings.h"
#include "support/config.h"

namespace {

struct Settings : ShellTest {
    ScratchDir dir{"settings"};
    std::string cfg;

    ShellSettings load(const std::string &text)
    {
        cfg = dir.write("v.cfg", text);
        int s = cfg_open(cfg);
        EXPECT_GE(s, 0);
        ShellSettings out;
        settings_load(s, out);
        cfg_close(s);
        return out;
    }
};

TEST_F(Settings, EveryKeyAsItIsRead)
{
    ShellSettings s = load("EDITOR edit /n\n"
                           "CMDSHELL /bin/bash --norc\n"
                           "WAVE_PGLEN 1000\n"
                           "SIM_THRESHOLD -5\n"
                           "WAVE_PRINT extended\n"
                           "WAVE_VIEW statetable\n"
                           "COMP_FITMODE SOMETHING\n"
                           "COMP_MINIMIZE off\n"
                           "COMP_AUTOINV On\n"
                           "HOTKEYS yes\n"
                           "SWAPPATH /a /b\n"
                           "PROGB \"List it\" \"cat $F.kvl\" /tmp\n");
    // The values of a text setting joined by one blank, no blank after.
    EXPECT_EQ(s.editor, "edit /n");
    EXPECT_EQ(editor_command_line(s.editor, "my design.kvl"), "edit /n 'my design.kvl'");
    EXPECT_EQ(s.cmdshell, "/bin/bash --norc");
    EXPECT_EQ(s.wave_pglen, 66);
    EXPECT_EQ(s.sim_threshold, 32);
    EXPECT_TRUE(s.wave_extended);
    EXPECT_FALSE(s.wave_graphical);
    EXPECT_EQ(s.comp_fitmode, 0);
    EXPECT_FALSE(s.comp_minimize);
    EXPECT_TRUE(s.comp_autoinv);
    EXPECT_TRUE(s.comp_errfile); // not given: yes
    EXPECT_TRUE(s.hotkeys);
    EXPECT_EQ(s.swappath, "/a;/b");
    EXPECT_EQ(s.prog[1].label, "List it");
    EXPECT_EQ(s.prog[1].command, "cat $F.kvl");
    EXPECT_EQ(s.prog[1].dir, "/tmp");
    EXPECT_EQ(s.prog[0].label, "");
    EXPECT_EQ(load("WAVE_PGLEN 0\nWAVE_PRINT PLAIN\nCOMP_FITMODE ignore_assign\n").wave_pglen, 0);
    EXPECT_FALSE(load("WAVE_PRINT PLAIN\n").wave_extended);
    EXPECT_EQ(load("COMP_FITMODE reassign\n").comp_fitmode, FIT_REASSIGN);
    EXPECT_EQ(load("COMP_FITMODE IGNORE_ASSIGN\n").comp_fitmode, FIT_IGNORE_ASSIGN);
    EXPECT_TRUE(load("").wave_graphical);
    EXPECT_TRUE(load("WAVE_VIEW graphical\n").wave_graphical);
}

TEST_F(Settings, SaveRewritesTheFileAndReadsBack)
{
    load("# a comment\nPLD_MSG x.msg\nSIM_THRESHOLD 10\n");
    ShellSettings s;
    settings_defaults(s);
    s.sim_threshold = 200;
    s.sim_async = true;
    ASSERT_EQ(settings_save(cfg, sim_option_keys(s)), 0);
    std::string text = slurp(cfg);
    EXPECT_NE(text.find("# a comment"), std::string::npos);
    EXPECT_NE(text.find("PLD_MSG"), std::string::npos);
    EXPECT_NE(text.find("SIM_THRESHOLD 200"), std::string::npos) << text;
    ShellSettings back = load(text);
    EXPECT_EQ(back.sim_threshold, 200);
    EXPECT_TRUE(back.sim_async);
}

TEST_F(Settings, EditorStaysTheSameOverSavesAndLoads)
{
    ShellSettings s = load("EDITOR vi -n\n");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(settings_save(cfg, option_keys(s)), 0);
        s = load(slurp(cfg));
    }
    EXPECT_EQ(s.editor, "vi -n");
}

TEST_F(Settings, MenuWithABlankLabelSavesThreeEmptyValues)
{
    ShellSettings s = load("PROGC \"Old\" \"old command\" \"\"\n");
    s.prog[2].label = "  ";
    s.prog[0] = {"Show", "cat $F", "/w"};
    ASSERT_EQ(settings_save(cfg, menu_keys(s)), 0);
    ShellSettings back = load(slurp(cfg));
    EXPECT_EQ(back.prog[2].label, "");
    EXPECT_EQ(back.prog[2].command, "");
    EXPECT_EQ(back.prog[0].command, "cat $F");
    int sl = cfg_open(cfg);
    EXPECT_EQ(cfg_get(sl, "PROGC"), (std::vector<std::string>{"", "", ""}));
    cfg_close(sl);
}

// (A failed write of the file is shown end to end: the full-disk hook of
// the output layer is read once per process.)
TEST_F(Settings, SaveWithoutAFileKeepsTheDialogOpen)
{
    ShellSettings s;
    settings_defaults(s);
    watch();
    keys({dos_key::enter});
    EXPECT_EQ(settings_save(dir.file("missing/v.cfg"), sim_option_keys(s)), -6545);
    EXPECT_TRUE(saw("ERROR E6545"));
}

TEST_F(Settings, CompileOptionsRefuseMinimizingWithoutExpanding)
{
    ShellState &sh = shell();
    ShellSettings &s = sh.settings;
    settings_defaults(s);
    watch();
    // Expand off, minimize still on: F10 shows the ERRCOMPOPTS topic and
    // the dialog stays; minimize and DeMorgan off too, then it is accepted.
    keys({' ', dos_key::f10, dos_key::esc, dos_key::down, ' ', dos_key::down, ' ', dos_key::f10});
    compile_options_dialog(sh);
    EXPECT_TRUE(saw("do not go together"));
    EXPECT_FALSE(s.comp_expandeqn);
    EXPECT_FALSE(s.comp_minimize);
    EXPECT_FALSE(s.comp_autoinv);
}

TEST_F(Settings, FitModeListAndOptionsDialog)
{
    ShellState &sh = shell();
    ShellSettings &s = sh.settings;
    settings_defaults(s);
    // Down to the fit mode past five toggles, Space lists, End chooses the last.
    keys({dos_key::down, dos_key::down, dos_key::down, dos_key::down, dos_key::down, ' ', dos_key::end,
          dos_key::enter, dos_key::f10});
    compile_options_dialog(sh);
    EXPECT_EQ(s.comp_fitmode, FIT_IGNORE_ASSIGN);
    // The options dialog starting on the editor field; not saved.
    keys({dos_key::f6});
    type("nano");
    keys({dos_key::f10});
    EXPECT_FALSE(options_dialog(sh, OptionsField::editor));
    EXPECT_EQ(s.editor, "nano");
}

} // namespace
