// kvlnames_test.cpp: legal KVL names (reserved words, long names, shared
// prefixes, collisions), the reserved-word table, STRING definitions and
// their recursion check, and the queries on pins, netlists and conditions.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddbfixture.h"

// The rows cover names kept as they are (upper case, VCC, GND, 32 characters) and reserved words
// given the QX prefix. They also cover lower-case letters written as '_' plus the capital, a
// leading '_' or digit, a long name cut to 15 characters, and an empty name.
TEST_F(DdbTest, LegalNamesTable)
{
    struct Case {
        const char *name;
        const char *legal;
    } cases[] = {
        {"COUNT_1", "COUNT_1"},
        {"count", "QX_C_O_U_N_T"},
        {"DO", "QXDO"},
        {"do", "QX_D_O"},
        {"equations", "QX_E_Q_U_A_T_I_O_N_S"},
        {"VCC", "VCC"},
        {"GND", "GND"},
        {"vcc", "QX_V_C_C"},
        {"a.b", "QX_A46_B"},
        {"_X", "QX_X"},
        {"9A", "QX9A"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD", "QXABCDEFGHIJKLM"},
        {"@!A", "QX6433A"},
        {"", "QX"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvl_legal_name(c.name), c.legal) << c.name;
    // The same name always gives the same identifier.
    for (const Case &c : cases)
        EXPECT_EQ(kvl_legal_name(c.name), c.legal) << c.name;
}

TEST_F(DdbTest, LegalNamesAvoidObjects)
{
    obj("QX_A46_B", DDB_NODE);
    // An object named QX_A46_B already exists, so the identifier for "a.b" gets a 1 appended.
    EXPECT_EQ(kvl_legal_name("a.b"), "QX_A46_B1");
    obj("QX_A47_B", DDB_NODE);
    obj("QX_A47_B1", DDB_NODE);
    // With both the plain form and the 1 form taken, the next free number, 2, is appended.
    EXPECT_EQ(kvl_legal_name("a/b"), "QX_A47_B2");
    // An object's own legal name stays its name.
    EXPECT_EQ(kvl_legal_name("QX_A46_B"), "QX_A46_B");
}

TEST_F(DdbTest, LegalNamesNeverShareAnIdentifier)
{
    // All 30 names share their first 38 characters and their identifiers share the first 15, yet
    // each must be distinct and stable.
    const std::string prefix = "SIGNAL_WITH_A_VERY_LONG_COMMON_PREFIX_";
    std::set<std::string> issued;
    for (int i = 0; i < 30; i++) {
        std::string name = prefix + std::to_string(i);
        std::string legal = kvl_legal_name(name);
        EXPECT_EQ(legal.substr(0, 15), "QXSIGNAL_WITH_A");
        // insert(...).second is false on a duplicate, and the message names the name whose
        // identifier was issued twice.
        EXPECT_TRUE(issued.insert(legal).second) << name << " -> " << legal;
        // Asking again returns the identifier already issued for that name, not a new one.
        EXPECT_EQ(kvl_legal_name(name), legal);
    }
    // Lower-case twins of one name, rewritten alike, stay apart too.
    std::string a = kvl_legal_name("reset_line_of_the_first_counter");
    std::string b = kvl_legal_name("reset_line_of_the_second_counter");
    EXPECT_NE(a, b);
    // A legal name that was issued for another name is not issued again.
    std::string c = kvl_legal_name("x.y");
    EXPECT_EQ(c, "QX_X46_Y");
    // QX_X46_Y is legal by itself, but it was already issued for "x.y", so that name gets another
    // identifier.
    EXPECT_NE(kvl_legal_name("QX_X46_Y"), c);
    // kvl_reset_names forgets all issued identifiers, so QX_X46_Y is free again.
    kvl_reset_names();
    EXPECT_EQ(kvl_legal_name("QX_X46_Y"), "QX_X46_Y");
}

TEST_F(DdbTest, ReservedWords)
{
    // Valid indexes run from 0 to 50; 51 and -1 give null.
    EXPECT_STREQ(kvl_keyword(0), "BEGIN");
    EXPECT_STREQ(kvl_keyword(50), "WHILE");
    EXPECT_EQ(kvl_keyword(51), nullptr);
    EXPECT_EQ(kvl_keyword(-1), nullptr);
    int index = -1;
    // The lookup ignores case, as t_tab and Equations show, and sets index to the word's position.
    EXPECT_TRUE(kvl_is_keyword("t_tab", index));
    EXPECT_EQ(index, 47);
    EXPECT_TRUE(kvl_is_keyword("Equations", index));
    EXPECT_STREQ(kvl_keyword(index), "EQUATIONS");
    // Only whole words match: EQUATION, a prefix of EQUATIONS, is not reserved, and neither is an
    // empty name.
    EXPECT_FALSE(kvl_is_keyword("EQUATION", index));
    EXPECT_FALSE(kvl_is_keyword("", index));
}

TEST_F(DdbTest, StringDefinitions)
{
    // kvl_string_add opens a definition and the following kvl_string_set_text gives it a text.
    // EMPTY never gets a text, so its lookup is null.
    kvl_string_add("A");
    kvl_string_set_text("B + 1");
    kvl_string_add("B");
    kvl_string_set_text("(A)");
    kvl_string_add("C");
    kvl_string_set_text("UNDEFINED_1 * UNDEFINED_2");
    kvl_string_add("EMPTY");
    EXPECT_STREQ(kvl_string_lookup("A"), "B + 1");
    // STRING names are case-sensitive.
    EXPECT_EQ(kvl_string_lookup("a"), nullptr);
    EXPECT_EQ(kvl_string_lookup("EMPTY"), nullptr);
    // A and B name each other, so the check fails for both. C names only undefined words and
    // passes.
    EXPECT_FALSE(kvl_string_check_recursion("A", 0));
    EXPECT_FALSE(kvl_string_check_recursion("B", 0));
    EXPECT_TRUE(kvl_string_check_recursion("C", 0));
    EXPECT_TRUE(kvl_string_check_recursion("NOT_DEFINED", 0));
    // The second argument is the depth already reached; starting at 100 fails even for a name with
    // no definition.
    EXPECT_FALSE(kvl_string_check_recursion("NOT_DEFINED", 100));
    EXPECT_FALSE(kvl_string_check_all());
    // The full check fails and reports one error for each of the two looping definitions.
    EXPECT_EQ(pl_error_count(), 2);
}

TEST_F(DdbTest, StringNestingLimit)
{
    // S0 -> S1 -> ... -> S99; the last one's text decides.
    for (int i = 0; i < 100; i++) {
        kvl_string_add("S" + std::to_string(i));
        kvl_string_set_text(i < 99 ? "S" + std::to_string(i + 1) : std::string("+"));
    }
    EXPECT_TRUE(kvl_string_check_recursion("S0", 0)); // 100 lookups deep
    // The same chain of 100, started one level deeper, goes over the limit.
    EXPECT_FALSE(kvl_string_check_recursion("S0", 1));
    EXPECT_TRUE(kvl_string_check_all());
    // The definitions are cleared and the chain rebuilt to end in the name X, which takes one
    // lookup more.
    kvl_reset_names();
    for (int i = 0; i < 100; i++) {
        kvl_string_add("S" + std::to_string(i));
        kvl_string_set_text(i < 99 ? "S" + std::to_string(i + 1) : std::string("X"));
    }
    EXPECT_FALSE(kvl_string_check_recursion("S0", 0)); // 101 lookups deep
    // Started one link later, from S1, the same chain fits.
    EXPECT_TRUE(kvl_string_check_recursion("S1", 0));
}

TEST_F(DdbTest, StringCheckIsLinear)
{
    // Each definition names the next twice: a walk of every expansion path
    // would take 2^80 steps.
    for (int i = 0; i < 80; i++) {
        kvl_string_add("W" + std::to_string(i));
        kvl_string_set_text("W" + std::to_string(i + 1) + " + W" + std::to_string(i + 1));
    }
    // With W80 left undefined, both the single check and the full check succeed on this doubling
    // chain.
    EXPECT_TRUE(kvl_string_check_recursion("W0", 0));
    EXPECT_TRUE(kvl_string_check_all());
    // Closing the chain into a cycle makes every definition on it fail.
    kvl_string_add("W80");
    kvl_string_set_text("W0");
    EXPECT_FALSE(kvl_string_check_recursion("W40", 0));
    EXPECT_FALSE(kvl_string_check_recursion("W80", 0));
}

TEST_F(DdbTest, NextIdentifier)
{
    // A run of 40 Ls comes back as 33 characters and then the remaining 7. Parentheses, '*' and
    // '+' separate identifiers.
    std::string text = "  (" + std::string(40, 'L') + ")*B_2+ ";
    const char *cursor = text.c_str();
    EXPECT_EQ(kvl_next_identifier(cursor), std::string(33, 'L'));
    EXPECT_EQ(kvl_next_identifier(cursor), std::string(7, 'L'));
    EXPECT_EQ(kvl_next_identifier(cursor), "B_2");
    // At the end of the text, and on every later call, an empty string comes back.
    EXPECT_EQ(kvl_next_identifier(cursor), "");
    EXPECT_EQ(kvl_next_identifier(cursor), "");
}

TEST_F(DdbTest, NameParts)
{
    // The extension is everything after the first dot, or empty when there is none; the base name
    // drops a leading "@!" and the extension.
    EXPECT_EQ(kvl_name_extension("Q.D"), "D");
    EXPECT_EQ(kvl_name_extension("Q"), "");
    EXPECT_EQ(kvl_name_extension("Q.D.E"), "D.E");
    EXPECT_EQ(kvl_base_name("@!Q.D"), "Q");
    EXPECT_EQ(kvl_base_name("Q"), "Q");
    obj("@!Q.OE", DDB_NODE);
    std::string composed;
    // The suffix replaces the extension, giving Q.OE; the object is found under its "@!" form.
    DdbObject *found = kvl_find_suffixed("Q.D", ".OE", composed);
    EXPECT_EQ(composed, "Q.OE");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "@!Q.OE");
    EXPECT_EQ(kvl_find_suffixed("R", ".CLK", composed), nullptr);
}

TEST_F(DdbTest, PinAttributes)
{
    DdbObject *decl = obj("@NDECL", DDB_DECLARATION);
    DdbObject *out = pl_new_node(decl, "@NOUT", DDB_OUTPUT);
    DdbObject *io = pl_new_ioname(out, "P2");
    ddbLink(obj("@!RST", DDB_NODE), io);
    // RST is reached through the "@!RST" node linked under the ioname, and without assert_low it
    // counts as active high.
    EXPECT_EQ(kvl_is_active_high("RST"), 1);
    ddbSetAttr(io, "assert_low", "");
    // An empty assert_low attribute on the ioname makes RST active low, and the .Q extension does
    // not stop the lookup.
    EXPECT_EQ(kvl_is_active_high("RST.Q"), 0);
    EXPECT_EQ(kvl_is_active_high("OTHER"), 1);
    kvl_set_pin_attr("RST", "fit", "A");
    // Setting the same attribute a second time replaces the first value.
    kvl_set_pin_attr("RST", "fit", "B");
    EXPECT_EQ(kvl_get_pin_attr("@!RST", "fit"), "B");
    // A missing attribute reads as an empty string.
    EXPECT_EQ(kvl_get_pin_attr("RST", "none"), "");
    kvl_set_pin_attr("OTHER", "fit", "C");
    // OTHER has no pin, so the attribute set on it is not kept.
    EXPECT_EQ(kvl_get_pin_attr("OTHER", "fit"), "");
}

// The netlist of a signal as its definition reads: the first netlist of the
// network (oldest first) whose child at position side has the signal (with
// or without its complement marker) as its first or second argument.
DdbObject *netlist_by_definition(DdbObject *network, const std::string &signal, int side)
{
    // bare strips the "@!" complement marker, so a signal and its complement compare equal.
    auto bare = [](const std::string &n) { return n.starts_with("@!") ? n.substr(2) : n; };
    for (DdbObject *netlist : network->children) {
        // side counts from the end, so in a three-child netlist side 1 is the last child and side
        // 3 the first. Out-of-range sides and non-netlist children are skipped.
        if (netlist->kind != DDB_NETLIST || side < 1 || side > static_cast<int>(netlist->children.size()))
            continue;
        DdbObject *params = netlist->children[netlist->children.size() - side];
        for (size_t a = 0; a < 2 && a < params->children.size(); a++) {
            DdbObject *arg = params->children[a];
            // An argument whose signal link was taken away has no children and never matches.
            if (!arg->children.empty() && bare(arg->children.back()->name) == bare(signal))
                return netlist;
        }
    }
    return nullptr;
}

// Random networks: netlists of one to three outputs and one to four inputs
// over a small set of signals, some complemented, some under a second
// network, some signals also named by many simulation statements (so that
// the lookup goes both ways round), and some links taken away again.
TEST_F(DdbTest, NetlistLookupAgreesWithItsDefinition)
{
    // A fixed seed gives the same random networks on every run.
    std::mt19937 rng(2024);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    DdbObject *root = obj("@NROOT", DDB_NRM);
    DdbObject *net = pl_new_node(root, "@NNET", DDB_NETWORK);
    DdbObject *other = pl_new_node(root, "@NNET2", DDB_NETWORK);
    DdbObject *sim = pl_new_node(root, "@NSIM", DDB_SIMULATION);
    std::vector<std::string> names;
    for (int i = 0; i < 12; i++)
        names.push_back("S" + std::to_string(i));
    std::vector<DdbObject *> args;
    for (int n = 0; n < 60; n++) {
        // About one netlist in five goes under the second network.
        DdbObject *nl = pl_new_node(pick(5) == 0 ? other : net, "@NL" + std::to_string(n), DDB_NETLIST);
        // The primitive in the middle gets no arguments; the LHS gets one to three and the RHS one
        // to four.
        for (DdbObject *params :
             {pl_new_node(nl, "@NLHS" + std::to_string(n), DDB_LHS_PARAMS), pl_new_primitive(nl, "AND"),
              pl_new_node(nl, "@NRHS" + std::to_string(n), DDB_RHS_PARAMS)}) {
            if (params->kind == DDB_PRIMITIVE)
                continue;
            int count = 1 + pick(params->kind == DDB_LHS_PARAMS ? 3 : 4);
            for (int a = 0; a < count; a++) {
                DdbObject *arg = pl_new_node(params, pl_unique_name(), DDB_ARGUMENT);
                // About one argument in three is complemented.
                pl_new_signal(arg, names[pick(12)], pick(3) == 0);
                args.push_back(arg);
            }
        }
    }
    // 400 clock statements naming S0 to S2 name those signals many times outside any netlist.
    for (int i = 0; i < 400; i++)
        pl_new_signal(pl_new_statement(sim, SIM_CLOCKF), names[pick(3)], pick(2));
    // Up to 20 arguments lose their signal link; picking an already emptied argument again does
    // nothing.
    for (int i = 0; i < 20; i++) {
        DdbObject *arg = args[pick(static_cast<int>(args.size()))];
        if (!arg->children.empty())
            ddbUnlink(arg->children.back(), arg);
    }
    // Each signal, with and without "@!", is tried at sides 0 to 4 on both networks, including
    // sides 0 and 4, which are out of range.
    for (DdbObject *network : {net, other})
        for (const std::string &n : names)
            for (const std::string &signal : {n, "@!" + n})
                for (int side = 0; side <= 4; side++)
                    EXPECT_EQ(kvl_find_netlist(network, signal, side),
                              netlist_by_definition(network, signal, side))
                        << signal << " side " << side;
}

TEST_F(DdbTest, NetlistQueries)
{
    DdbObject *root = obj("@NROOT", DDB_NRM);
    DdbObject *net = pl_new_node(root, "@NNET", DDB_NETWORK);
    DdbObject *nl = pl_new_node(net, "@NL1", DDB_NETLIST);
    DdbObject *lhs = pl_new_node(nl, "@NLHS", DDB_LHS_PARAMS);
    pl_new_primitive(nl, "AND");
    DdbObject *rhs = pl_new_node(nl, "@NRHS", DDB_RHS_PARAMS);
    pl_new_signal(pl_new_node(lhs, "@NA1", DDB_ARGUMENT), "OUTSIG", 0);
    pl_new_signal(pl_new_node(rhs, "@NA2", DDB_ARGUMENT), "IN1", 1);
    pl_new_signal(pl_new_node(rhs, "@NA3", DDB_ARGUMENT), "IN2", 0);
    // Side 3 is the first child here, the LHS, so OUTSIG is found there, while IN1 is found only
    // at side 1.
    EXPECT_EQ(kvl_find_netlist(net, "OUTSIG", 3), nl);
    EXPECT_EQ(kvl_find_netlist(net, "IN2", 1), nl);
    EXPECT_EQ(kvl_find_netlist(net, "IN1", 1), nl);
    EXPECT_EQ(kvl_find_netlist(net, "IN1", 3), nullptr);
    // A side beyond the child count finds nothing.
    EXPECT_EQ(kvl_find_netlist(net, "IN1", 9), nullptr);
    EXPECT_TRUE(kvl_is_used("IN2"));
    EXPECT_TRUE(kvl_is_used("IN1")); // through its complement node
    // OUTSIG appears only on the left, and it counts as used only once the equation below names
    // it.
    EXPECT_FALSE(kvl_is_used("OUTSIG"));
    DdbObject *eq = pl_new_node(root, "@NEQ", DDB_EQUATION);
    DdbObject *y = pl_new_signal(eq, "Y", 0);
    pl_new_signal(pl_new_operator(y, OP_AND, 0), "OUTSIG", 0);
    EXPECT_TRUE(kvl_is_used("OUTSIG"));
    EXPECT_FALSE(kvl_is_used("NOWHERE"));
}

TEST_F(DdbTest, ExpressionTextAndSignals)
{
    DdbObject *e = obj("E", DDB_NODE);
    DdbObject *orOp = pl_new_operator(e, OP_OR, 0);
    DdbObject *a1 = pl_new_operator(orOp, OP_AND, 0);
    pl_new_signal(a1, "A", 0);
    pl_new_signal(a1, "B", 0);
    DdbObject *a2 = pl_new_operator(orOp, OP_AND, 0);
    pl_new_signal(a2, "C", 0);
    pl_new_signal(a2, "D", 1);
    GrowString gs;
    kvl_expression_text(gs, e);
    // AND terms are joined with '*', OR with '+', and a complemented signal is written with a
    // leading '/'.
    EXPECT_EQ(gs.str(), "A*B+C*/D");
    GrowString bare;
    kvl_expression_text(bare, obj("LONE", DDB_NODE));
    // A node with no children is written as its own name.
    EXPECT_EQ(bare.str(), "LONE");
    DdbObject *sink = obj("SINK", DDB_NODE);
    // Signals are linked under sink in expression order, with complements under their "@!" names.
    kvl_collect_signals(sink, orOp);
    EXPECT_EQ(childNames(sink), "A,B,C,@!D");
}

TEST_F(DdbTest, DefaultConditionsRemoved)
{
    DdbObject *action = obj("ACT", DDB_TRANSITION_ACTION);
    DdbObject *sc1 = obj("SC1", DDB_STATE_CONDITION);
    DdbObject *sc2 = obj("SC2", DDB_STATE_CONDITION);
    DdbObject *sc3 = obj("SC3", DDB_STATE_CONDITION);
    DdbObject *d1 = obj("DEFCND_1", DDB_NODE);
    DdbObject *d2 = obj("DEFCND_2", DDB_NODE);
    DdbObject *d3 = obj("DEFCND_3", DDB_NODE);
    DdbObject *d4 = obj("DEFCND_4", DDB_NODE);
    DdbObject *other = obj("OTHER", DDB_NODE);
    for (DdbObject *x : {d1, d2, d3, d4, other})
        ddbLink(x, action);
    ddbLink(d1, sc1);
    ddbLink(d2, sc2);
    ddbLink(d3, sc3);
    ddbLink(obj("VCC", DDB_NODE), d1);
    DdbObject *expr = obj("EXPR", DDB_NODE);
    ddbLink(obj("A", DDB_NODE), expr);
    ddbLink(expr, d2);
    ddbLink(obj("PLAIN", DDB_NODE), d3);
    // Expected outcome: DEFCND_1 and DEFCND_2 give way to their child (VCC, EXPR) under their
    // state conditions, and DEFCND_4, linked only under the action, is deleted. DEFCND_3, holding
    // PLAIN, stays.
    kvl_remove_default_conditions(action);
    EXPECT_EQ(childNames(action), "DEFCND_3,OTHER");
    EXPECT_EQ(childNames(sc1), "VCC");
    EXPECT_EQ(childNames(sc2), "EXPR");
    EXPECT_EQ(childNames(sc3), "DEFCND_3");
    EXPECT_TRUE(d1->deleted);
    EXPECT_TRUE(d2->deleted);
    EXPECT_TRUE(d4->deleted);
    // EXPR is kept because it now stands in DEFCND_2's place under SC2.
    EXPECT_FALSE(expr->deleted);
    // The links left behind pass the store's own consistency check.
    EXPECT_EQ(ddbCheckLinks(), 0);
}

TEST_F(DdbTest, LegalNamesBelongToOneDesign)
{
    std::string first = kvl_legal_name("x.y");
    EXPECT_EQ(kvl_legal_name("X_Y_OTHER"), "X_Y_OTHER");
    // "x.y" was given QX_X46_Y, so asking for that name itself gives another identifier.
    EXPECT_NE(kvl_legal_name("QX_X46_Y"), first);
    // A released store starts a new design: its names are issued afresh.
    ddbReleaseStore();
    EXPECT_EQ(kvl_legal_name("QX_X46_Y"), "QX_X46_Y");
    // After the release, QX_X46_Y has just gone to the name QX_X46_Y, so "x.y" gets the 1 form.
    EXPECT_EQ(kvl_legal_name("x.y"), "QX_X46_Y1");
}
