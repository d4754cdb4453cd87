// startup_probe: a small program of the suite's own that starts up as every
// tool does and explains the outcome, so that tests can run a real start
// against real files. Usage: startup_probe [-e log] [-o output]. Prints the
// start-up code and its explanation, then (after a good start) a message of
// the database and the part REF16's chip name; exits with the code.
#include <cstdio>
#include "support/args.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/startup.h"

int main(int argc, char **argv)
{
    (void)argc;
    int index;
    const char *log = arg_option(argv, index, "-e") ? arg_take(argv, index) : nullptr;
    const char *out = arg_option(argv, index, "-o") ? arg_take(argv, index) : nullptr;
    int vector, slot;
    std::string cfg_path, name;
    int code = tool_startup(vector, slot, out, log, cfg_path, name);
    printf("code %d vector 0x%X\n", code, static_cast<unsigned>(vector));
    startup_err("PROBE", code, cfg_path, "varnex.msg", name);
    if (code == 0) {
        const char *text = get_msg(-801);
        printf("message -801: %s\n", text ? text : "(none)");
        const char *chip = mpf_chip_name("REF16");
        printf("REF16 chip: %s\n", chip ? chip : "(none)");
        fmsg(vector, "on the channels\n");
    }
    return code;
}
