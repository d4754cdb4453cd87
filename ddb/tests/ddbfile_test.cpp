// ddbfile_test.cpp: the DDB text file: reference files that load and save
// back byte for byte, escapes and long texts, the reader's error codes on a
// table of malformed files, and the safe replacement of a saved file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "ddb/ddb.h"
#include "ddb/ddbfile.h"
#include "ddbfixture.h"
#include "support/breakh.h"

namespace {

// Writes the whole store into an in-memory stream and returns the text. The EXPECT marks a failed
// write but still returns whatever text reached the stream.
std::string saved()
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    EXPECT_EQ(ddbWriteFile(f), 0);
    fclose(f);
    // open_memstream only settles buf and len once fclose has flushed the stream, so the copy is
    // made after closing and the buffer is freed here.
    std::string text(buf, len);
    free(buf);
    return text;
}

// Parses a string as if it were a file, through a read-only memory stream over the string's own
// bytes. The const_cast only satisfies fmemopen's non-const parameter, and mode "r" never writes
// through it.
int loadText(const std::string &text)
{
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    // Gives the parser's return code; the detailed error stays in ddbStatus for the caller to
    // read.
    int rc = ddbParseFile(f);
    fclose(f);
    return rc;
}

// The design as plain text, independent of ids and walk order: every object
// by name with kind, spec, attributes and children oldest first.
std::string describe()
{
    // A map keyed by name sorts the lines, so the order ddbForEachObj walks in and the ids objects
    // got do not change the result.
    std::map<std::string, std::string> lines;
    ddbForEachObj([&](DdbObjectId, DdbObject *o) {
        std::ostringstream s;
        // The spec index separates spec kinds even for objects whose spec has none of the fields
        // printed below.
        s << o->kind << " spec:" << o->spec.index();
        // Each ddbSpec<T> lookup that yields null adds nothing, so only the matching spec kind
        // contributes its fields to the line.
        if (const char *t = ddbSpecText(o))
            s << "[" << t << "]";
        if (auto *op = ddbSpec<DdbOperatorSpec>(o))
            s << "[" << op->code << "," << op->invert << "]";
        if (auto *io = ddbSpec<DdbIonameSpec>(o))
            s << "[" << io->vpin << "]";
        if (auto *ov = ddbSpec<DdbOptionSpec>(o))
            s << "[" << ov->value << "]";
        // Attributes are printed in stored order, so a reordering between save and load also shows
        // as a difference.
        for (const DdbAttribute &a : o->attributes)
            s << " " << a.name << "=" << a.value;
        s << " :";
        for (DdbObject *c : o->children)
            s << " " << c->name;
        lines[o->name] = s.str();
        return 0;
    });
    std::string out;
    // Each line reads like "P <kind> spec:<index> note=x : C1 C2", one per object, in name order.
    for (auto &[name, line] : lines)
        out += name + " " + line + "\n";
    return out;
}

} // namespace

// An empty store still writes the version and counter header, and a header-only file loads with no
// objects.
TEST_F(DdbTest, EmptyStoreFile)
{
    EXPECT_EQ(saved(), "(ddb (ver 1 0 0) (uniq 0)\n)\n");
    // The counter is cleared first, so a reading of 42 after the load can only have come from the
    // file.
    ddbSetUniq(0);
    EXPECT_EQ(loadText("(ddb (ver 1 0 0) (uniq 42)\n)\n"), 0);
    EXPECT_EQ(ddbStatus(), 0);
    EXPECT_EQ(ddbObjCount(), 0);
    EXPECT_EQ(ddbGetUniq(), 42);
    EXPECT_EQ(saved(), "(ddb (ver 1 0 0) (uniq 42)\n)\n");
}

