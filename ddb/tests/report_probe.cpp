// report_probe.cpp: drives the numbered reporter in a process of its own,
// so that its lines on the standard output and its exit status can be
// checked from outside.
//
//   ddb_report_probe MSGFILE MODE [COUNT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ddb/ddb.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "support/msgchan.h"
#include "support/msgdb.h"

namespace {

// A report by number, as the reporter takes one known only at run time.
void report(int number, int type, const char *module, std::initializer_list<MsgArg> args)
{
    pl_report_args(number, type, module, std::span<const MsgArg>(args.begin(), args.size()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    if (open_msgdb(argv[1]) != 0)
        return 3;
    std::string mode = argv[2];
    int count = argc > 3 ? std::atoi(argv[3]) : 1;
    pl_reset_reporter(CH_SCREEN, 1);
    if (mode == "warnings") {
        for (int i = 0; i < count; i++)
            report(-4407, PL_WARNING, "NRMEXP", {"TURBO", "OFF"});
    } else if (mode == "errors") {
        for (int i = 0; i < count; i++)
            report(-4406, PL_ERROR, "KVLTODDB", {"FOO"});
    } else if (mode == "syntax") {
        report(-4406, PL_SYNTAX, "BRISEL", {"12", "FOO", "tok"});
    } else if (mode == "info") {
        report(-4406, PL_INFO, "QUELM", {"FOO"});
    } else if (mode == "positive") {
        report(4454, PL_WARNING, "NRMEXP", {});
    } else if (mode == "macro") {
        pl_set_in_macro();
        pl_set_macro_name("MAC1");
        report(-4406, PL_ERROR, "NRMSEM", {"FOO"});
        report(-4407, PL_WARNING, "NRMSEM", {"TURBO", "OFF"});
        report(-4406, PL_SYNTAX, "NRMSEM", {"3", "FOO", "x"});
        report(-4406, PL_INFO, "NRMSEM", {"FOO"});
        report(-4350, PL_FATAL, "PARSLIB", {"N1"});
    } else if (mode == "fatal") {
        report(-4350, PL_FATAL, "PARSLIB", {"N1"});
    } else if (mode == "badtype") {
        report(-4406, 9, "PARSLIB", {"FOO"});
    } else if (mode == "missing") {
        report(1234, PL_ERROR, "KVLSEM", {});
    } else if (mode == "nomem") {
        report(-4355, PL_FATAL, "PARSLIB", {});
    } else if (mode == "negate") {
        // A fatal report from inside the parse library.
        pl_negate(nullptr, pl_new_header(nullptr, "x"));
    } else if (mode == "loaded") {
        // A program that ends with its design still loaded, some of it deleted.
        DdbObject *root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
        DdbObject *eq = pl_new_node(root, "@NEQN", DDB_EQUATION);
        pl_new_operator(pl_new_signal(eq, "Y", 0), OP_AND, 0);
        for (int i = 0; i < 50; i++)
            pl_new_signal(nullptr, "S" + std::to_string(i), 0);
        ddbUnlink(eq, root);
    } else {
        return 2;
    }
    std::printf("END warnings=%ld errors=%ld\n", pl_warning_count(), pl_error_count());
    return 0;
}
