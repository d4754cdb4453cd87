// Tests of the ASCII case rules: only the ASCII letters change case, a byte
// from 0x80 up is never a letter.
#include <gtest/gtest.h>

#include "platform/ascii.h"

TEST(Ascii, CaseBlindCompareAndUpperCase)
{
    EXPECT_TRUE(same_nocase("Vcc", "VCC"));
    EXPECT_TRUE(same_nocase("", ""));
    EXPECT_FALSE(same_nocase("VCC", "VC"));
    EXPECT_FALSE(same_nocase("a[", "A{")); // '[' and '{' differ by the case bit alone
    EXPECT_FALSE(same_nocase("\xe9", "\xc9"));
    EXPECT_EQ(upper_text("pin_1 \xe9x"), "PIN_1 \xe9X");
    EXPECT_EQ(upper_ascii('z'), 'Z');
    EXPECT_EQ(upper_ascii('{'), '{');
}