// A design with more generated names than 16 bits count: its file loads,
// saves back the same, and the names made after it go on from its counter.
TEST_F(DdbTest, GeneratedNamesBeyondSixteenBitsLoadAndResave)
{
    const std::string text =
        "(ddb (ver 1 0 0) (uniq 70002)\n"
        " (nodes\n"
        "  (cell (name \"@N70000\")(type 7))\n"
        "  (cell (name \"@N70001\")(type 14)(spec type (str \"1\"))(spec neg (str \"0\")))\n"
        " )\n"
        " (nets\n"
        "  (rel (name \"@N70000\")(chd \"@N70001\"))\n"
        " )\n"
        ")\n";
    // The load returns -1 for every kind of error, so the status is printed to tell which one it
    // was.
    ASSERT_EQ(loadText(text), 0) << ddbStatus();
    // 70002 is above 65535, so a counter kept in 16 bits would read back wrong here.
    EXPECT_EQ(ddbGetUniq(), 70002u);
    EXPECT_EQ(childNames(ddbGetObj("@N70000")), "@N70001");
    // Equality holds because the text is already in the writer's own layout: one space before
    // nodes and nets, and two before each item.
    EXPECT_EQ(saved(), text);
    std::string name;
    // The next generated name takes its number from the loaded counter.
    ASSERT_EQ(ddbMakeUniqueName(name), 0);
    EXPECT_EQ(name, "@N70002");
    ddbSetUniq(0);
    // 4294967295 is the largest 32-bit unsigned value; the malformed table refuses 4294967296, so
    // this is the top of the accepted range.
    EXPECT_EQ(loadText("(ddb (ver 1 0 0) (uniq 4294967295)\n)\n"), 0);
    EXPECT_EQ(ddbGetUniq(), DDB_UNIQ_MAX);
}

TEST_F(DdbTest, SmallReferenceSavesBackByteForByte)
{
    // The whole output is compared with the reference file, so any change of spacing, escapes or
    // order in the writer fails here.
    std::string path = std::string(TESTDATA_DIR) + "/reference_small.ddb";
    ASSERT_EQ(ddbLoad(path.c_str()), 0) << ddbStatus();
    EXPECT_EQ(saved(), slurp(path));

    DdbObject *hdr = ddbGetObj("@NHDR");
    ASSERT_NE(hdr, nullptr);
    // The header text keeps its quotes, percent sign and backslash, so the file's escapes for them
    // are undone on reading.
    EXPECT_EQ(ddbSpec<DdbHeaderSpec>(hdr)->text, "Counter \"4-bit\" 50% \\ rev");
    EXPECT_STREQ(ddbGetAttr(ddbGetObj("@NROOT"), "title"), "say \"hi\" 100% done \\o/");
    DdbObject *q = ddbGetObj("Q");
    EXPECT_STREQ(ddbGetAttr(q, "note"), "a%b");
    // An attribute name with a dash and a value that starts with '-' both come through.
    EXPECT_STREQ(ddbGetAttr(q, "SPEED-GRADE"), "-5");
    DdbObject *io = ddbGetObj("@N2");
    EXPECT_EQ(ddbSpec<DdbIonameSpec>(io)->pin, "P14");
    // The pin text and its number are held as two separate fields of the ioname spec.
    EXPECT_EQ(ddbSpec<DdbIonameSpec>(io)->vpin, 14);
    EXPECT_EQ(childNames(ddbGetObj("@NDECL")), "@N1,@NPART,OUT");
    EXPECT_EQ(ddbGetUniq(), 3);
    // The links built by the loader pass the store's own consistency check.
    EXPECT_EQ(ddbCheckLinks(), 0);
}

TEST_F(DdbTest, FullReferenceResavesInWalkOrder)
{
    std::string path = std::string(TESTDATA_DIR) + "/reference_full.ddb";
    ASSERT_EQ(ddbLoad(path.c_str()), 0) << ddbStatus();
    std::string design = describe();
    std::string first = saved();
    // The writer follows the store's walk order rather than the file's order, so the expected
    // output lives in a separate resaved file.
    EXPECT_EQ(first, slurp(std::string(TESTDATA_DIR) + "/reference_full.resaved.ddb"));
    // The spec numbers read from the file's texts must land in the typed spec fields.
    auto *op = ddbSpec<DdbOperatorSpec>(ddbGetObj("@N3"));
    EXPECT_EQ(op->code, OP_OR);
    EXPECT_EQ(op->invert, 1);
    EXPECT_EQ(ddbSpec<DdbSmTypeSpec>(ddbGetObj("@N5"))->type, SM_MEALY);
    EXPECT_EQ(ddbSpec<DdbSmGlobalSpec>(ddbGetObj("@N6"))->code, SM_DEFAULT_OUTPUT);
    EXPECT_EQ(ddbSpec<DdbStatementSpec>(ddbGetObj("@N7"))->kind, SIM_PRELOAD);
    EXPECT_EQ(ddbSpec<DdbPrimitiveSpec>(ddbGetObj("@N4"))->type, "RORF");

    // Another process loading the saved file holds the same design.
    ddbResetStore();
    // Reloading into an empty store and comparing descriptions checks the content regardless of
    // the layout.
    ASSERT_EQ(loadText(first), 0);
    EXPECT_EQ(describe(), design);
}

