// fuzz_data.h: what the harnesses of the programs' readers share besides
// their scratch files: the built product data (message database,
// configuration and parts database) opened once, and the message channel
// that takes what the readers report and drops it.
#pragma once
#include <cstdlib>
#include <unistd.h>

#include "bench/fuzz/fuzz_common.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/partsdb.h"

// Opens the product data of the build once, works in the process's
// scratch directory from then on, and gives the configuration slot.
inline int fuzz_product_data()
{
    static int slot = [] {
        if (open_msgdb(VARNEX_FUZZ_SHARE "/varnex.msg") != 0)
            abort();
        int s = cfg_open(VARNEX_FUZZ_SHARE "/varnex.cfg");
        if (s < 0 || mpf_init(s) != 1)
            abort();
        if (chdir(fuzz_dir().c_str()) != 0)
            abort();
        return s;
    }();
    return slot;
}

// The channel the readers report to: a file channel on /dev/null.
inline SteeringVector fuzz_report_channel()
{
    static SteeringVector channel = [] {
        SteeringVector v = open_msgchannel(CH_LOG, "/dev/null", "w");
        if (!v)
            abort();
        return v;
    }();
    return channel;
}
