// Tests of the key names: the names the key recordings write are the names
// the key scripts read, one name to a key and one key to a name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/dos_keys.h"

namespace {

TEST(DosKeys, NamesOfKeys)
{
    const struct {
        int code;
        const char *name;
    } cases[] = {
        {1, "Ctrl-A"},
        {dos_key::backspace, "BkSp"},
        {dos_key::tab, "Tab"},
        {dos_key::enter, "Enter"},
        {dos_key::esc, "Esc"},
        {28, "Ctrl-\\"},
        {' ', "Space"},
        {dos_key::shift_tab, "Shift-Tab"},
        {dos_key::f1, "F1"},
        {dos_key::f3, "F3"},
        {dos_key::f6, "F6"},
        {dos_key::f8, "F8"},
        {dos_key::f12, "F12"},
        {dos_key::pgdn, "PgDn"},
        {dos_key::shift_f1, "Shift-F1"},
        {dos_key::shift_f10, "Shift-F10"},
        {dos_key::ctrl_f10, "Ctrl-F10"},
        {dos_key::ctrl_right, "Ctrl-Right"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(dos_key_name(c.code), c.name) << c.code;
        EXPECT_EQ(dos_key_code(c.name), c.code) << c.name;
    }
}

TEST(DosKeys, CharactersAndUnknownKeys)
{
    EXPECT_STREQ(dos_key_name('a'), "a");
    EXPECT_STREQ(dos_key_name('~'), "~");
    EXPECT_STREQ(dos_key_name(0xE9), "\xe9");
    EXPECT_STREQ(dos_key_name(0), "");
    EXPECT_STREQ(dos_key_name(-200), "");
    EXPECT_STREQ(dos_key_name(256), "");
    for (const char *name : {"a", "", "f1", "Nokey", "Ctrl-"})
        EXPECT_EQ(dos_key_code(name), 0) << name;
}

// Every key with a name, extended keys and control characters alike, is
// read back from its name, and no two keys share one.
TEST(DosKeys, EachNameIsOneKey)
{
    std::set<std::string> names;
    for (int code = -200; code <= ' '; ++code) {
        std::string name = dos_key_name(code);
        if (name.empty())
            continue;
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(dos_key_code(name), code) << name;
    }
    // The control characters and the blank, F1 to F12, the cursor block,
    // Shift-Tab, the shifted and the Ctrl function keys, Ctrl with the
    // cursor keys.
    EXPECT_EQ(names.size(), 32u + 12 + 10 + 1 + 10 + 10 + 4);
}

} // namespace