TEST_F(DdbTest, SavedDesignLoadsBackTheSame)
{
    // A design built through the store, with names and texts that need care.
    DdbObject *root = obj("@NROOT", DDB_NRM);
    DdbObject *eq = obj("@NEQN", DDB_EQUATION);
    ddbLink(eq, root);
    // Each name holds a character the writer has to escape or quote: a quote, percent signs, a
    // backslash, a space or parentheses. "x)" ends with the character that closes an item.
    std::vector<std::string> names = {"A\"B", "pct%1%", "back\\slash", "two words", "(paren)", "x)"};
    for (const std::string &n : names)
        ddbLink(obj(n, DDB_NODE), eq);
    DdbObject *weird = ddbGetObj("pct%1%");
    // Attribute names with a dash, a leading digit or a quote, and an empty name, must come back
    // too.
    ddbSetAttr(weird, "SPEED-GRADE", "7");
    ddbSetAttr(weird, "1st", "digit first");
    ddbSetAttr(weird, "a\"b", "quoted name");
    ddbSetAttr(weird, "", "empty name");
    // A quote and a percent sit deep inside a 1500-character text, and the 70000-character value
    // is far longer, so escapes and length are checked together.
    std::string longText(1500, 'x');
    longText[1021] = '"';
    longText[1400] = '%';
    std::string huge(70000, 'y');
    ddbSetAttr(weird, "long", longText);
    ddbSetAttr(weird, "huge", huge);
    // Line breaks and a carriage return inside a value must come back unchanged, although between
    // items the reader takes a carriage return as white space.
    ddbSetAttr(weird, "lines", "one\ntwo\r\nthree");
    DdbObject *hdr = obj("@NHDR", DDB_HEADER);
    ddbLink(hdr, root);
    ddbSetHeaderSpec(hdr, longText);
    // A counter set by hand must also make the round trip through the file.
    ddbSetUniq(77);
    // The description is taken before saving, so the reload is compared with what was built rather
    // than with what was written.
    std::string design = describe();
    std::string text = saved();

    ddbResetStore();
    ASSERT_EQ(loadText(text), 0) << ddbStatus();
    EXPECT_EQ(describe(), design);
    EXPECT_EQ(ddbGetUniq(), 77);
    EXPECT_EQ(std::string(ddbGetAttr(ddbGetObj("pct%1%"), "huge")), huge);
    EXPECT_EQ(ddbSpec<DdbHeaderSpec>(ddbGetObj("@NHDR"))->text, longText);
    // Position 1 counts from the newest child, so "x)", linked last, is found there.
    EXPECT_EQ(ddbGetNth(ddbGetObj("@NEQN"), 1, DDB_CHILDREN)->name, "x)");
    EXPECT_EQ(ddbLineCount() > 0, true);
}

