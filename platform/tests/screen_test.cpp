// Tests of the screen kit on its headless backend: windows and their
// composition, the code-page 437 characters, keys through the filter and
// the source, forms (pictures, checks, toggles, buttons, scrolling) and
// the menu bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>
#include <vector>

#include "platform/dos_keys.h"
#include "platform/screen.h"
#include "platform/screen_form.h"
#include "platform/screen_menu.h"

namespace {

// A headless kit for one test.
struct Headless {
    // Starts the kit on its headless backend and reports the reason on failure, but as an EXPECT
    // the test goes on. Each test builds its own Headless, so no state passes from one test to the
    // next.
    Headless()
    {
        std::string why;
        EXPECT_EQ(scr_start(ScreenBackend::headless, why), 0) << why;
    }
    // Ends the kit when the test's scope closes, so the next Headless starts from a fresh screen
    // and an empty key queue.
    ~Headless() { scr_end(); }
    void keys(std::initializer_list<int> k) { scr_push_keys(std::vector<int>(k)); }
    // Pushes the string one key per byte. Going through unsigned char keeps bytes above 127 as
    // positive key codes rather than negative ints.
    void type(const std::string &s)
    {
        for (unsigned char c : s) {
            int k = c;
            scr_push_keys(std::span<const int>(&k, 1));
        }
    }
};

TEST(ScreenWindows, ComposeRaiseAndCloseRestoreWhatIsUnder)
{
    Headless h;
    // The desktop text lands at screen row 5, columns 10 to 21. The last check shows it again once
    // both windows have closed.
    win_put(0, 5, 10, "desktop text", 0x07);
    int a = win_open(4, 8, 5, 20, 0x1F);
    ASSERT_GT(a, 0);
    win_border(a, 0x1F);
    win_put(a, 1, 1, "first", 0x1F);
    // Window b overlaps a: a spans rows 4 to 8 and columns 8 to 27, b starts at row 6, column 12.
    // Its "second" at (1,1) lands on screen cell (7,13).
    int b = win_open(6, 12, 5, 20, 0x2F);
    win_put(b, 1, 1, "second", 0x2F);
    EXPECT_EQ(scr_cell(7, 13).ch, 's');
    EXPECT_EQ(scr_cell(7, 13).attr, 0x2F);
    // Once a is raised, cell (7,13) lies in a's blank interior, so it shows a blank with a's
    // attribute rather than b's 's'.
    win_raise(a);
    EXPECT_EQ(scr_cell(5, 9).ch, 'f');
    EXPECT_EQ(scr_cell(7, 13), (ScreenCell{' ', 0x1F})); // the first window now covers the second
    // The border fills a's 20 columns on row 4: a corner, 18 horizontal lines and a corner, after
    // the 8 blank columns to its left.
    EXPECT_EQ(
        scr_row_text(4), std::string(8, ' ') + "┌" + [] {
            std::string s;
            for (int i = 0; i < 18; ++i)
                s += "─";
            return s;
        }() + "┐");
    win_close(a);
    win_close(b);
    EXPECT_EQ(scr_row_text(5), std::string(10, ' ') + "desktop text");
    // A window larger than the screen cannot be made.
    EXPECT_EQ(win_open(0, 0, 26, 80, 0x07), -1);
}

TEST(ScreenWindows, Cp437BoxAndArrowCharactersAreUnicode)
{
    // The box-drawing and arrow bytes come out as the UTF-8 characters given. Plain ASCII maps to
    // itself, and byte 255 maps to a non-breaking space.
    EXPECT_EQ(cp437_to_utf8(std::string{char(196), char(179), char(218), char(25), char(29)}), "─│┌↓↔");
    EXPECT_EQ(cp437_unicode('A'), U'A');
    EXPECT_EQ(cp437_unicode(255), U'\u00A0');
}

// A terminal type must be set, known and able to place the cursor: on one
// that cannot, the screen's boxes would run into one line.
TEST(ScreenTerminal, TypesThatCannotShowTheScreenAreRefused)
{
    struct Case {
        const char *term;
        const char *why; // "" when the type can show the screen
    } cases[] = {
        {nullptr, "no terminal type: TERM is not set"},
        {"", "no terminal type: TERM is not set"},
        {"no-such-terminal-type", "unknown terminal type: no-such-terminal-type"},
        {"dumb", "the terminal type dumb cannot place the cursor"},
        {"vt100", ""},
        {"xterm", ""},
        {"linux", ""},
    };
    for (const Case &c : cases) {
        std::string why;
        int rc = scr_terminal_check(c.term, STDOUT_FILENO, why);
        const char *name = c.term ? c.term : "(unset)";
        // An empty expected reason marks a type that must be accepted. On failure the kit's own
        // reason is printed to show why it refused.
        if (!*c.why) {
            EXPECT_EQ(rc, 0) << name << ": " << why;
            continue;
        }
        EXPECT_EQ(rc, -1) << name;
        // rfind with position 0 only matches at the start, so the reason must begin with the
        // expected text and may carry more after it.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << name << ": " << why;
    }
}

TEST(ScreenKeys, FilterAndSourceSeeEveryKey)
{
    Headless h;
    // Static so that the captureless lambdas below can reach it. It is cleared because a static
    // keeps its value across runs of the test.
    static std::vector<int> seen;
    seen.clear();
    scr_set_key_filter([](int k) {
        seen.push_back(k);
        return k == 'x' ? 0 : k;
    });
    static int fed = 0;
    fed = 0;
    // The source yields F1 on its first call and 0 after that. The expected order shows the
    // source's key comes before the queued keys, and the filter sees it too.
    scr_set_key_source([]() { return fed++ == 0 ? dos_key::f1 : 0; });
    h.keys({'x', 'y'});
    EXPECT_EQ(scr_getkey(), dos_key::f1);
    EXPECT_EQ(scr_getkey(), 'y'); // x was dropped by the filter
    // The filter saw 'x' even though it dropped it by returning 0, so every key passes through the
    // filter before it is dropped.
    EXPECT_EQ(seen, (std::vector<int>{dos_key::f1, 'x', 'y'}));
    scr_set_key_source(nullptr);
    // With no source and an empty queue, a blocking read throws ScreenInputEnd instead of waiting,
    // while a poll with a zero wait returns 0.
    EXPECT_THROW(scr_getkey(), ScreenInputEnd);
    EXPECT_EQ(scr_poll_key(0), 0);
}

// A form with a text field of picture "!", a number, a toggle and Accept
// and Cancel.
struct SampleForm {
    std::string name = "abc";
    int16_t count = 12;
    int flag = 1;
    Form form;
    // Fields are indexed in push order: 0 is the name, 1 the count, 2 the toggle, 3 Accept and 4
    // Cancel. The later tests rely on these indices and on Down moving through them in this order.
    SampleForm()
    {
        form.rows = 10;
        form.cols = 40;
        form.title = "Sample";
        form.first_row = 3;
        FormField t;
        t.kind = FieldKind::text;
        t.label = "Name:";
        t.row = 0;
        t.col = 2;
        t.edit_col = 9;
        t.edit_width = 6;
        t.text = &name;
        t.picture = "!!!!!!";
        form.fields.push_back(t);
        FormField n;
        n.kind = FieldKind::number;
        n.label = "Count:";
        n.row = 1;
        n.col = 2;
        n.edit_col = 9;
        n.edit_width = 5;
        n.number = &count;
        n.picture = "UUUUU";
        form.fields.push_back(n);
        FormField g;
        g.kind = FieldKind::toggle;
        g.label = "Flag:";
        g.row = 2;
        g.col = 2;
        g.edit_col = 9;
        g.edit_width = 3;
        g.state = &flag;
        g.on_text = "Yes";
        g.off_text = "No";
        g.mark = cp437::arrow_both;
        form.fields.push_back(g);
        FormField a;
        a.kind = FieldKind::accept;
        a.label = " Accept ";
        a.row = 4;
        a.col = 5;
        form.fields.push_back(a);
        FormField c;
        c.kind = FieldKind::cancel;
        c.label = " Cancel ";
        c.row = 4;
        c.col = 20;
        form.fields.push_back(c);
    }
};

TEST(ScreenForms, PictureUpperCasesAndLimitsTheField)
{
    Headless h;
    SampleForm s;
    h.type("de12345");
    h.keys({dos_key::f10});
    EXPECT_EQ(form_run(s.form), FORM_ACCEPTED);
    // The first character replaced the text; the field takes six.
    EXPECT_EQ(s.name, "DE1234");
    form_close(s.form);
}

TEST(ScreenForms, EditingKeysAndF6)
{
    Headless h;
    SampleForm s;
    // Trace: End then 'x' gives "abcX". Home then Del removes the 'a', giving "bcX". Down moves to
    // the count, F6 empties it, and "70" is typed into it.
    h.keys(
        {dos_key::end, 'x', dos_key::home, dos_key::del, dos_key::down, dos_key::f6, '7', '0', dos_key::f10});
    EXPECT_EQ(form_run(s.form), FORM_ACCEPTED);
    // Typed characters take the picture's case; the text as it stood keeps its own.
    EXPECT_EQ(s.name, "bcX");
    EXPECT_EQ(s.count, 70);
    form_close(s.form);
}

TEST(ScreenForms, NumberOutOfRangeKeepsTheFocus)
{
    Headless h;
    SampleForm s;
    // The first '9' replaces the 12, giving 99999, which the int16_t count cannot hold. The next
    // Down is refused and the focus stays. F6 empties the field, "5" is typed, and then Down and
    // F10 go through.
    h.keys({dos_key::down, '9', '9', '9', '9', '9', dos_key::down, dos_key::f6, '5', dos_key::down,
            dos_key::f10});
    EXPECT_EQ(form_run(s.form), FORM_ACCEPTED);
    EXPECT_EQ(s.count, 5);
    form_close(s.form);
}

TEST(ScreenForms, SpaceFlipsAToggleAndEscCancels)
{
    Headless h;
    SampleForm s;
    // Two Downs reach the toggle and Space flips it from 1 to 0. Esc cancels the form, yet the
    // flag stays 0, so the toggle writes through at once rather than on accept.
    h.keys({dos_key::down, dos_key::down, ' '});
    h.keys({dos_key::esc});
    EXPECT_EQ(form_run(s.form), FORM_CANCELLED);
    EXPECT_EQ(s.flag, 0);
    // The off text is drawn padded to the field's width and followed by the toggle's mark.
    EXPECT_NE(scr_text().find("No ↔"), std::string::npos);
    form_close(s.form);
}

TEST(ScreenForms, LeaveCheckAndAcceptCheckRefuse)
{
    Headless h;
    SampleForm s;
    static int checks = 0;
    checks = 0;
    // Counts each call and refuses to leave while the text is "BAD". The focus stays on the name
    // until the check passes.
    s.form.fields[0].leave = [](Form &f, int i) {
        ++checks;
        return *f.fields[i].text != "BAD";
    };
    s.form.accept_check = [](Form &f) { return *f.fields[1].number != 0; };
    // BAD cannot be left; F6 on the count gives 0, which the accept check refuses.
    h.type("bad");
    h.keys({dos_key::down});
    h.type("ok");
    // Trace: the Down after "bad" is refused, so "ok" goes on as "BADOK". The next Down leaves to
    // the count and F6 gives 0. The first F10 is refused by the accept check, '3' is typed, and
    // the second F10 accepts.
    h.keys({dos_key::down, dos_key::f6, dos_key::f10, '3', dos_key::f10});
    EXPECT_EQ(form_run(s.form), FORM_ACCEPTED);
    EXPECT_EQ(s.name, "BADOK");
    EXPECT_EQ(s.count, 3);
    EXPECT_GE(checks, 2);
    form_close(s.form);
}

TEST(ScreenForms, EnterOnTheButtonsAndSpaceActions)
{
    Headless h;
    SampleForm s;
    static int spaces = 0;
    spaces = 0;
    s.form.fields[0].space = [](Form &f, int i) {
        ++spaces;
        form_set_text(f, i, "PICKED");
    };
    // Space on the name runs its action. Three Downs reach Accept, Right moves to Cancel and Enter
    // presses it. The name set by form_set_text survives the cancel.
    h.keys({' ', dos_key::down, dos_key::down, dos_key::down, dos_key::right, dos_key::enter});
    EXPECT_EQ(form_run(s.form), FORM_CANCELLED);
    EXPECT_EQ(spaces, 1);
    EXPECT_EQ(s.name, "PICKED");
    form_close(s.form);
    SampleForm t;
    static bool pressed = false;
    pressed = false;
    FormField b;
    b.kind = FieldKind::button;
    b.label = " Save ";
    b.row = 5;
    b.col = 10;
    b.press = [](Form &, int) {
        pressed = true;
        return ButtonResult::accept;
    };
    t.form.fields.push_back(b);
    // From the first field, Up wraps to the last one, which is the Save button appended at index
    // 5. Its press returns accept, which ends the form.
    h.keys({dos_key::up, dos_key::enter});
    EXPECT_EQ(form_run(t.form), FORM_ACCEPTED);
    EXPECT_TRUE(pressed);
    form_close(t.form);
}

TEST(ScreenForms, TallFormScrollsWithTheFocus)
{
    Headless h;
    std::vector<std::string> texts(30);
    Form f;
    f.rows = 8;
    f.cols = 40;
    f.first_row = 1;
    // Thirty one-row fields in a form of 8 rows cannot all show at once. Moving the focus down
    // must scroll the form.
    for (int i = 0; i < 30; ++i) {
        texts[i] = "value " + std::to_string(i);
        FormField t;
        t.kind = FieldKind::text;
        t.label = "Row " + std::to_string(i);
        t.row = i;
        t.col = 2;
        t.edit_col = 10;
        t.edit_width = 20;
        t.text = &texts[i];
        t.maxlen = 20;
        f.fields.push_back(t);
    }
    // After 20 Downs the focus is on Row 20. The form has scrolled so that Row 20 shows and Row 5
    // no longer does.
    for (int i = 0; i < 20; ++i)
        h.keys({dos_key::down});
    h.keys({dos_key::esc});
    EXPECT_EQ(form_run(f), FORM_CANCELLED);
    std::string screen = scr_text();
    EXPECT_NE(screen.find("Row 20"), std::string::npos);
    EXPECT_EQ(screen.find("Row 5 "), std::string::npos);
    form_close(f);
}

// The bar: items with actions and pull-down menus.
struct SampleBar {
    MenuBar bar;
    Menu view, user;
    static inline std::vector<std::string> ran;
    // Records the label of the item that ran. When m is null the call came from the bar itself, so
    // the label is taken from the bar's items.
    static void note(MenuBar &b, Menu *m, int i) { ran.push_back(m ? m->items[i].label : b.items[i].label); }
    SampleBar()
    {
        ran.clear();
        view.items = {{MenuItemKind::item, "Files", "h1", -1, 0, note},
                      {MenuItemKind::blank, "", "", -1, 0, nullptr},
                      {MenuItemKind::item, "Logs", "h2", -1, 0, note}};
        // The four items A to D get 0,1,0,1 and 0,0,19,19 in the last two numbers. A and B share
        // 0, and C and D share 19, which the test reaches as the second column.
        for (int i = 0; i < 4; ++i) {
            MenuItem it{
                MenuItemKind::item, std::string(1, char('A' + i)) + " cmd", "u", i % 2, (i / 2) * 19, note};
            user.items.push_back(it);
        }
        bar.items = {{MenuItemKind::item, "Edit", "edit help", -1, 0, note},
                     {MenuItemKind::item, "View", "view help", -1, 0, nullptr, &view},
                     {MenuItemKind::item, "User", "user help", -1, 0, nullptr, &user}};
        // Returns true each time it is asked, so the Esc keys at the end of each test let
        // menubar_run return 0.
        bar.exit_hook = []() { return true; };
    }
};

TEST(ScreenMenus, BarPullDownAndNeighbours)
{
    Headless h;
    SampleBar s;
    // Edit runs; View pulls down, Down skips the empty row; Right from
    // View moves to User; in User, Right moves to the second column.
    h.keys({dos_key::enter, dos_key::right, dos_key::enter, dos_key::down, dos_key::enter, dos_key::right,
            dos_key::right, dos_key::enter, dos_key::esc, dos_key::esc});
    EXPECT_EQ(menubar_run(s.bar), 0);
    // The blank row in View never runs. Right from User's A reached C, the first item under 19.
    EXPECT_EQ(SampleBar::ran, (std::vector<std::string>{"Edit", "Logs", "C cmd"}));
    menubar_close(s.bar);
}

TEST(ScreenMenus, LabelColumnsAndHotKeys)
{
    Headless h;
    SampleBar s;
    // Labels start at column 2 and each is followed by three columns: "Edit" is 4 wide, so View
    // starts at 9, and User at 9 + 4 + 3 = 16.
    EXPECT_EQ(menubar_item_col(s.bar, 0), 2);
    EXPECT_EQ(menubar_item_col(s.bar, 1), 2 + 4 + 3);
    EXPECT_EQ(menubar_item_col(s.bar, 2), 2 + 4 + 3 + 4 + 3);
    // Hot keys off: a letter moves the cursor; on: it runs.
    h.keys({'u', dos_key::enter, 'b', dos_key::esc, dos_key::esc});
    EXPECT_EQ(menubar_run(s.bar), 0);
    EXPECT_TRUE(SampleBar::ran.empty());
    // current is reset to 0 so that the second run starts from Edit again, as the first did.
    s.bar.hotkeys = true;
    s.bar.current = 0;
    h.keys({'u', 'b', dos_key::esc, dos_key::esc});
    EXPECT_EQ(menubar_run(s.bar), 0);
    EXPECT_EQ(SampleBar::ran, (std::vector<std::string>{"B cmd"}));
    menubar_close(s.bar);
}

TEST(ScreenDump, EveryWaitForAKeyAppendsAChangedScreen)
{
    // mkstemp replaces the X's to create a file with a unique name. The descriptor is closed at
    // once because the dump is given only the path.
    char path[] = "/tmp/screen_dumpXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        Headless h;
        scr_set_dump(path);
        win_put(0, 0, 0, "one", 0x07);
        h.keys({'a', 'b'});
        // The first wait appends the screen holding "one". The second finds it unchanged and
        // appends nothing. The third, after "two" was written, appends again and then throws as
        // the queue is empty.
        scr_getkey();
        scr_getkey(); // unchanged: no second screen
        win_put(0, 1, 0, "two", 0x07);
        EXPECT_THROW(scr_getkey(), ScreenInputEnd);
        // An empty path stops the dump before the kit ends.
        scr_set_dump("");
    }
    FILE *fp = fopen(path, "r");
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    fclose(fp);
    unlink(path);
    // Each screen appended carries one form feed, so two screens give a count of 2. Row 0 is
    // written without its trailing blanks, giving "one\n".
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
    EXPECT_EQ(text.substr(0, 4), "one\n");
}

} // namespace
