// ddbfixture.h: a fresh design database, parse library and reporter for
// each test, with fatal reports thrown as PlFatal, the message database of
// the build opened and a scratch directory.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "ddb/ddb.h"
#include "ddb/kvlnames.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "support/msgdb.h"
#include "tests/kit/testkit.h"

class DdbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { open_msgdb(share_file("varnex.msg")); }
    void SetUp() override
    {
        ddbResetStore();
        pl_reset_parslib();
        kvl_reset_names();
        pl_set_fatal_hook(pl_fatal_throw);
        pl_reset_reporter(0, 1);
    }
    void TearDown() override { ddbResetStore(); }

    // A path in the test's scratch directory.
    std::string tempPath(const std::string &leaf) const { return scratch.file(leaf); }
    ScratchDir scratch{"ddbtest"};

    // get-or-create, failing the test on an error.
    static DdbObject *obj(const std::string &name, int kind)
    {
        DdbObject *o = nullptr;
        EXPECT_EQ(ddbCreateObj(name, kind, o), 0) << name;
        return o;
    }
    // Children names, oldest first.
    static std::string childNames(DdbObject *o)
    {
        std::string s;
        for (int n = o->childCount; n >= 1; n--)
            s += std::string(s.empty() ? "" : ",") + ddbGetNthName(o, n, DDB_CHILDREN);
        return s;
    }
};
