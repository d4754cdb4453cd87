// Tests of the shell's dialogs on the headless screen: the form
// descriptions and their placement, the status line, message boxes,
// questions with and without hot keys, status windows, the text cache.
#include "shelltest.h"

#include "platform/dos_keys.h"
#include "shell/dialogs.h"
#include "shell/shellmsg.h"

namespace {

using Dialogs = ShellTest;

TEST_F(Dialogs, StatusLineSaysWhatSpaceDoes)
{
    EXPECT_EQ(form_status_text(false, false), " ESC Cancels   F10 Accepts ");
    EXPECT_EQ(form_status_text(true, false), " ESC Cancels   F10 Accepts  SPACE Toggles ");
    EXPECT_EQ(form_status_text(false, true), " ESC Cancels   F10 Accepts  SPACE Lists ");
    EXPECT_EQ(form_status_text(true, true), " ESC Cancels   F10 Accepts  SPACE Toggles /Lists ");
}

TEST_F(Dialogs, FieldsArePlacedByTheDescription)
{
    std::string file, mode;
    int flag = 1;
    int16_t n = 5;
    auto form = build_form(SH_T_COMPILE, SH_H_COMPILE, 12, 56,
                           {fe_text(0, 0, SH_L_FILE, 0, &file, 128),
                            fe_picture(2, 0, SH_L_MODE, 0, &mode, 'A', 30, nullptr, [](Form &, int) {}),
                            fe_toggle(3, 0, SH_L_ASYNC, 0, &flag, SH_V_YES, SH_V_NO),
                            fe_number(5, 0, SH_L_THRESHOLD, 0, &n, 5), fe_accept_cancel(4),
                            fe_button(7, -1, SH_B_SAVE_OPTIONS, nullptr)});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->rows, 16);
    EXPECT_EQ(form->cols, 56);
    EXPECT_EQ(form->first_row, 3);
    EXPECT_EQ(form->title, "Compile and Simulate");
    EXPECT_EQ(form->help, "Compile and Simulate");
    const auto &f = form->fields;
    ASSERT_EQ(f.size(), 7u);
    // Label at column + 2, edit area 2 after the label to 4 short of the edge.
    EXPECT_EQ(f[0].col, 2);
    EXPECT_EQ(f[0].edit_col, 2 + 5 + 2);
    EXPECT_EQ(f[0].edit_col + f[0].edit_width, 56 - 4);
    // A pick field as wide as its picture with the mark 25; a toggle as
    // wide as its longer text with 29.
    EXPECT_EQ(f[1].edit_width, 30);
    EXPECT_EQ(f[1].mark, 25);
    EXPECT_EQ(f[2].edit_width, 3);
    EXPECT_EQ(f[2].mark, 29);
    EXPECT_EQ(f[3].edit_width, 5);
    // Accept ends 12 columns left of the middle, Cancel starts 1 right of it.
    EXPECT_EQ(f[4].kind, FieldKind::accept);
    EXPECT_EQ(f[4].col + static_cast<int>(f[4].label.size()), 28 - 12);
    EXPECT_EQ(f[5].col, 29);
    EXPECT_EQ(f[6].label, "  Save Options  ");
    EXPECT_EQ(f[6].col, (56 - 16) / 2);
    EXPECT_EQ(form->status, form_status_text(true, true));
    // Without a title, rows count from 1.
    auto plain = build_form(MsgDef{}, SH_H_MENU_EDITOR, 3, 40, {fe_fixed(0, 0, "x")});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->first_row, 1);
    EXPECT_EQ(plain->title, "");
}

