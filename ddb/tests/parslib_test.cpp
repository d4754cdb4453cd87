// parslib_test.cpp: the parse library: signal naming (VCC/GND, prefixes,
// macro-local names), simulator and display names, the OPTIONS check,
// growable texts, the builders and the expression rewrites.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddbfixture.h"

// With the instance prefix set, the supply names still come out bare. The names are matched in any
// letter case, and a complement flag of 1 turns one supply into the other. pl_complement_name
// swaps the two supplies and toggles the "@!" marker on any other name. pl_toggle_marker only
// toggles the marker, so VCC becomes "@!VCC".
TEST_F(DdbTest, SignalsVccAndGnd)
{
    DdbObject *p = obj("P", DDB_NODE);
    pl_set_instance_prefix("U1.");
    EXPECT_EQ(pl_new_signal(p, "vcc", 0)->name, "VCC");
    EXPECT_EQ(pl_new_signal(p, "Vcc", 1)->name, "GND");
    EXPECT_EQ(pl_new_signal(p, "gnd", 1)->name, "VCC");
    EXPECT_EQ(pl_complement_name("vcc"), "GND");
    EXPECT_EQ(pl_complement_name("A"), "@!A");
    EXPECT_EQ(pl_complement_name("@!A"), "A");
    EXPECT_EQ(pl_toggle_marker("VCC"), "@!VCC");
}

// The prefix goes after the "@!" marker. A name that already starts with the prefix is not
// prefixed again. A name starting with "@" but not "@!" is kept as it stands. After a null prefix,
// names come out bare.
TEST_F(DdbTest, SignalsWithInstancePrefix)
{
    DdbObject *p = obj("P", DDB_NODE);
    pl_set_instance_prefix("U1.");
    EXPECT_EQ(pl_new_signal(p, "A", 0)->name, "U1.A");
    EXPECT_EQ(pl_new_signal(p, "@!A", 0)->name, "@!U1.A");
    EXPECT_EQ(pl_new_signal(p, "U1.A", 0)->name, "U1.A");
    EXPECT_EQ(pl_new_signal(p, "A", 1)->name, "@!U1.A");
    EXPECT_EQ(pl_new_signal(p, "@MACDEF", 0)->name, "@MACDEF");
    pl_set_instance_prefix(nullptr);
    EXPECT_EQ(pl_new_signal(p, "A", 0)->name, "A");
    // A signal of a name already made is the same object and is linked once. So six calls leave
    // four children, in the order of their first link.
    EXPECT_EQ(childNames(p), "U1.A,@!U1.A,@MACDEF,A");
}

// Inside a macro, a plain formal gets a generated local name that starts with "M" and the macro
// number and ends with the formal. A repeat of the same formal gets the same local name.
TEST_F(DdbTest, SignalsInsideAMacro)
{
    MacroLocalTable table;
    // The table and macro number, and then the in-macro flag, must be set before signals get local
    // names.
    pl_set_macro_context(&table, 3);
    pl_set_in_macro();
    DdbObject *p = obj("P", DDB_NODE);
    std::string x = pl_new_signal(p, "X", 0)->name;
    // Only the two ends are checked, because the middle of a local name is generated.
    EXPECT_EQ(x.substr(0, 3), "M3.");
    EXPECT_EQ(x.substr(x.size() - 2), ".X");
    EXPECT_EQ(pl_new_signal(p, "X", 0)->name, x);
    EXPECT_EQ(pl_new_signal(p, "@!X", 0)->name, "@!" + x);
    EXPECT_EQ(pl_new_signal(p, "X", 1)->name, "@!" + x);
    EXPECT_EQ(pl_new_signal(p, "@PRMDEF", 0)->name, "@PRMDEF");
    // X was seen in four forms but keeps one record. "@PRMDEF" is kept as it stands and adds none.
    ASSERT_EQ(table.records.size(), 1u);
    EXPECT_EQ(table.records[0].formal, "X");
    EXPECT_EQ(table.records[0].formalComplement, "@!X");
    // A complement formal seen first gives the record's complement name.
    std::string y = pl_new_signal(p, "@!Y", 0)->name;
    EXPECT_TRUE(ddbIsComplementName(y));
    // The lookup takes the plain formal and returns the local name without its marker. substr(2)
    // drops the "@!" from y.
    EXPECT_EQ(pl_macro_local_name(&table, 3, "Y"), y.substr(2));
    pl_clear_in_macro();
    EXPECT_FALSE(pl_in_macro());
}