TEST_F(DdbTest, ReaderQuirksOfOldFiles)
{
    // A '%' in a string starts a skip that drops the text read so far.
    ASSERT_EQ(loadText("(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type 7)"
                       "(attr note (str \"junk%12 skipped \\% still %kept\")))))"),
              0);
    // The text read before the last '%' is dropped, so only "kept" remains as the value.
    EXPECT_STREQ(ddbGetAttr(ddbGetObj("A"), "note"), "kept");
    // Names, strings and "(name" items are all accepted; extra words skipped.
    ASSERT_EQ(loadText("(ddb (ver 1 0 0) (nodes (cell B (type 7 extra))"
                       "(cell (name C more)(type +7)(attr (name x) (str \"1\"))(spec))))"),
              0);
    // An unquoted name, a bare word inside (name ...), extra words in an item, a '+' on the type
    // and an empty (spec) are all accepted.
    EXPECT_EQ(ddbGetObj("C")->kind, DDB_NODE);
    EXPECT_STREQ(ddbGetAttr(ddbGetObj("C"), "x"), "1");
    // A cell naming an existing object reuses it, kind unchanged.
    ASSERT_EQ(loadText("(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type 1)(attr note (str \"new\")))))"), 0);
    // A loads with type 1 into a store that already holds it: its kind stays, but its attribute
    // takes the new value.
    EXPECT_EQ(ddbGetObj("A")->kind, DDB_NODE);
    EXPECT_STREQ(ddbGetAttr(ddbGetObj("A"), "note"), "new");
    // Carriage returns between items are white space; a 1022-character text reads.
    std::string old(1022, 'z');
    ASSERT_EQ(loadText("(ddb (ver 1 0 0)\r\n (nodes\r\n  (cell (name \"D\")(type 7)(attr t (str \"" + old +
                       "\")))\r\n )\r\n)\r\n"),
              0);
    EXPECT_EQ(std::string(ddbGetAttr(ddbGetObj("D"), "t")), old);
}

TEST_F(DdbTest, ChildrenComeBackOldestFirst)
{
    DdbObject *p = obj("P", DDB_NODE);
    for (const char *n : {"C1", "C2", "C3"})
        ddbLink(obj(n, DDB_NODE), p);
    // C0 is placed before C2 in the oldest-first order, and the reload must keep that position.
    ddbInsertChild(p, ddbGetObj("C2"), obj("C0", DDB_NODE));
    std::string text = saved();
    ddbResetStore();
    ASSERT_EQ(loadText(text), 0);
    EXPECT_EQ(childNames(ddbGetObj("P")), "C1,C0,C2,C3");
    // Position 1 is the newest child, C3.
    EXPECT_EQ(ddbGetNthName(ddbGetObj("P"), 1, DDB_CHILDREN), std::string("C3"));
}

// One row of the table: a label printed on failure, the file text, and the status ddbStatus must
// hold after the load fails.
struct MalformedCase {
    const char *what;
    std::string text;
    int status;
};

