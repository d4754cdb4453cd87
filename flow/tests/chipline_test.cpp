// Tests of the CHIP-statement reader on sources with and without a CHIP
// statement.
#include "flow/chipline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/kit/testkit.h"

// Each source overwrites the same scratch file; both the return value (1 found, 0 not) and the
// device text are checked.
TEST(ReadChipDevice, Sources)
{
    // At the limit, a 127-character device is read, a 128-character one makes the statement not
    // count, and after a 130-character one a later CHIP statement is still found.
    const std::string dev127(127, 'D');
    const std::string dev128(128, 'D');
    const std::string dev130(130, 'D');
    // In the rows, the last CHIP statement wins, and PIN in the device place counts as found with
    // an empty device.
    struct Case {
        std::string text;
        int found;
        std::string device;
    } cases[] = {
        {"CHIP design P16R4\n", 1, "P16R4"},
        {"TITLE x\n\n  chip design ref16 ; the device\nPIN 1 a\n", 1, "ref16"},
        {"CHIP d pin\n", 1, ""},
        {"CHIP d PiN ; no device\n", 1, ""},
        {"CHIP d DEV", 1, "DEV"},
        {"CHIP d DEV\r\nx\r\n", 1, "DEV"},
        {"CHIP d DEV extra words\n", 1, "DEV"},
        {"CHIP d -DEV_2\n", 1, "-DEV_2"},
        {"CHIP\n  design\n  P16L8\n", 1, "P16L8"},
        {"CHIP ; why\n; more comment\n design ; name\n\t P16L8 ; device\n", 1, "P16L8"},
        {"CHIP a DEV1;x\nCHIP b DEV2\n", 1, "DEV2"},
        {"CHIP a " + dev127 + "\n", 1, dev127},
        {"CHIP a " + dev128 + "\n", 0, ""},
        {"CHIP a " + dev130 + "\nCHIP b OK\n", 1, "OK"},
        {"", 0, ""},
        {"TITLE no chip here\nEQUATIONS\n", 0, ""},
        {"CHIPS d DEV\n", 0, ""},
        {"x CHIP d DEV\n", 0, ""},
        {"1CHIP d DEV\n", 0, ""},
        {"CHIP d-x DEV\n", 0, ""},
        {"CHIP d\n", 0, ""},
        {"CHIP d DEV.1\n", 0, ""},
        {"CHIP; d DEV\n", 0, ""},
    };
    ScratchDir dir{"chipline"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::string path = dir.write("design.kvl", c.text);
        // A non-empty start shows that every outcome, a miss included, sets the device.
        std::string device = "junk";
        EXPECT_EQ(read_chip_device(path, device), c.found);
        EXPECT_EQ(device, c.device);
    }

    // A file that cannot be opened returns 0 and also empties the device.
    std::string device = "junk";
    EXPECT_EQ(read_chip_device("/nonexistent/design.kvl", device), 0);
    EXPECT_EQ(device, "");
}