TEST_F(DdbTest, DisplayNames)
{
    // The "@!" marker becomes a leading "/" in the slash form and a trailing prime in the prime
    // form, and is dropped in the bare form.
    EXPECT_EQ(pl_display_name("@!RESET", PL_NAME_SLASH), "/RESET");
    EXPECT_EQ(pl_display_name("@!RESET", PL_NAME_PRIME), "RESET'");
    EXPECT_EQ(pl_display_name("@!RESET", PL_NAME_BARE), "RESET");
    for (PlNameForm form : {PL_NAME_BARE, PL_NAME_SLASH, PL_NAME_PRIME})
        EXPECT_EQ(pl_display_name("RESET", form), "RESET");
}

// A name the simulator cannot take is replaced by "n_." and the object's id in base 16. Reserved
// words are refused in any letter case, as are a primitive name, the characters - $ < > and blank,
// a leading underscore and bytes above 127. A leading digit passes only when digitFlag is 1, but
// ".x" fails even then.
TEST_F(DdbTest, SimulatorNames)
{
    struct Case {
        const char *name;
        int digitFlag;
        bool kept;
    } cases[] = {
        {"CLK", 0, true},
        {"q.d#2", 0, true},
        {"n_.3f", 0, true},
        {"begin", 0, false},
        {"BEGIN", 0, false},
        {"Begin", 0, false},
        {"preload", 0, false},
        {"PRELOAD", 0, false},
        {"RORF", 0, false},
        {"a-b", 0, false},
        {"a$b", 0, false},
        {"a<b", 0, false},
        {"a>b", 0, false},
        {"a b", 0, false},
        {"_x", 0, false},
        {"9lives", 0, false},
        {"9lives", 1, true},
        {".x", 1, false},
        {"\xc3\xa9t\xc3\xa9", 0, false},
    };
    for (const Case &c : cases) {
        DdbObject *o = obj(c.name, DDB_NODE);
        // The replacement comes from the object's own id. An object with id 255, for example,
        // would be named "n_.FF".
        std::string want = c.kept ? c.name : "n_." + pl_to_text(o->id, 16);
        EXPECT_EQ(pl_sim_name(o, c.digitFlag), want) << c.name;
    }
    // A name of 513 characters is replaced, while one of 512 is kept.
    std::string longName(513, 'A');
    DdbObject *lo = obj(longName, DDB_NODE);
    EXPECT_EQ(pl_sim_name(lo, 0), "n_." + pl_to_text(lo->id, 16));
    EXPECT_EQ(pl_sim_name(obj(std::string(512, 'B'), DDB_NODE), 0), std::string(512, 'B'));
    // A complement object is named as its plain twin, with the twin's id.
    DdbObject *begin = ddbGetObj("begin");
    DdbObject *twin = obj("@!begin", DDB_NODE);
    EXPECT_EQ(pl_sim_name(twin, 0), "n_." + pl_to_text(begin->id, 16));
    // When the plain twin's name is acceptable, the marker is simply dropped.
    EXPECT_EQ(pl_sim_name(obj("@!CLK", DDB_NODE), 0), "CLK");
    // Every primitive name is a word the simulator keeps for itself.
    EXPECT_TRUE(pl_is_sim_word("ROIF"));
}

// Digits above 9 are upper-case letters, and zero gives "0". A base of 1 gives the same text as
// base 16. The full unsigned 32-bit range prints in base 10.
TEST_F(DdbTest, NumbersAsText)
{
    EXPECT_EQ(pl_to_text(255, 16), "FF");
    EXPECT_EQ(pl_to_text(0, 2), "0");
    EXPECT_EQ(pl_to_text(10, 2), "1010");
    EXPECT_EQ(pl_to_text(0xDEADBEEF, 1), "DEADBEEF");
    EXPECT_EQ(pl_to_text(4294967295u, 10), "4294967295");
}

