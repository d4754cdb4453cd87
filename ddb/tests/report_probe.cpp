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
            pl_report(-4407, PL_WARNING, "NRMEXP", "TURBO", "OFF");
    } else if (mode == "errors") {
        for (int i = 0; i < count; i++)
            pl_report(-4406, PL_ERROR, "KVLTODDB", "FOO");
    } else if (mode == "syntax") {
        pl_report(-4406, PL_SYNTAX, "BRISEL", "12", "FOO", "tok");
    } else if (mode == "info") {
        pl_report(-4406, PL_INFO, "QUELM", "FOO");
    } else if (mode == "positive") {
        pl_report(4454, PL_WARNING, "NRMEXP");
    } else if (mode == "macro") {
        pl_set_in_macro();
        pl_set_macro_name("MAC1");
        pl_report(-4406, PL_ERROR, "NRMSEM", "FOO");
        pl_report(-4407, PL_WARNING, "NRMSEM", "TURBO", "OFF");
        pl_report(-4406, PL_SYNTAX, "NRMSEM", "3", "FOO", "x");
        pl_report(-4406, PL_INFO, "NRMSEM", "FOO");
        pl_report(-4350, PL_FATAL, "PARSLIB", "N1");
    } else if (mode == "fatal") {
        pl_report(-4350, PL_FATAL, "PARSLIB", "N1");
    } else if (mode == "badtype") {
        pl_report(-4406, 9, "PARSLIB", "FOO");
    } else if (mode == "missing") {
        pl_report(1234, PL_ERROR, "KVLSEM");
    } else if (mode == "nomem") {
        pl_report(-4355, PL_FATAL, "PARSLIB");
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