TEST_F(DdbTest, MalformedFilesGiveTheirCodes)
{
    // H is the accepted header. N adds an open nodes section with three cells A, H and R of
    // different types, which each nets row closes itself.
    const std::string H = "(ddb (ver 1 0 0) ";
    const std::string N =
        H + "(nodes (cell (name \"A\")(type 7))(cell (name \"H\")(type 1))(cell (name \"R\")(type 0))";
    // Numbers are range-checked: a uniq above 32 bits or negative, and a type outside a byte, are
    // refused rather than wrapped. The last two rows fail the load but leave status 0.
    const MalformedCase cases[] = {
        {"empty file", "", DDB_E_EOF},
        {"no ddb keyword before ')'", ") (ddb (ver 1 0 0))", DDB_E_EOF},
        {"other version", "(ddb (ver 1 0 1))", DDB_E_VERSION},
        {"short version", "(ddb (ver 1 0))", DDB_E_VERSION},
        {"version as one word", "(ddb (ver 1.0.0))", DDB_E_VER_ITEM},
        {"no ver item", "(ddb (nodes))", DDB_E_VER_ITEM},
        {"uniq with two numbers", "(ddb (ver 1 0 0) (uniq 3 4))", DDB_E_VER_ITEM},
        {"uniq with a name", "(ddb (ver 1 0 0) (uniq x))", DDB_E_VER_ITEM},
        {"uniq beyond 32 bits", "(ddb (ver 1 0 0) (uniq 4294967296))", DDB_E_VER_ITEM},
        {"uniq far beyond 64 bits", "(ddb (ver 1 0 0) (uniq 99999999999999999999999))", DDB_E_VER_ITEM},
        {"negative uniq", "(ddb (ver 1 0 0) (uniq -1))", DDB_E_VER_ITEM},
        {"cut after the header", "(ddb (ver 1 0 0)", DDB_E_EOF},
        {"cut inside a cell", "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type 7)", DDB_E_EOF},
        {"cut inside a string", "(ddb (ver 1 0 0) (nodes (cell (name \"A", DDB_E_EOF},
        {"cell at top level", "(ddb (ver 1 0 0) (cell (name \"A\")(type 7)))", DDB_E_TOP_ITEM},
        {"nets without nodes", "(ddb (ver 1 0 0) (nets))", DDB_E_TOP_ITEM},
        {"junk after nodes", "(ddb (ver 1 0 0) (nodes) (uniq 3))", DDB_E_TOP_ITEM},
        {"cell without name", "(ddb (ver 1 0 0) (nodes (cell )))", DDB_E_CELL_NAME},
        {"empty name item", "(ddb (ver 1 0 0) (nodes (cell (name )(type 7))))", DDB_E_CELL_NAME},
        {"cell begins with type", "(ddb (ver 1 0 0) (nodes (cell (type 7))))", DDB_E_CELL},
        {"cell without type", "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(attr a (str \"1\")))))",
         DDB_E_CELL},
        {"cell with a chd item", "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type 7)(chd \"B\"))))",
         DDB_E_CELL},
        {"type without number", "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type x))))", DDB_E_TYPE},
        {"type beyond a byte", "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type 263))))", DDB_E_TYPE},
        {"type far beyond a byte",
         "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type -99999999999999999999))))", DDB_E_TYPE},
        {"type of a sign alone", "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type -))))", DDB_E_TYPE},
        {"attr without name", "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type 7)(attr (str \"v\")))))",
         DDB_E_ATTR_NAME},
        {"attr without str", "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type 7)(attr a v))))", DDB_E_STR},
        {"str without string", "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type 7)(attr a (str )))))",
         DDB_E_STR},
        {"rel in nodes", "(ddb (ver 1 0 0) (nodes (rel (name \"A\")(chd \"A\"))))", DDB_E_SECTION},
        {"cell in nets", (N + ") (nets (cell (name \"B\")(type 7))))"), DDB_E_SECTION},
        {"chd without name", (N + ") (nets (rel (name \"R\")(chd ))))"), DDB_E_CHD},
        {"rel without chd", (N + ") (nets (rel (name \"R\"))))"), DDB_E_REL},
        {"rel without parent", (N + ") (nets (rel )))"), DDB_E_REL},
        {"attr among chd", (N + ") (nets (rel (name \"R\")(chd \"H\")(attr a (str \"\")))))"), DDB_E_REL},
        {"spec without str", "(ddb (ver 1 0 0) (nodes (cell (name \"H\")(type 1)(spec hdr x))))", DDB_E_SPEC},
        {"spec field of another kind",
         "(ddb (ver 1 0 0) (nodes (cell (name \"H\")(type 1)(spec prim (str \"x\")))))", DDB_E_SPEC},
        {"spec number not a number",
         "(ddb (ver 1 0 0) (nodes (cell (name \"O\")(type 14)(spec type (str \"or\")))))", DDB_E_SPEC},
        {"spec on a kind without spec",
         "(ddb (ver 1 0 0) (nodes (cell (name \"A\")(type 7)(spec hdr (str \"x\")))))", DDB_E_BAD_ARG},
        {"kind rule refuses the link", (N + ") (nets (rel (name \"A\")(chd \"H\"))))"), DDB_E_KIND_RULE},
        {"root as a child", (N + ") (nets (rel (name \"A\")(chd \"R\"))))"), DDB_E_NEVER_CHILD},
        {"child not defined", (N + ") (nets (rel (name \"R\")(chd \"Nope\"))))"), 0},
        {"parent not defined", (N + ") (nets (rel (name \"Nope\")(chd \"A\"))))"), 0},
    };
    for (const MalformedCase &c : cases) {
        // The store is reset before each row, so objects left by an earlier row cannot change how
        // this one resolves.
        ddbResetStore();
        EXPECT_EQ(loadText(c.text), -1) << c.what;
        EXPECT_EQ(ddbStatus(), c.status) << c.what;
    }
    ddbResetStore();
    // A path that cannot be opened fails with DDB_E_OPEN before any parsing.
    EXPECT_EQ(ddbLoad("/nonexistent/dir/x.ddb"), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_OPEN);
    // A directory opens but holds no text.
    ddbResetStore();
    EXPECT_EQ(ddbLoad("/"), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_EOF);
}