TEST_F(DdbTest, OptionCheck)
{
    // Option names are matched in any letter case, and a known name with an accepted value reports
    // nothing.
    EXPECT_TRUE(pl_check_option("turbo", "yes", "KVLTODDB"));
    EXPECT_EQ(pl_error_count(), 0);
    EXPECT_FALSE(pl_check_option("NOPE", "maybe", "KVLTODDB"));
    EXPECT_EQ(pl_error_count(), 1); // only the name is reported
    // A known name with a value it does not accept also fails and adds one error.
    EXPECT_FALSE(pl_check_option("TURBO", "maybe", "KVLTODDB"));
    EXPECT_EQ(pl_error_count(), 2);
    EXPECT_EQ(pl_option_code("errorfile"), OPT_ERRORFILE);
    EXPECT_EQ(pl_option_code("Security"), OPT_SECURITY);
    // Only a whole name matches, so a known name with extra letters is unknown.
    EXPECT_EQ(pl_option_code("TURBOS"), -1);
}

// The buffer grows in blocks of 512. The first character takes one block. A block holds at most
// 511 characters, so the 512th moves the capacity to 1024.
TEST_F(DdbTest, GrowStringBlocks)
{
    GrowString gs;
    EXPECT_STREQ(gs.c_str(), "");
    pl_str_append_char(gs, 'a');
    EXPECT_EQ(gs.capacity(), 512u);
    pl_str_append(gs, std::string(510, 'b'));
    EXPECT_EQ(gs.size(), 511u);
    EXPECT_EQ(gs.capacity(), 512u);
    pl_str_append_char(gs, 'c');
    EXPECT_EQ(gs.capacity(), 1024u);
    EXPECT_EQ(gs.str(), "a" + std::string(510, 'b') + "c");
    // Only the first n characters are appended, here "xy".
    pl_str_append_n(gs, "xyz", 2);
    EXPECT_EQ(gs.str().substr(510), "bcxy");
    GrowString moved = std::move(gs);
    EXPECT_EQ(moved.size(), 514u);
    // The moved-from text is left empty.
    EXPECT_EQ(gs.size(), 0u);
    GrowString big;
    pl_str_append(big, std::string(2000, 'q'));
    // A single long append rounds the capacity up to a multiple of 512 that is above its length.
    EXPECT_EQ(big.capacity() % 512, 0u);
    EXPECT_GT(big.capacity(), 2000u);
}

