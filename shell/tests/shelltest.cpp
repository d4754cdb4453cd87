// shelltest.cpp: the shell tests' fixture (see shelltest.h).
#include "shelltest.h"

#include <unistd.h>

#include "shell/dialogs.h"
#include "shell/viewer.h"
#include "support/config.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/searchpath.h"

// Starts the headless screen, then the message database and config; the config slot must be open
// before mpf_init gets it.
void ShellTest::SetUp()
{
    std::string why;
    ASSERT_EQ(scr_start(ScreenBackend::headless, why), 0) << why;
    ASSERT_EQ(open_msgdb(share_file("varnex.msg")), 0);
    sh_text_reset();
    slot = cfg_open(varnex_cfg());
    ASSERT_GE(slot, 0);
    ASSERT_EQ(mpf_init(slot), 1);
    ShellState &sh = shell();
    // A fresh ShellState drops whatever an earlier test left in the shared shell object before
    // defaults and help files are set.
    sh = ShellState{};
    sh.cfg_path = varnex_cfg();
    settings_defaults(sh.settings);
    sh.error_help = share_file("errors.hlp");
    sh.f1_help = share_file("context.hlp");
    scr_set_help_hook(f1_help);
}

void ShellTest::enter(const std::string &dir)
{
    char buf[4096];
    // Only the first call records the starting directory, so TearDown returns there after several
    // enter calls; if getcwd fails it stays empty and nothing is restored.
    if (left_dir.empty())
        left_dir = getcwd(buf, sizeof buf) ? buf : "";
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void ShellTest::TearDown()
{
    if (!left_dir.empty() && chdir(left_dir.c_str()) != 0)
        ADD_FAILURE() << "cannot go back to " << left_dir;
    scr_end();
    close_msgdb();
    // slot stays -1 when SetUp stopped before cfg_open, so nothing is closed.
    if (slot >= 0)
        cfg_close(slot);
}

void ShellTest::keys(std::initializer_list<int> k)
{
    scr_push_keys(std::vector<int>(k));
}

void ShellTest::type(const std::string &text)
{
    std::vector<int> k;
    // Through unsigned char, bytes above 127 become codes 128 to 255, not negative codes like
    // those of F1 (-59).
    for (unsigned char c : text)
        k.push_back(c);
    scr_push_keys(k);
}

bool ShellTest::shows(const std::string &text)
{
    return scr_text().find(text) != std::string::npos;
}

std::vector<std::string> &ShellTest::screens()
{
    // A static lets watch's captureless filter reach the list; it outlives each test, so watch
    // clears it.
    static std::vector<std::string> seen;
    return seen;
}

void ShellTest::watch()
{
    screens().clear();
    scr_set_key_filter([](int key) {
        screens().push_back(scr_text());
        return key;
    });
}

bool ShellTest::saw(const std::string &text)
{
    for (const std::string &s : screens())
        if (s.find(text) != std::string::npos)
            return true;
    return false;
}