TEST_F(DdbTest, FilesThatLoad)
{
    // Leading junk before "(ddb", a '+' on a version number and an empty nets section are all
    // accepted.
    const char *good[] = {
        "(ddb (ver 1 0 0))",
        "(ddb (ver 1 0 0) (nodes))",
        "(ddb (ver 1 0 0) (nodes) (nets))",
        "junk before (ddb (ver +1 0 0) (uniq 5) (nodes (cell (name \"A\")(type 7))))",
        "(ddb (ver 1 0 0 1234567890123) (nodes))", // a number of more than 12 digits is ignored
    };
    for (const char *text : good) {
        ddbResetStore();
        EXPECT_EQ(loadText(text), 0) << text;
        EXPECT_EQ(ddbStatus(), 0) << text;
    }
}

TEST_F(DdbTest, TokenizerTable)
{
    // Leading spaces are skipped and a '+' sign is dropped from a number. "( cell" and "(   attr"
    // each become a single keyword token despite the spaces.
    std::string text = "  +12 -3 name_1 @N4 \"a\\\"b\" ( cell (   attr (&x (1 ) ,";
    FILE *f = fmemopen(text.data(), text.size(), "r");
    std::string tok;
    int kw;
    struct Want {
        int type;
        const char *text;
        int kw;
    };
    // A '(' before a word makes one keyword token, with kw set only for known words. Before a
    // number it stands alone with empty text, and ',' comes back as its own code and text.
    const Want wants[] = {
        {DDB_TOK_NUMBER, "12", 0},
        {DDB_TOK_NUMBER, "-3", 0},
        {DDB_TOK_NAME, "name_1", 0},
        {DDB_TOK_NAME, "@N4", 0},
        {DDB_TOK_NAME, "a\"b", 0},
        {DDB_TOK_KEYWORD, "cell", DDB_KW_CELL},
        {DDB_TOK_KEYWORD, "attr", DDB_KW_ATTR},
        {DDB_TOK_KEYWORD, "&x", 0},
        {DDB_TOK_LPAREN, "", 0},
        {DDB_TOK_NUMBER, "1", 0},
        {DDB_TOK_RPAREN, ")", 0},
        {',', ",", 0},
        {DDB_TOK_EOF, "", 0},
    };
    for (const Want &w : wants) {
        EXPECT_EQ(ddbNextToken(f, tok, kw), w.type) << w.text;
        EXPECT_EQ(tok, w.text);
        EXPECT_EQ(kw, w.kw) << w.text;
    }
    fclose(f);
    const char *words[] = {"attr", "cell", "chd", "ddb",  "name", "nets", "nodes",
                           "rel",  "spec", "str", "type", "uniq", "ver"};
    // The codes are listed in the same order as words; "Cell" giving 0 shows that the lookup is
    // case-sensitive.
    const int codes[] = {7, 1, 5, 9, 3, 11, 10, 4, 14, 13, 2, 15, 8};
    for (size_t i = 0; i < std::size(words); i++)
        EXPECT_EQ(ddbKeyword(words[i]), codes[i]) << words[i];
    EXPECT_EQ(ddbKeyword("Cell"), 0);
    EXPECT_EQ(ddbKeyword("zzz"), 0);
}

TEST_F(DdbTest, UnloadWritesAndReleases)
{
    std::string path = tempPath("unload.ddb");
    DdbObject *p = obj("P", DDB_NODE);
    ddbLink(obj("C", DDB_NODE), p);
    ddbSetUniq(9);
    // With a second argument of 1 the store is written and kept, so both objects remain.
    ASSERT_EQ(ddbUnload(path.c_str(), 1), 0);
    EXPECT_EQ(ddbObjCount(), 2);
    std::string text = slurp(path);
    // With 0 the same store is written again and then released, and the file comes out identical.
    ASSERT_EQ(ddbUnload(path.c_str(), 0), 0);
    EXPECT_EQ(slurp(path), text);
    EXPECT_EQ(ddbObjCount(), 0);
    // Releasing also hands back all of the store's memory.
    EXPECT_EQ(ddbMemInUse(), 0);
    EXPECT_EQ(ddbGetUniq(), 9); // counters go on after a release
    ASSERT_EQ(ddbLoad(path.c_str()), 0);
    EXPECT_EQ(childNames(ddbGetObj("P")), "C");

    // A file that cannot be created: nothing released.
    EXPECT_EQ(ddbUnload("/nonexistent/dir/x.ddb", 0), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_CREATE);
    // A file that cannot be created leaves the store as it was, so the design is not lost.
    EXPECT_EQ(ddbObjCount(), 2);
    // Release without writing.
    EXPECT_EQ(ddbUnload(nullptr, 0), 0);
    // A null path skips the write and only releases.
    EXPECT_EQ(ddbObjCount(), 0);
    std::remove(path.c_str());
}

