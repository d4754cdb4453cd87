// nrm_util.h: runs the NRM parser, the macro expander and the NRM
// semantics on source texts inside a test, and collects what they printed,
// the parse-tree listing and the NRM text of the result.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "ddb/ddb.h"
#include "ddb/ddbfile.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "kvlc/front/frontrun.h"
#include "kvlc/parsetree.h"
#include "nrmparse/ddb_to_nrm.h"
#include "nrmparse/nrmsem.h"
#include "nrmparse/nrmtoddb.h"
#include "nrmparse/resolver.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/partsdb.h"
#include "support/msgdb.h"
#include "tests/kit/testkit.h"

struct NrmResult {
    bool ok = false;
    bool fatal = false; // the reporter ended the run
    bool multilevel = false;
    bool macros = false;
    std::string messages; // the reporter's lines
    DdbObject *root = nullptr;
};

// A scratch file of the process with a unique name ending in `suffix`.
inline std::string nrm_temp_path(const char *suffix)
{
    static ScratchDir dir{"nrmparse_"};
    static int count = 0;
    return dir.file(std::to_string(++count) + suffix);
}

// A new run: every module at its start, fatal reports thrown as PlFatal,
// the message database of the build open.
inline void reset_nrm_world()
{
    front_reset_run();
    pl_set_fatal_hook(pl_fatal_throw);
    if (!msgdb_state().loaded)
        open_msgdb(share_file("varnex.msg"));
    // The parts database of the build, for the device checks.
    static int slot = -1;
    if (slot < 0 && (slot = cfg_open(varnex_cfg())) >= 0)
        mpf_init(slot);
}

// Runs `step` with the reporter printing on a log channel; what it printed
// goes to `messages`.
inline void with_log(NrmResult &r, const std::function<bool(SteeringVector)> &step)
{
    std::string log_path = nrm_temp_path(".log");
    SteeringVector log = open_msgchannel(CH_LOG, log_path.c_str(), "w+");
    pl_set_channel(log);
    try {
        r.ok = step(log);
    } catch (const PlFatal &) {
        r.fatal = true;
        r.ok = false;
    }
    close_msgchannel(CH_LOG);
    r.messages += slurp(log_path);
    std::remove(log_path.c_str());
}

// Parses `source` (written to a file byte for byte) into the current store;
// with `library` (a path) the macro calls are expanded from that library.
inline NrmResult parse_nrm(const std::string &source, const char *prefix = nullptr,
                           const char *turbo = nullptr)
{
    NrmResult r;
    std::string src_path = nrm_temp_path(".nrm");
    write_bytes(src_path, source);
    std::FILE *f = std::fopen(src_path.c_str(), "r");
    with_log(r, [&](SteeringVector log) {
        return nrmtoddb(f, log, r.root, r.multilevel, prefix, turbo, r.macros);
    });
    std::fclose(f);
    std::remove(src_path.c_str());
    return r;
}

// Expands the macro calls of the design from `library`.
inline bool expand_nrm(NrmResult &r, const std::string &library, bool notes = true)
{
    bool ok = false;
    with_log(r, [&](SteeringVector log) {
        ok = RESOLVER(r.root, log, notes, library.c_str(), -1, r.multilevel);
        return ok;
    });
    pl_set_instance_prefix(nullptr);
    return ok;
}

// The semantic phases as quelm runs them: conversion, checks (with
// compression unless `compress` is off) and the emulation.
inline bool check_nrm(NrmResult &r, bool compress = true, bool emulate = true)
{
    bool ok = false;
    with_log(r, [&](SteeringVector) {
        ok = nrm_cnvsem(r.root);
        ok = nrmsem(r.root, compress) && ok;
        if (ok && emulate)
            emulate_jk_sr(r.root);
        return ok;
    });
    return ok;
}

// The text a writer puts on a channel.
inline std::string channel_text(const std::function<void(SteeringVector)> &write)
{
    std::string path = nrm_temp_path(".txt");
    SteeringVector ch = open_msgchannel(CH_AUX1, path.c_str(), "w+");
    write(ch);
    close_msgchannel(CH_AUX1);
    std::string text = slurp(path);
    std::remove(path.c_str());
    return text;
}

inline std::string nrm_text(DdbObject *root)
{
    return channel_text([&](SteeringVector ch) { ddb_to_nrm(root, ch); });
}

inline std::string tree_of(const std::string &name)
{
    return channel_text([&](SteeringVector ch) { print_parse_tree(ddbGetObj(name), ch); });
}

// The part of a text from the line that holds `from` up to the next line
// that is empty, or to the end.
inline std::string section_of(const std::string &text, const std::string &from)
{
    size_t start = text.find(from);
    if (start == std::string::npos)
        return "";
    start = text.rfind('\n', start);
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = text.find("\n\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}
