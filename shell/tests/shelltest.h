// shelltest.h: what the shell's tests share: a headless screen with the
// built message database, parts database and help files, keys to feed it,
// and a look at the screen.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen.h"
#include "shell/shell.h"
#include "tests/kit/testkit.h"

struct ShellTest : ::testing::Test {
    int slot = -1;
    void SetUp() override;
    void TearDown() override;
    // Makes `dir` the current directory until the test ends.
    void enter(const std::string &dir);
    std::string left_dir;
    // Keys the keyboard will give, and text typed key by key.
    void keys(std::initializer_list<int> k);
    void type(const std::string &text);
    // True when the screen shows `text` somewhere.
    bool shows(const std::string &text);
    // The screens as they stood each time a key was read, from the last
    // call of watch() on.
    void watch();
    static std::vector<std::string> &screens();
    // True when one of the screens seen shows `text`.
    bool saw(const std::string &text);
};
