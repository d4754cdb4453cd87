// Tests of the parse-tree listing on objects built directly in the store:
// type names, node texts, attributes and which children are expanded.
#include <gtest/gtest.h>

#include <string>

#include "ddb/parslib.h"
#include "kvlc/parsetree.h"
#include "kvlparse_util.h"

namespace {

// Each test starts from a fresh parser world and ends with the store and the message channel
// emptied, so objects and messages from one test never reach the next.
class ParseTree : public ::testing::Test {
protected:
    void SetUp() override { reset_parser_world(); }
    void TearDown() override
    {
        ddbResetStore();
        msgchan_reset();
    }
};

TEST_F(ParseTree, RootWithOnlyAHeader)
{
    DdbObject *root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
    pl_new_header(root, "TITLE LINE");
    // Each level of depth indents four spaces, and every line reads "type -- text". A header's
    // text goes on a line of its own after the header line, with no indent.
    EXPECT_EQ(listing_of("@NROOT"), "nrm -- \n    header -- \nTITLE LINE\n");
}

TEST_F(ParseTree, NodeTexts)
{
    DdbObject *root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
    DdbObject *decl = pl_new_node(root, "@NDEC", DDB_DECLARATION);
    pl_new_option(decl, "TURBO", "ON");
    DdbObject *input = pl_new_node(decl, "@NINPUT", DDB_INPUT);
    DdbObject *io = pl_new_ioname(input, "");
    // A node with an empty name lists as (null), followed by its spec number.
    ddbSetIonameSpec(io, "", 21);
    pl_add_attr(io, "fbk_type", "PINFBK");
    // Attributes are listed in the reverse of the order they were added, each as name="value". An
    // empty value still shows its quotes.
    pl_add_attr(io, "assert_low", "");
    DdbObject *net = pl_new_node(root, "@NNET", DDB_NETWORK);
    DdbObject *netlist = pl_new_node(net, "NL1", DDB_NETLIST);
    DdbObject *prim = pl_new_primitive(netlist, "RORF");
    pl_add_attr(prim, "note", "a cell");
    pl_add_attr(prim, "word", "3");
    // An option prints as name = value on its own line. Nodes built as children of the same parent
    // list in the order they were built, so declaration comes before network.
    EXPECT_EQ(listing_of("@NROOT"), "nrm -- \n"
                                    "    declaration -- \n"
                                    "        options -- TURBO = ON\n"
                                    "        input -- \n"
                                    "            ioname -- (null)  21 assert_low=\"\" fbk_type=\"PINFBK\"\n"
                                    "    network -- \n"
                                    "        netlist -- \n"
                                    "            primitive -- RORF word=\"3\" note=\"a cell\"\n");
}

TEST_F(ParseTree, CodesOutsideTheirTables)
{
    // Statement code 12 and operator code 9 lie outside their tables, so their texts begin with
    // "bad". The operator's text still ends in ~.
    DdbObject *stmt = pl_new_statement(nullptr, 12);
    DdbObject *op = pl_new_operator(stmt, 9, 1);
    EXPECT_EQ(parse_tree_node_text(stmt), "bad statement");
    EXPECT_EQ(parse_tree_node_text(op), "bad op ~");
    DdbObject *type = pl_new_sm_type(nullptr, 2);
    DdbObject *global = pl_new_sm_global(type, 6);
    EXPECT_EQ(parse_tree_node_text(type), "bad machine");
    EXPECT_EQ(parse_tree_node_text(global), "bad default");
    // Type codes 32 and -1 both fall outside the name table, while DDB_VAR_ASSIGNMENT still maps
    // to its two-word name.
    EXPECT_STREQ(parse_tree_type_name(32), "bad object type");
    EXPECT_STREQ(parse_tree_type_name(-1), "bad object type");
    EXPECT_STREQ(parse_tree_type_name(DDB_VAR_ASSIGNMENT), "var assignment");
}

// A signal that has an equation of its own is not expanded again where an
// expression uses it; complements show with a quote.
TEST_F(ParseTree, SignalsInsideExpressionsAreNotExpanded)
{
    // GO is a condition with its own equation, GO = X, and Y reads both GO and the complement of
    // C.
    ParseResult r = parse_kvl("CHIP D\nSTATE\nS0 = Q\nS0 := GO -> S0\nCONDITIONS\nGO = X\n"
                              "EQUATIONS\nY = GO * /C\n");
    ASSERT_TRUE(r.ok) << r.messages;
    // Inside Y's equation, GO is a leaf with no children, and the complement of C prints as C'.
    EXPECT_EQ(listing_section(r.listing, "node -- Y.C"), "        node -- Y.C\n"
                                                         "            operator -- AND\n"
                                                         "                node -- GO\n"
                                                         "                node -- C'\n");
    // GO's own equation, elsewhere in the listing, does expand X beneath it.
    EXPECT_NE(r.listing.find("        node -- GO\n            node -- X\n"), std::string::npos) << r.listing;
    // Listed on its own, a signal node shows its children only inside an
    // equation object.
    EXPECT_EQ(listing_of("GO"), "node -- GO\n");
}

// FOR shows the start value beside its variable, in the loop's own
// assignment; a variable elsewhere is not expanded.
TEST_F(ParseTree, ForVariablesShowTheirStartValue)
{
    ParseResult r = parse_kvl("CHIP D\nSIMULATION\nFOR I := 2 TO 5 DO BEGIN SETF X := I END\n");
    ASSERT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(listing_section(r.listing, "sim statement -- for"), "        sim statement -- for\n"
                                                                  "            var assignment -- \n"
                                                                  "                variable -- I\n"
                                                                  "                number -- 2\n"
                                                                  "            number -- 5\n"
                                                                  "            sim statement -- setf\n"
                                                                  "                var assignment -- \n"
                                                                  "                    variable -- X\n"
                                                                  "                    variable -- I\n");
}

} // namespace
