// fixture.h: helpers of the converter's tests: a converter run on SMF text
// in this process (with the shipped parts database, so that the part lookup
// is the real one).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "smconv/morlat.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/partsdb.h"
#include "support/searchpath.h"
#include "tests/kit/testkit.h"

namespace smtest {

namespace fs = std::filesystem;

// The configuration slot of the shipped data, opened once.
inline int shipped_slot()
{
    static int slot = -2;
    if (slot == -2) {
        slot = cfg_open(varnex_cfg());
        if (slot >= 0)
            mpf_init(slot);
    }
    return slot;
}

struct Conversion {
    int status = -1;
    std::string nrm; // empty when no NRM file was left
    bool nrm_exists = false;
    std::string log; // every message of the run
    int errors = 0;
};

// Converts `smf` (written to `name` in a fresh directory) with options
// `opt` and configuration slot `slot` (-2: the shipped configuration).
// `old_nrm`, when not empty, is the NRM file found there before the run.
inline Conversion convert_text(const std::string &smf, MorlatOptions opt = {},
                               const std::string &name = "t.smf", int slot = -2,
                               const std::string &old_nrm = "")
{
    ScratchDir s("smconv");
    fs::path in = s.file(name);
    write_bytes(in, smf);
    Morlat m;
    m.opt = opt;
    m.slot = slot == -2 ? shipped_slot() : slot;
    if (!old_nrm.empty())
        write_bytes(set_ext(in.string(), "nrm"), old_nrm);
    msg_set_status(0);
    fs::path log = s.file("log.txt");
    m.vector = open_msgchannel(CH_AUX1, log.c_str(), "w");
    m.input_name = in.string();
    m.nrm_name = set_ext(in.string(), "nrm");
    Conversion c;
    c.status = convert_smf(m);
    close_msgchannel(CH_AUX1);
    c.errors = m.errors;
    c.log = slurp(log);
    c.nrm_exists = fs::exists(m.nrm_name);
    if (c.nrm_exists)
        c.nrm = slurp(m.nrm_name);
    // Nothing but the source, the log and the NRM file may stay behind.
    for (const auto &e : fs::directory_iterator(s.path)) {
        std::string f = e.path().filename().string();
        EXPECT_TRUE(f == name || f == "log.txt" || e.path() == fs::path(m.nrm_name)) << "left behind: " << f;
    }
    EXPECT_EQ(slurp(in), smf) << "the source changed";
    return c;
}

} // namespace smtest