// Each builder makes an object of its kind, fills that kind's record and links it under the given
// parent. The header and part get the fixed names "@NHDR" and "@NPART". The option gets an "@N"
// name.
TEST_F(DdbTest, Builders)
{
    DdbObject *root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
    DdbObject *decl = pl_new_node(root, "@NDECL", DDB_DECLARATION);
    DdbObject *hdr = pl_new_header(root, "Title");
    EXPECT_EQ(hdr->name, "@NHDR");
    EXPECT_EQ(ddbSpec<DdbHeaderSpec>(hdr)->text, "Title");
    DdbObject *part = pl_new_part(decl, "REF16");
    EXPECT_EQ(part->name, "@NPART");
    DdbObject *opt = pl_new_option(decl, "TURBO", "ON");
    EXPECT_EQ(opt->kind, DDB_OPTIONS);
    EXPECT_EQ(opt->name.substr(0, 2), "@N");
    EXPECT_EQ(ddbSpec<DdbOptionSpec>(opt)->value, "ON");
    DdbObject *out = pl_new_node(decl, "@NOUT", DDB_OUTPUT);
    DdbObject *io = pl_new_ioname(out, "P7");
    EXPECT_EQ(ddbSpec<DdbIonameSpec>(io)->pin, "P7");
    // The pin number of a new ioname starts at 0, and an empty pin text is kept.
    EXPECT_EQ(ddbSpec<DdbIonameSpec>(io)->vpin, 0);
    EXPECT_EQ(ddbSpec<DdbIonameSpec>(pl_new_ioname(out, ""))->pin, "");
    // The inversion 257 is stored as a byte: 257 minus 256 gives 1.
    DdbObject *op = pl_new_operator(pl_new_signal(nullptr, "Y", 0), OP_OR, 257);
    EXPECT_EQ(ddbSpec<DdbOperatorSpec>(op)->invert, 1); // taken as a byte
    // A flag of 1 names the variable by its complement.
    EXPECT_EQ(pl_new_variable(nullptr, "V", 1)->name, "@!V");
    EXPECT_EQ(pl_new_variable(nullptr, "V", 0)->kind, DDB_VARIABLE);
    DdbObject *st = obj("@NSTATE", DDB_STATE);
    DdbObject *sm = pl_new_sm_type(st, SM_MEALY);
    EXPECT_EQ(ddbSpec<DdbSmTypeSpec>(sm)->type, SM_MEALY);
    EXPECT_EQ(ddbSpec<DdbSmGlobalSpec>(pl_new_sm_global(sm, 4))->code, 4);
    DdbObject *sim = obj("@NSIM", DDB_SIMULATION);
    EXPECT_EQ(ddbSpec<DdbStatementSpec>(pl_new_statement(sim, SIM_CHECK))->kind, SIM_CHECK);
    EXPECT_EQ(ddbSpec<DdbPrimitiveSpec>(pl_new_primitive(obj("NL", DDB_NETLIST), "INP"))->type, "INP");
    // None of the builders broke a link count or the kind rule.
    EXPECT_EQ(ddbCheckLinks(), 0);
    // A refused link inside a builder is fatal.
    EXPECT_THROW(pl_new_node(out, "BAD", DDB_HEADER), PlFatal);
}

// Adding to an existing name appends the new value to the old one, so "1" and "3" give "13", and
// moves the attribute to the end.
TEST_F(DdbTest, AddAttrAppendsAndMoves)
{
    DdbObject *o = obj("O", DDB_NODE);
    pl_add_attr(o, "a", "1");
    pl_add_attr(o, "b", "2");
    pl_add_attr(o, "a", "3");
    ASSERT_EQ(o->attributes.size(), 2u);
    EXPECT_EQ(o->attributes[0].name, "b");
    EXPECT_EQ(o->attributes[1].name, "a");
    EXPECT_EQ(o->attributes[1].value, "13");
}

// Negating an operand signal links its complement at the end of the operator. The old signal had
// no other parent, so it is deleted. Negating an operator toggles its inversion in place and
// returns the operator. XOR and non-operators are fatal.
TEST_F(DdbTest, NegateSignalsAndOperators)
{
    DdbObject *e = obj("E", DDB_NODE);
    DdbObject *andOp = pl_new_operator(e, OP_AND, 0);
    DdbObject *a = pl_new_signal(andOp, "A", 0);
    pl_new_signal(andOp, "B", 0);
    DdbObject *na = pl_negate(andOp, a);
    EXPECT_EQ(na->name, "@!A");
    EXPECT_TRUE(a->deleted);
    EXPECT_EQ(childNames(andOp), "B,@!A");
    EXPECT_EQ(pl_negate(e, andOp), andOp);
    EXPECT_EQ(ddbSpec<DdbOperatorSpec>(andOp)->invert, 1);
    pl_negate(e, andOp);
    EXPECT_EQ(ddbSpec<DdbOperatorSpec>(andOp)->invert, 0);
    DdbObject *x = pl_new_operator(obj("F", DDB_NODE), OP_XOR, 0);
    EXPECT_THROW(pl_negate(nullptr, x), PlFatal);
    EXPECT_THROW(pl_negate(nullptr, obj("H", DDB_HEADER)), PlFatal);
}

