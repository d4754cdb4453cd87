// kvlparse_util.h: runs the KVL parser on a source text inside a test and
// collects what it printed and the parse-tree listing of the result.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ddb/ddb.h"
#include "ddb/kvlnames.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "kvlc/brisel.h"
#include "kvlc/kvltoddb.h"
#include "kvlc/parsetree.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "tests/kit/testkit.h"

struct ParseResult {
    bool ok = false;
    bool fatal = false;   // the reporter ended the run
    std::string messages; // the reporter's lines
    std::string listing;  // the parse tree of "@NROOT"
    DdbObject *root = nullptr;
};

// A scratch file of the process with a unique name ending in `suffix`.
inline std::string temp_path(const char *suffix)
{
    static ScratchDir dir{"kvlparse_"};
    static int count = 0;
    return dir.file(std::to_string(++count) + suffix);
}

// A new compiler run: every module at its start, fatal reports thrown as
// PlFatal, the message database of the build open.
inline void reset_parser_world()
{
    kvlc_reset_run();
    pl_set_fatal_hook(pl_fatal_throw);
    if (!msgdb_state().loaded)
        open_msgdb(share_file("varnex.msg"));
}

// Parses `source` (written to a file byte for byte) into the current store.
inline ParseResult parse_kvl(const std::string &source)
{
    ParseResult r;
    std::string src_path = temp_path(".kvl");
    std::string log_path = temp_path(".log");
    write_bytes(src_path, source);
    std::FILE *f = std::fopen(src_path.c_str(), "r");
    SteeringVector log = open_msgchannel(CH_LOG, log_path.c_str(), "w+");
    try {
        r.ok = kvltoddb(f, log, r.root);
    } catch (const PlFatal &) {
        r.fatal = true;
    }
    std::fclose(f);
    close_msgchannel(CH_LOG);
    r.messages = slurp(log_path);
    if (!r.fatal) {
        std::string tree_path = temp_path(".tree");
        open_msgchannel(CH_LOG, tree_path.c_str(), "w+");
        print_parse_tree(ddbGetObj("@NROOT"), CH_LOG);
        close_msgchannel(CH_LOG);
        r.listing = slurp(tree_path);
        std::remove(tree_path.c_str());
    }
    std::remove(src_path.c_str());
    std::remove(log_path.c_str());
    return r;
}

// The listing of one object's subtree.
inline std::string listing_of(const std::string &name)
{
    std::string path = temp_path(".tree");
    open_msgchannel(CH_LOG, path.c_str(), "w+");
    print_parse_tree(ddbGetObj(name), CH_LOG);
    close_msgchannel(CH_LOG);
    std::string text = slurp(path);
    std::remove(path.c_str());
    return text;
}

// The part of a listing from the first line holding `from` up to, not
// including, the next line indented no deeper than that line.
inline std::string listing_section(const std::string &listing, const std::string &from)
{
    std::size_t start = listing.find(from);
    if (start == std::string::npos)
        return "";
    start = listing.rfind('\n', start);
    start = start == std::string::npos ? 0 : start + 1;
    std::size_t indent = listing.find_first_not_of(' ', start) - start;
    std::size_t pos = listing.find('\n', start);
    while (pos != std::string::npos && pos + 1 < listing.size()) {
        std::size_t next = pos + 1;
        std::size_t depth = listing.find_first_not_of(' ', next) - next;
        if (depth <= indent)
            return listing.substr(start, next - start);
        pos = listing.find('\n', next);
    }
    return listing.substr(start);
}
