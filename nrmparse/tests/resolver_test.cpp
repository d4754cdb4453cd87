// Tests of macro libraries and macro expansion. The libraries are written
// byte for byte by the test from the file layout (so a definition the
// builder would refuse can be tried too); one test reads a library that the
// builder made from a source.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "nrm_util.h"
#include "nrmparse/mlib.h"
#include "platform/files.h"
#include "support/config.h"

namespace {

// One library entry: `name` goes into the 9-byte name field of the entry table and `text` is the
// definition stored after the table.
struct Macro {
    std::string name;
    std::string text;
};

// Writes `v` as two bytes, low byte first, and drops the bits above 16; 0x1234 gives 0x34 then
// 0x12.
void put16(std::string &s, unsigned v)
{
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}

// Four bytes, low half first, so the whole value is little-endian.
void put32(std::string &s, unsigned v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// A library file: two 64-byte blocks (the identification from byte 27 of
// the first), the count, the entries and the texts.
std::string library_bytes(const std::vector<Macro> &macros, const std::string &magic = "MLIB", int count = -1)
{
    // The two 64-byte blocks start as zero bytes, with "test library" at byte 0 and `magic` at
    // byte 27. A `count` of -1 writes the true entry count, while any other value lets the library
    // claim more or fewer entries than it holds.
    std::string s(128, '\0');
    s.replace(0, 12, "test library");
    s.replace(27, magic.size(), magic);
    // The count sits at bytes 128 and 129, so the entry table starts at byte 130.
    put16(s, static_cast<unsigned>(count < 0 ? macros.size() : count) & 0xffff);
    // Each entry takes 17 bytes: a 9-byte name, a 4-byte offset and a 4-byte size. With two macros
    // the first text starts at 130 + 34 = 164, the offset BuilderAndReaderAgree expects.
    unsigned offset = 130 + 17 * static_cast<unsigned>(macros.size());
    for (const Macro &m : macros) {
        // Each name is padded with zero bytes to 9; every name in MACROS fits.
        std::string name(9, '\0');
        name.replace(0, m.name.size(), m.name);
        s += name;
        put32(s, offset);
        put32(s, static_cast<unsigned>(m.text.size()));
        // The texts follow the table back to back in entry order, so each offset is the previous
        // one plus the previous size.
        offset += static_cast<unsigned>(m.text.size());
    }
    for (const Macro &m : macros)
        s += m.text;
    return s;
}

// The library's definitions. NODEF lacks a DEFAULT list, NESTED calls AND2, SELF calls itself and
// READS uses an undriven U; BADHDR, BADDEF and NOEND are malformed. Failures expects the error of
// each.
const std::vector<Macro> MACROS = {
    {"AND2", "AND2 (A, B, Y)\nDEFAULT: (GND, GND, )\nEQUATIONS:\n    Y = A * B;\nENDEF\n"},
    {"M1", "M1 (X, Y, Z)\nDEFAULT: (, VCC, )\nEQUATIONS:\n    Z = X * Y;\nENDEF\n"},
    {"M2", "M2 (X, Y, Z)\nDEFAULT: (, , )\nNETWORK:\n    Y = NORF (T, X, , )\n"
           "EQUATIONS:\n    T = X;\n    Z = X * T;\nENDEF\n"},
    {"LOCAL", "LOCAL (A, Y)\nDEFAULT: (GND, )\nEQUATIONS:\n    T = A';\n    Y = T * A;\nENDEF\n"},
    {"NODEF", "NODEF (A, Y)\nEQUATIONS:\n    Y = A;\nENDEF\n"},
    {"NESTED", "NESTED (A, Y)\nDEFAULT: (, )\nNETWORK:\n    AND2 (A, A, Y)\nENDEF\n"},
    {"SELF", "SELF (A, Y)\nDEFAULT: (, )\nNETWORK:\n    SELF (A, Y)\nENDEF\n"},
    {"READS", "READS (A, Y)\nDEFAULT: (, )\nEQUATIONS:\n    Y = A * U;\nENDEF\n"},
    {"BADHDR", "BADHDR (A; Y)\nDEFAULT: (, )\nENDEF\n"},
    {"BADDEF", "BADDEF (A, Y)\nDEFAULT: (VCC GND)\nEQUATIONS:\n    Y = A;\nENDEF\n"},
    {"NOEND", "NOEND (A, Y)\nDEFAULT: (, )\nEQUATIONS:\n    Y = A;\n"},
};

// Three inputs and two outputs; each test appends its network lines, and `expand` adds END$.
const std::string DESIGN_HEAD = "PART: P22V10\nINPUTS: A@2 B@3 C@4\nOUTPUTS: Y@23 Z@22\nNETWORK:\n"
                                "    A = INP(A)\n    B = INP(B)\n    C = INP(C)\n";

class Resolver : public ::testing::Test {
protected:
    // Every test starts from a reset parser state and a fresh library of MACROS; `lib` keeps the
    // path returned by `write`, which is used both for expansion and for %L in the expected
    // messages.
    void SetUp() override
    {
        reset_nrm_world();
        lib = dir.write("macros.lib", library_bytes(MACROS));
    }
    void TearDown() override
    {
        // Clears the DDB store and the message channel so that objects and messages cannot leak
        // into the next test.
        ddbResetStore();
        msgchan_reset();
    }
    // Parses the design under the optional prefix, expects the parse to succeed and to have found
    // a macro call, then expands with `lib`. `ok` is replaced by the expansion's result, and the
    // messages stay in the returned result.
    NrmResult expand(const std::string &network, bool notes = true, const char *prefix = nullptr)
    {
        NrmResult r = parse_nrm(DESIGN_HEAD + network + "END$\n", prefix);
        EXPECT_TRUE(r.ok) << r.messages;
        EXPECT_TRUE(r.macros);
        r.ok = expand_nrm(r, lib, notes);
        return r;
    }
    ScratchDir dir{"resolver_"};
    std::string lib;
};

TEST_F(Resolver, FormalsActualsAndDefaults)
{
    // The second actual is empty, and M1's DEFAULT list gives VCC for that place.
    NrmResult r = expand("    M1 (A, , YI)\n    Y = CONF(YI, VCC)\n");
    EXPECT_TRUE(r.ok) << r.messages;
    // The empty second argument takes the default VCC.
    EXPECT_EQ(section_of(nrm_text(r.root), "EQUATIONS:"), "EQUATIONS:  \n"
                                                          "    YI = A * VCC; `note=\" <macro #1>\"\n");
    // The @NNET object's note keeps the call with its spaces removed and the same marker as the
    // equation it produced.
    EXPECT_STREQ(ddbGetAttr(ddbGetObj("@NNET"), "note"), "\n    M1 (A,,YI) <macro #1>\n");
}

TEST_F(Resolver, LocalsPerInstanceAndPruning)
{
    // Notes are off, so no "<macro" marker may appear; both M2 calls leave Z empty.
    NrmResult r = expand("    M2 (A, YA, )\n    M2 (B, YB, )\n", false);
    EXPECT_TRUE(r.ok) << r.messages;
    // Each instance has its own T; Z, left empty, became a signal of its
    // instance, and the equation that only drives it is gone.
    std::vector<std::string> locals;
    ddbForEachObj([&](DdbObjectId, DdbObject *o) {
        // Collects the nodes whose names contain ".T" and start with "M", which are the
        // instance-local T signals.
        if (o->kind == DDB_NODE && o->name.find(".T") != std::string::npos && o->name[0] == 'M')
            locals.push_back(o->name);
        return 0;
    });
    ASSERT_EQ(locals.size(), 2u);
    EXPECT_NE(locals[0], locals[1]);
    // Instance names are numbered by call order, so the two T's lie under M1.@N and M2.@N.
    EXPECT_TRUE(locals[0].starts_with("M1.@N") || locals[1].starts_with("M1.@N"));
    EXPECT_TRUE(locals[0].starts_with("M2.@N") || locals[1].starts_with("M2.@N"));
    std::string text = nrm_text(r.root);
    EXPECT_EQ(text.find("<macro"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 2 + 3 + 2) << text; // INP, NORF, T = ...
}

TEST_F(Resolver, LocalReadButUndrivenIsKept)
{
    // U is read by the instance's equation and driven by nothing: pruning
    // keeps it, and the design checks report it.
    NrmResult r = expand("    READS (A, YI)\n    Y = CONF(YI, VCC)\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_FALSE(r.fatal);
    EXPECT_FALSE(check_nrm(r));
    EXPECT_NE(r.messages.find("ERROR E4381-NRMSEM:  Signal M1."), std::string::npos) << r.messages;
}

TEST_F(Resolver, MacroLocalNamesPassTheChecks)
{
    // LOCAL's T = A' is both driven and read inside the instance; Z is driven from C, so every
    // output is used and the checks pass.
    NrmResult r = expand("    LOCAL (A, YI)\n    Y = CONF(YI, VCC)\n    Z = CONF(C, VCC)\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_TRUE(check_nrm(r)) << r.messages;
}

TEST_F(Resolver, PrefixedDesigns)
{
    // M2 is instance 1 and LOCAL instance 2, so their locals appear as U1.M1. and U1.M2.
    NrmResult r = expand("    M2 (A, YA, )\n    LOCAL (B, YI)\n    Y = CONF(YI, VCC)\n", true, "U1.");
    EXPECT_TRUE(r.ok) << r.messages;
    std::string text = nrm_text(r.root);
    EXPECT_NE(text.find("U1.YA = NORF (U1.M1."), std::string::npos) << text;
    EXPECT_NE(text.find("U1.YI = U1.M2."), std::string::npos) << text;
    // The unread equation of instance 1 was pruned under the prefix too:
    // only T is left of its equations.
    std::string eqs = section_of(text, "EQUATIONS:");
    // The first equation of instance 1 is found, then a second one must be absent.
    size_t first = eqs.find("\n    U1.M1.");
    ASSERT_NE(first, std::string::npos) << eqs;
    EXPECT_EQ(eqs.find("\n    U1.M1.", first + 1), std::string::npos) << eqs;
}

// A DEFAULT supply of an omitted argument stays VCC (or GND) under a
// signal-name prefix: the supplies take no prefix, so the instance reads
// the design's VCC, not an undriven U1.VCC.
TEST_F(Resolver, DefaultSuppliesTakeNoPrefix)
{
    // The same call as in FormalsActualsAndDefaults, but under "U1."; the default VCC must stay
    // unprefixed, or the check below would find it undriven.
    NrmResult r = expand("    M1 (A, , YI)\n    Y = CONF(YI, VCC)\n", true, "U1.");
    EXPECT_TRUE(r.ok) << r.messages;
    std::string text = nrm_text(r.root);
    EXPECT_NE(text.find("    U1.YI = U1.A * VCC;"), std::string::npos) << text;
    EXPECT_EQ(text.find("U1.VCC"), std::string::npos) << text;
    EXPECT_TRUE(check_nrm(r)) << r.messages;
}

TEST_F(Resolver, Failures)
{
    // A call line and the exact text of every message it must give; %L stands for the library
    // path.
    struct Case {
        const char *call;
        const char *messages;
    } cases[] = {
        {"    NONE (A, Y)\n", "ERROR E4420-RESOLVER:  Macro NONE is in no macro library.\n"},
        {"    AND2 (A, Y)\n",
         "ERROR E4421-RESOLVER:  Macro AND2 has another number of parameters than its call.\n"},
        {"    NODEF (A, Y)\n",
         "ERROR E4432-RESOLVER:  Macro NODEF in %L: the DEFAULT list does not match the "
         "parameters.\n"},
        {"    NESTED (A, Y)\n",
         "ERROR E4433-RESOLVER:  (In macro definition -- NESTED) Macro call AND2 inside a "
         "macro definition cannot be expanded.\n"
         "ERROR E4431-RESOLVER:  Expansion of macro NESTED from %L failed.\n"},
        {"    SELF (A, Y)\n",
         "ERROR E4434-RESOLVER:  (In macro definition -- SELF) Macro SELF calls itself.\n"
         "ERROR E4431-RESOLVER:  Expansion of macro SELF from %L failed.\n"},
        {"    BADHDR (A, Y)\n", "ERROR E4424-RESOLVER:  (In macro definition -- BADHDR) Parameter followed "
                                "by \";\" instead of \",\" or "
                                "\")\".\n"
                                "ERROR E4426-RESOLVER:  (In macro definition -- BADHDR) ENDEF missing at the "
                                "end of the definition.\n"
                                "ERROR E4431-RESOLVER:  Expansion of macro BADHDR from %L failed.\n"},
        {"    BADDEF (A, Y)\n",
         "ERROR E4425-RESOLVER:  (In macro definition -- BADDEF) Bad DEFAULT entry GND: "
         "VCC, GND or nothing expected.\n"
         "ERROR E4431-RESOLVER:  Expansion of macro BADDEF from %L failed.\n"},
        {"    NOEND (A, Y)\n",
         "ERROR E4426-RESOLVER:  (In macro definition -- NOEND) ENDEF missing at the end of "
         "the definition.\n"
         "ERROR E4431-RESOLVER:  Expansion of macro NOEND from %L failed.\n"},
    };
    for (const Case &c : cases) {
        // Each case starts from a reset state. The messages are compared whole and in order: a
        // definition error is followed by the E4431 line for the failed expansion.
        reset_nrm_world();
        NrmResult r = expand(c.call);
        EXPECT_FALSE(r.ok) << c.call;
        std::string expected = c.messages;
        for (size_t at; (at = expected.find("%L")) != std::string::npos;)
            expected.replace(at, 2, lib);
        EXPECT_EQ(r.messages, expected) << c.call;
    }
}

TEST_F(Resolver, LibraryFiles)
{
    // A file name, its bytes and the exact expected messages; an empty text means the library
    // works, as the `ok` check below requires.
    struct Case {
        std::string name;
        std::string bytes;
        const char *messages; // %L: the library's path
    } cases[] = {
        {"bad.lib", library_bytes(MACROS, "MLIX"),
         "ERROR E4429-RESOLVER:  %L is not a macro library: its identification is wrong.\n"
         "ERROR E4428-RESOLVER:  No macro library could be opened.\n"
         "ERROR E4420-RESOLVER:  Macro AND2 is in no macro library.\n"},
        {"TTL.LIB", library_bytes(MACROS, "MLIB"),
         "ERROR E4429-RESOLVER:  %L is not a macro library: its identification is wrong.\n"
         "ERROR E4428-RESOLVER:  No macro library could be opened.\n"
         "ERROR E4420-RESOLVER:  Macro AND2 is in no macro library.\n"},
        {"ttl.lib", library_bytes(MACROS, "Keld II"), ""},
        {"many.lib", library_bytes(MACROS, "MLIB", 513),
         "ERROR E4430-RESOLVER:  Macro library %L has a bad entry count or entry table.\n"
         "ERROR E4428-RESOLVER:  No macro library could be opened.\n"
         "ERROR E4420-RESOLVER:  Macro AND2 is in no macro library.\n"},
        {"short.lib", library_bytes(MACROS, "MLIB", 100),
         "ERROR E4430-RESOLVER:  Macro library %L has a bad entry count or entry table.\n"
         "ERROR E4428-RESOLVER:  No macro library could be opened.\n"
         "ERROR E4420-RESOLVER:  Macro AND2 is in no macro library.\n"},
        {"cut.lib", library_bytes(MACROS).substr(0, 100),
         "ERROR E4429-RESOLVER:  %L is not a macro library: its identification is wrong.\n"
         "ERROR E4428-RESOLVER:  No macro library could be opened.\n"
         "ERROR E4420-RESOLVER:  Macro AND2 is in no macro library.\n"},
    };
    for (const Case &c : cases) {
        reset_nrm_world();
        // Each case writes its own file and points `lib` at it, for both the expansion and %L.
        lib = dir.write(c.name, c.bytes);
        NrmResult r = expand("    AND2 (A, B, YI)\n");
        std::string expected = c.messages;
        for (size_t at; (at = expected.find("%L")) != std::string::npos;)
            expected.replace(at, 2, lib);
        EXPECT_EQ(r.messages, expected) << c.name;
        EXPECT_EQ(r.ok, expected.empty()) << c.name;
    }
}

TEST_F(Resolver, ConfiguredLibraries)
{
    // PLD_MLIB lists the libraries, found in the current directory or on
    // KELDPATH; a value not found is passed over; a seventeenth library is
    // refused, the calls are still expanded and the expansion fails.
    std::string values;
    // lib0.lib to lib16.lib, seventeen valid libraries; the configuration lists missing.lib before
    // them.
    for (int i = 0; i < 17; ++i) {
        dir.write("lib" + std::to_string(i) + ".lib", library_bytes(MACROS));
        values += " lib" + std::to_string(i) + ".lib";
    }
    std::string cfg =
        dir.write("test.cfg", "KELDPATH \"" + dir.path + "/\"\nPLD_MLIB missing.lib" + values + "\n");
    // `cfg_open` gives a slot, negative on failure.
    int slot = cfg_open(cfg);
    ASSERT_GE(slot, 0);
    NrmResult r = parse_nrm(DESIGN_HEAD + "    AND2 (A, B, YI)\n    Y = CONF(YI, VCC)\nEND$\n");
    ASSERT_TRUE(r.ok);
    // RESOLVER is called directly with the configuration slot, so the PLD_MLIB list is used
    // instead of `lib`; `with_log` gathers the messages into `r`.
    with_log(r, [&](SteeringVector log) { return RESOLVER(r.root, log, true, nullptr, slot, r.multilevel); });
    cfg_close(slot);
    EXPECT_FALSE(r.ok);
    // The only message concerns lib16.lib: missing.lib is passed over silently, and AND2 is found
    // in the libraries that were opened.
    EXPECT_EQ(r.messages, "ERROR E4427-RESOLVER:  More than 16 macro libraries: lib16.lib is not opened.\n");
    EXPECT_NE(section_of(nrm_text(r.root), "EQUATIONS:").find("YI = A * B;"), std::string::npos);
}

TEST_F(Resolver, BuilderAndReaderAgree)
{
    // A source with a % comment, then the AND2 and M1 definitions.
    std::string src =
        dir.write("src.mac", "% a comment between definitions %\n" + MACROS[0].text + "\n" + MACROS[1].text);
    std::string out = dir.file("built.lib");
    // mkmlib takes the output file first, then the source.
    RunResult b = run_program(builder_path("mkmlib"), {out, src});
    ASSERT_EQ(b.status, 0) << b.out;
    MacroLibrary ml;
    ASSERT_EQ(mlib_open(out, ml), MLIB_OK);
    ASSERT_EQ(ml.entries.size(), 2u);
    EXPECT_EQ(ml.entries[0].name, "AND2");
    EXPECT_EQ(ml.entries[1].name, "M1");
    EXPECT_EQ(ml.entries[1].size, MACROS[1].text.size());
    // The table holds two 17-byte entries after the 130 header bytes, so the first text is at 164.
    EXPECT_EQ(ml.entries[0].offset, 130u + 2 * 17u);
    mlib_close(ml);
    std::string bytes = slurp(out);
    EXPECT_EQ(bytes.substr(27, 4), "MLIB");
    EXPECT_EQ(bytes.substr(ml.entries[1].offset, MACROS[1].text.size()), MACROS[1].text);
    // lsmlib lists the entries and prints the text of the macro named, here M1.
    RunResult l = run_program(program_path("lsmlib"), {out, "M1"});
    EXPECT_EQ(l.status, 0) << l.out;
    char row[64];
    // The expected row: the name padded to 8, the offset 164 and the size of AND2's text.
    std::snprintf(row, sizeof row, "  %-8s  %8u  %6u\n", "AND2", 164u,
                  static_cast<unsigned>(MACROS[0].text.size()));
    EXPECT_NE(l.out.find(row), std::string::npos) << l.out;
    EXPECT_NE(l.out.find(MACROS[1].text), std::string::npos) << l.out;
}

TEST(MacroBuilder, RefusesWhatTheExpanderAssumes)
{
    // A bad source and a fragment of the error mkmlib must print for it.
    struct Case {
        const char *source;
        const char *error;
    } cases[] = {
        {"TOOLONGNAME (A)\nDEFAULT: ()\nENDEF\n", "macro name of at most 8"},
        {"M (A, A)\nDEFAULT: (, )\nENDEF\n", "formal parameter A given twice"},
        {"M (A, B)\nEQUATIONS:\n    B = A;\nENDEF\n", "no DEFAULT: list"},
        {"M (A, B)\nDEFAULT: (, , )\nENDEF\n", "3 entries for 2 formal"},
        {"M (A, B)\nDEFAULT: (X, )\nENDEF\n", "VCC, GND or nothing, not X"},
        {"M (A, B)\nDEFAULT: (, )\nNETWORK:\n    N (A, B)\nENDEF\n", "macro call N inside a definition"},
        {"M (A, B)\nDEFAULT: (, )\nNETWORK:\n    B = NOPRIM (A)\nENDEF\n", "unknown primitive NOPRIM"},
        {"M (A, B)\nDEFAULT: (, )\nT_TAB:\n A : B ;\nENDEF\n", "label T_TAB: out of place"},
        {"M (A, B)\nDEFAULT: (, )\nEQUATIONS:\nNETWORK:\nENDEF\n", "label NETWORK: out of place"},
        {"M (A, B)\nDEFAULT: (, )\nEQUATIONS: `note=\"x\"\nENDEF\n", "no attribute may follow a label"},
        {"M (A, B)\nDEFAULT: (, )\nEQUATIONS:\n    B = A;\n", "ENDEF missing"},
        {"  M (A)\nDEFAULT: ()\nENDEF\n", "begins at the start of its line"},
        {"M ()\nENDEF\nM ()\nENDEF\n", "macro M is defined already"},
    };
    ScratchDir dir{"mkmlib_"};
    for (const Case &c : cases) {
        std::string src = dir.write("bad.mac", c.source);
        std::string out = dir.file("bad.lib");
        // Each case must end with a nonzero status, the error fragment in the output and no
        // library file left behind.
        RunResult r = run_program(builder_path("mkmlib"), {out, src});
        EXPECT_NE(r.status, 0) << c.source;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << c.source << r.out;
        EXPECT_FALSE(file_exists(out)) << c.source;
    }
}

} // namespace