// An operator with one operand is removed and its operand is lifted into the parent, carrying the
// inversion. So OR(AND'(X)) becomes OR(@!X). The call returns true when it changed something.
TEST_F(DdbTest, FlattenSingleOperandOperators)
{
    DdbObject *e = obj("E", DDB_NODE);
    DdbObject *orOp = pl_new_operator(e, OP_OR, 0);
    DdbObject *andOp = pl_new_operator(orOp, OP_AND, 1);
    pl_new_signal(andOp, "X", 0);
    EXPECT_TRUE(pl_flatten(orOp));
    EXPECT_EQ(childNames(orOp), "@!X");
    EXPECT_TRUE(andOp->deleted);
    EXPECT_FALSE(pl_flatten(orOp));

    // Nested: OR(A, AND(OR(B)), C) keeps its order around the lifted operand.
    DdbObject *f = obj("F", DDB_NODE);
    // OR(A, AND(D, OR'(AND(B, C)))): the one-operand OR' is removed, and its inversion moves onto
    // AND(B, C), which takes the second place in the middle AND.
    DdbObject *top = pl_new_operator(f, OP_OR, 0);
    pl_new_signal(top, "A", 0);
    DdbObject *mid = pl_new_operator(top, OP_AND, 0);
    pl_new_signal(mid, "D", 0);
    DdbObject *inner = pl_new_operator(mid, OP_OR, 1);
    DdbObject *deep = pl_new_operator(inner, OP_AND, 0);
    pl_new_signal(deep, "B", 0);
    pl_new_signal(deep, "C", 0);
    EXPECT_TRUE(pl_flatten(top));
    EXPECT_EQ(childNames(mid).substr(0, 2), "D,");
    EXPECT_EQ(ddbSpec<DdbOperatorSpec>(mid->children[1])->invert, 1); // the inversion moved down
    EXPECT_TRUE(inner->deleted);
}

// The store links a child once: an operand that the operator already holds
// stays in its one-operand group, so EQ(V, OR(V)) keeps both sides.
TEST_F(DdbTest, FlattenKeepsARepeatedOperand)
{
    DdbObject *s = obj("S", DDB_NODE);
    DdbObject *eq = pl_new_operator(s, OP_EQ, 0);
    DdbObject *left = pl_new_operator(eq, OP_OR, 0);
    pl_new_signal(left, "V", 0);
    DdbObject *right = pl_new_operator(eq, OP_OR, 0);
    pl_new_signal(right, "V", 0);
    pl_flatten(eq);
    ASSERT_EQ(eq->children.size(), 2u);
    EXPECT_TRUE(left->deleted);
    EXPECT_FALSE(right->deleted);
    // The left group is deleted and its V goes to the end. The right group cannot lift V, which eq
    // now holds, so it stays and comes first.
    EXPECT_EQ(childNames(eq->children[0]), "V");
    EXPECT_EQ(eq->children[1]->name, "V");
}

// The complement of an inverted one-operand group can be an operand the
// operator holds already: XOR(A, OR'(@!A)) keeps both sides, the second
// no longer inverted.
TEST_F(DdbTest, FlattenKeepsARepeatedComplement)
{
    // Lifting @!A with the group's inversion would give A, which the XOR already holds. So the
    // group stays, and its inversion is pushed into the operand instead.
    DdbObject *s = obj("S", DDB_NODE);
    DdbObject *x = pl_new_operator(s, OP_XOR, 0);
    pl_new_signal(x, "A", 0);
    DdbObject *group = pl_new_operator(x, OP_OR, 1);
    pl_new_signal(group, "A", 1);
    pl_flatten(x);
    ASSERT_EQ(x->children.size(), 2u);
    EXPECT_EQ(x->children[0]->name, "A");
    EXPECT_EQ(x->children[1], group);
    EXPECT_EQ(ddbSpec<DdbOperatorSpec>(group)->invert, 0);
    EXPECT_EQ(childNames(group), "A");
}