TEST_F(Dialogs, AFormLackingAButtonOrToggleTextIsNotBuilt)
{
    // The caller shows -6481 for a form that was not built.
    int flag = 0;
    EXPECT_FALSE(build_form(SH_T_COMPILE, SH_H_COMPILE, 3, 40, {fe_button(0, -1, MsgDef{6999, ""}, nullptr)}));
    EXPECT_FALSE(build_form(SH_T_COMPILE, SH_H_COMPILE, 3, 40, {fe_toggle(0, 0, SH_L_ASYNC, 0, &flag, SH_V_YES, MsgDef{6999, ""})}));
    EXPECT_FALSE(build_form(SH_T_COMPILE, SH_H_COMPILE, 3, 40, {fe_fixed(0, 0, MsgDef{6999, ""})}));
    auto form = build_form(SH_T_COMPILE, SH_H_COMPILE, 3, 40,
                           {fe_toggle(0, 0, SH_L_ASYNC, 0, &flag, SH_V_YES, SH_V_NO), fe_fixed(1, 0, SH_F_FITTER)});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->fields[0].on_text, "Yes");
    EXPECT_EQ(form->fields[0].off_text, "No");
    EXPECT_EQ(form->fields[1].label, "Fitter Options:");
}

TEST_F(Dialogs, MessageBoxRuleAndWrappedLines)
{
    watch();
    keys({dos_key::enter});
    EXPECT_EQ(message_box("first line@@-@@second line"), 0);
    ASSERT_EQ(screens().size(), 1u);
    const std::string &s = screens()[0];
    size_t a = s.find("first line"), b = s.find("second line"), rule = s.find("├");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(rule, std::string::npos);
    EXPECT_LT(a, rule);
    EXPECT_LT(rule, b);
    // A text wider than the screen is wrapped inside a box that fits.
    std::string wide;
    for (int i = 0; i < 30; ++i)
        wide += "word" + std::to_string(i) + " ";
    watch();
    keys({dos_key::esc});
    EXPECT_EQ(message_box(wide), 0);
    EXPECT_TRUE(saw("word0"));
    EXPECT_TRUE(saw("word29"));
}

TEST_F(Dialogs, QuestionKeysWithAndWithoutHotKeys)
{
    set_question_hotkeys(false);
    keys({'N', dos_key::enter});
    EXPECT_EQ(ask_yes_no("Quit?", true), 0); // N only moved the highlight
    keys({dos_key::right, dos_key::left, dos_key::enter});
    EXPECT_EQ(ask_yes_no("Quit?", false), 1);
    keys({dos_key::esc});
    EXPECT_EQ(ask_yes_no("Quit?", true), 27);
    set_question_hotkeys(true);
    keys({'y'});
    EXPECT_EQ(ask_yes_no("Quit?", false), 1);
    keys({'n'});
    EXPECT_EQ(ask_yes_no("Quit?", true), 0);
    set_question_hotkeys(false);
    EXPECT_EQ(ask_yes_no("", true), -16);
}

TEST_F(Dialogs, StatusWindowsStack)
{
    status_push("one");
    status_push("two");
    EXPECT_TRUE(shows("two"));
    status_pop();
    EXPECT_TRUE(shows("one"));
    EXPECT_FALSE(shows("two"));
    status_pop();
    EXPECT_FALSE(shows("one"));
    for (int i = 0; i < 12; ++i)
        status_push("deep " + std::to_string(i));
    EXPECT_FALSE(shows("deep 11")); // beyond ten, only counted
    for (int i = 0; i < 12; ++i)
        status_pop();
    EXPECT_FALSE(shows("deep"));
}

TEST_F(Dialogs, TextsAndSplits)
{
    EXPECT_STREQ(sh_text(SH_M_QUIT), "Quit");
    EXPECT_EQ(sh_text(6999), nullptr);
    keys({dos_key::enter});
    EXPECT_FALSE(sh_text_copy(MsgDef{6999, ""}).has_value()); // after the -6705 box
    EXPECT_EQ(split_at("a@@b@@@@c", 10), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(split_at("a@@b@@c", 2), (std::vector<std::string>{"a", "b"}));
    // More texts than the cache holds: each is still right.
    for (int round = 0; round < 2; ++round)
        for (int n = 6620; n <= 6635; ++n)
            EXPECT_NE(sh_text(n), nullptr);
    EXPECT_STREQ(sh_text(SH_M_EDIT), "Edit");
}

} // namespace