TEST_F(DdbTest, WriteErrorsAreReported)
{
    // /dev/full opens but fails every write for lack of space, which reaches the writer's error
    // path without filling a disk.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    obj("A", DDB_NODE);
    // A write failure is reported with the same code as a file that cannot be created.
    EXPECT_EQ(ddbWriteFile(full), -1);
    EXPECT_EQ(ddbStatus(), DDB_E_CREATE);
    fclose(full);
}

// Runs `child` in a forked copy of this process; gives its exit status, or
// -1 when it did not end by exiting.
static int exit_status_of(const std::function<int()> &child)
{
    // Streams are flushed first, so output buffered before the fork cannot be written a second
    // time by the child.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal makes WIFEXITED false, giving -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A rewrite that runs out of room leaves the old file as it was and keeps
// the store (the file size limit stands in for a full disk).
TEST_F(DdbTest, FailedRewriteKeepsTheOldFile)
{
    std::string path = tempPath("rewrite.ddb");
    obj("OLD", DDB_NODE);
    ASSERT_EQ(ddbUnload(path.c_str(), 0), 0);
    std::string before = slurp(path);
    EXPECT_EQ(exit_status_of([&] {
                  // Going over RLIMIT_FSIZE raises SIGXFSZ, which would kill the child; with the
                  // signal ignored, the write fails with an error instead.
                  signal(SIGXFSZ, SIG_IGN);
                  // 2000 nodes make a file far larger than the 4096-byte limit set below.
                  for (int i = 0; i < 2000; i++) {
                      DdbObject *o;
                      ddbCreateObj("BIG" + std::to_string(i), DDB_NODE, o);
                  }
                  struct rlimit lim = {4096, 4096};
                  // The limit is set only in the child, and only after the objects exist, so the
                  // parent is unaffected.
                  setrlimit(RLIMIT_FSIZE, &lim);
                  int rc = ddbUnload(path.c_str(), 0);
                  // The parent's unload released OLD, so the child's store holds exactly these
                  // 2000 nodes. The child exits 0 only if the unload failed with DDB_E_CREATE and
                  // kept them all.
                  return rc == -1 && ddbStatus() == DDB_E_CREATE && ddbObjCount() == 2000 ? 0 : 1;
              }),
              0);
    // The parent checks that the old file's bytes survived the child's failed rewrite.
    EXPECT_EQ(slurp(path), before);
    std::remove(path.c_str());
}

// A break that comes while the file is written ends the run before the new
// file takes the old one's place: the old file stays, no temporary is left.
TEST_F(DdbTest, BreakDuringRewriteKeepsTheOldFile)
{
    std::string path = tempPath("broken.ddb");
    obj("OLD", DDB_NODE);
    ASSERT_EQ(ddbUnload(path.c_str(), 0), 0);
    std::string before = slurp(path);
    EXPECT_EQ(exit_status_of([&] {
                  breakh_reset();
                  push_abort_lines("TEST");
                  obj("NEW", DDB_NODE);
                  // SIGINT is raised before the unload starts.
                  raise(SIGINT);
                  ddbUnload(path.c_str(), 0);
                  // Exit status 1 is expected, so reaching this return would mean the break did
                  // not end the child during the unload.
                  return 9;
              }),
              1);
    EXPECT_EQ(slurp(path), before);
    // The scratch directory must list only the old file, with no other entry beside it.
    EXPECT_EQ(scratch.listing(), "broken.ddb\n");
}