// From a position on, only the later operands are looked at: an operand
// before it is left as it stands, one after it is flattened as pl_flatten
// would, lifted operands going to the end.
TEST_F(DdbTest, FlattenFromLeavesEarlierOperands)
{
    // At position 1 lies OR(AND'(B)). Both one-operand levels collapse, leaving @!B in that place.
    DdbObject *s = obj("S", DDB_NODE);
    DdbObject *kept = pl_new_operator(s, OP_OR, 0);
    pl_new_signal(kept, "A", 0);
    DdbObject *later = pl_new_operator(s, OP_OR, 0);
    DdbObject *inverted = pl_new_operator(later, OP_AND, 1);
    pl_new_signal(inverted, "B", 0);
    EXPECT_TRUE(pl_flatten_from(s, 1));
    ASSERT_EQ(s->children.size(), 2u);
    EXPECT_EQ(s->children[0], kept);
    EXPECT_EQ(childNames(kept), "A");
    EXPECT_EQ(s->children[1]->name, "@!B");
    EXPECT_TRUE(later->deleted);
    // Nothing lies at position 2 or later. From 0, the first group is flattened and its A goes to
    // the end.
    EXPECT_FALSE(pl_flatten_from(s, 2));
    EXPECT_TRUE(pl_flatten_from(s, 0));
    EXPECT_EQ(childNames(s), "@!B,A");
}

// For both flags, the two product terms are evaluated over all four input pairs. With flag 1 the
// sum is true when A and B differ, and with flag 0 when they are equal.
TEST_F(DdbTest, ExpandXorTruthTable)
{
    DdbObject *a = obj("A", DDB_NODE), *b = obj("B", DDB_NODE);
    for (int flag = 0; flag <= 1; flag++) {
        DdbObject *e = obj("E" + std::to_string(flag), DDB_NODE);
        DdbObject *sum = pl_expand_xor(e, a, b, flag);
        ASSERT_EQ(sum->childCount, 2);
        for (int va = 0; va <= 1; va++)
            for (int vb = 0; vb <= 1; vb++) {
                auto lit = [&](DdbObject *n) {
                    bool neg = ddbIsComplementName(n->name);
                    // The literal's value comes from its name with the marker stripped: A takes va
                    // and any other name takes vb. A complemented literal inverts it.
                    int v = (neg ? n->name.substr(2) : n->name) == "A" ? va : vb;
                    return neg ? !v : v != 0;
                };
                bool any = false;
                for (DdbObject *term : sum->children) {
                    bool all = true;
                    for (DdbObject *l : term->children)
                        all = all && lit(l);
                    any = any || all;
                }
                EXPECT_EQ(any, flag ? (va != vb) : (va == vb)) << flag << va << vb;
            }
    }
}

// Lookup is by exact letter case, and the empty name finds nothing.
TEST_F(DdbTest, PrimitiveTable)
{
    const PrimitiveDef *roif = find_primitive("ROIF");
    ASSERT_NE(roif, nullptr);
    EXPECT_EQ(roif->type, 34);
    EXPECT_EQ(roif->outputs, 2);
    EXPECT_EQ(roif->inputs, 5);
    EXPECT_EQ(find_primitive("roif"), nullptr);
    EXPECT_EQ(find_primitive(""), nullptr);
    const PrimitiveDef *rorf = find_primitive("RORF");
    EXPECT_EQ(rorf->inFlags[1], PF_EDGE | PF_STORAGE_CTRL | PF_ARRAY);
    EXPECT_EQ(rorf->inFlags[2], 0x4a);
    EXPECT_EQ(rorf->inFlags[3], 0xc2);
    EXPECT_EQ(rorf->inFlags[4], 0x822);
    // The table has 44 entries with distinct types from 1 to 46. Types 16 and 17 are unused, which
    // accounts for 44. Each name finds its own entry's address.
    auto table = primitive_table();
    ASSERT_EQ(table.size(), 44u);
    std::set<int> types;
    for (const PrimitiveDef &d : table) {
        types.insert(d.type);
        EXPECT_EQ(find_primitive(d.name), &d);
        int flagged = 0;
        for (int i = 0; i < 6; i++)
            flagged += d.inFlags[i] != 0;
        // The first six input flag slots are set for every input up to six. ROIF's five inputs,
        // for example, give five set slots. An entry with 12 inputs sets only one slot.
        EXPECT_EQ(flagged, std::min<int>(d.inputs, d.inputs == 12 ? 1 : 6)) << d.name;
    }
    EXPECT_EQ(types.size(), 44u);
    EXPECT_EQ(types.count(16) + types.count(17), 0u);
    EXPECT_EQ(*types.begin(), 1);
    EXPECT_EQ(*types.rbegin(), 46);
}
