// Tests of the parts database builder: records, ids, lists and flow tokens
// come out in the master and fitter file layouts; every refused source
// names its fault.
#include "tools/tests/buildrun.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// One record of the .mpf file. fxt_id links it to the fitter record with the same id. Its first
// text is the record's name. patterns is read up to an empty text, so no stored pattern is empty.
struct MasterRec {
    int code = 0;
    int fxt_id = 0;
    std::vector<std::string> texts; // texts 1..7
    std::vector<std::string> patterns;
};

// One record of the .fxt file: an id matched by a master record's fxt_id, a value, and a counted
// list of texts.
struct FitterRec {
    int id = 0;
    int value = 0;
    std::vector<std::string> texts;
};

// Both files of one parts database, with the leading magic of each. bad is set if either reader
// flagged a read.
struct PartsImage {
    int mpf_magic = 0, fxt_magic = 0;
    std::vector<MasterRec> master;
    std::vector<FitterRec> fitter;
    bool bad = false;
};

// Read both files record by record up to their ends.
PartsImage read_parts(const fs::path &base)
{
    // base is a path prefix. The two files are base.mpf and base.fxt, so a base of out/parts reads
    // out/parts.mpf and out/parts.fxt.
    PartsImage img;
    ByteReader m(slurp(base.string() + ".mpf"));
    img.mpf_magic = m.i16();
    while (!m.at_end() && !m.bad) {
        MasterRec r;
        r.code = m.i16();
        r.fxt_id = m.i16();
        for (int t = 0; t < 7; t++)
            r.texts.push_back(m.text16());
        // Patterns run until the first empty 16-bit text, which ends the record's list.
        for (std::string p = m.text16(); !p.empty() && !m.bad; p = m.text16())
            r.patterns.push_back(p);
        img.master.push_back(r);
    }
    ByteReader f(slurp(base.string() + ".fxt"));
    img.fxt_magic = f.i16();
    while (!f.at_end() && !f.bad) {
        FitterRec r;
        r.id = f.i16();
        r.value = f.i16();
        // Unlike master records, which always carry seven texts, each fitter record stores its own
        // text count before the texts.
        int count = f.i16();
        for (int i = 0; i < count; i++)
            r.texts.push_back(f.text16());
        img.fitter.push_back(r);
    }
    img.bad = m.bad || f.bad;
    return img;
}

// Linear search for the first fitter record whose id equals the master's fxt_id. Returns nullptr
// when none has it.
const FitterRec *fitter_of(const PartsImage &img, const MasterRec &m)
{
    for (const auto &f : img.fitter)
        if (f.id == m.fxt_id)
            return &f;
    return nullptr;
}

// Two parts and two entries. ZQ710 sets every key. ZQ8 leaves its texts and flows unset so their
// defaults show. ZQ_PKG spreads texts over two lines that join into one list. PARTS_DISASM lists
// names for disassembly.
const char *good_parts = R"(; two parts and a list
part ZQ710
  code      0x0102
  chip      zq710
  text3     "three and more"
  jaf       zq710j
  text5     five
  flowarg   ZQ710
  conv      12
  value     7
  pattern   ^ZQ710$
  pattern   ^ZQ7[0-9]*[A-C]$
  compile      COMP
  convert      XV
  disassemble  *
  packages     ZQ_PKG
  translate    *
  waveforms    COMP
end

part ZQ8
  code -3
  pattern ^ZQ8$
  pattern ^ZQ8\(-[0-9]\)\1$
  pattern ^ZQ8\.X$
end

entry ZQ_PKG
  value 2
  texts  PLCC28 "DIP 24"
  texts  SOIC
end

entry PARTS_DISASM
  texts ZQ710 ZQ71B
end
)";

// Tokens are split on whitespace; # and $3.kvl are ordinary tokens. A quoted string is one token,
// with \" for a quote and "" for an empty token. Only a ; that starts a line is a comment, so
// ;not-a-comment is kept.
const char *good_flow = R"(; a compile flow
IF ( exist $3.kvl ) THEN
  brisel -f $3.kvl #
ENDIF
printf "two words" "" "a \"q\"" ;not-a-comment
CLEANUP
)";

// Sources come in mixed order (xv, parts, comp). Records still follow the parts file, and flows
// follow sorted by file name.
TEST(MkPartsDb, WritesBothFiles)
{
    ScratchDir d;
    fs::path parts = d.write("a.parts", good_parts);
    fs::path comp = d.write("comp.flow", good_flow);
    fs::path xv = d.write("xv.flow", "morlat $1 #\n");
    // Only out/ is created: base names files in it, not a directory.
    fs::path base = fs::path(d.path) / "out" / "parts";
    fs::create_directories(base.parent_path());
    RunResult r = run_builder("mkpartsdb", {base.string(), xv.string(), parts.string(), comp.string()}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    PartsImage img = read_parts(base);
    ASSERT_FALSE(img.bad);
    EXPECT_EQ(img.mpf_magic, 206);
    EXPECT_EQ(img.fxt_magic, 206);
    // Six records: two parts, two entries and one per flow file.
    ASSERT_EQ(img.master.size(), 6u);
    ASSERT_EQ(img.fitter.size(), 6u);

    const MasterRec &zq = img.master[0];
    EXPECT_EQ(zq.code, 0x0102);
    // The texts are, in order: name, chip, text3, jaf, text5, flowarg and conv. Quoted text3 keeps
    // its spaces, and conv 12 is stored as the text "12".
    EXPECT_EQ(zq.texts, (std::vector<std::string>{"ZQ710", "zq710", "three and more", "zq710j", "five",
                                                  "ZQ710", "12"}));
    EXPECT_EQ(zq.patterns, (std::vector<std::string>{"^ZQ710$", "^ZQ7[0-9]*[A-C]$"}));
    const FitterRec *zf = fitter_of(img, zq);
    ASSERT_TRUE(zf);
    EXPECT_EQ(zf->value, 7);
    // The six flow keys are stored in the order compile, convert, disassemble, packages,
    // translate, waveforms. This order does not follow the source, where those keys also appear in
    // this order. Unset ones are "*".
    EXPECT_EQ(zf->texts, (std::vector<std::string>{"COMP", "XV", "*", "ZQ_PKG", "*", "COMP"}));

    const MasterRec &z8 = img.master[1];
    EXPECT_EQ(z8.code, -3);
    EXPECT_EQ(z8.texts[0], "ZQ8");
    // Every text a part does not set is stored as "*".
    for (int t = 1; t < 7; t++)
        EXPECT_EQ(z8.texts[size_t(t)], "*");
    EXPECT_EQ(z8.patterns, (std::vector<std::string>{"^ZQ8$", "^ZQ8\\(-[0-9]\\)\\1$", "^ZQ8\\.X$"}))
        << "pattern backslashes are kept";
    EXPECT_EQ(fitter_of(img, z8)->texts, std::vector<std::string>(6, "*"));

    const MasterRec &pkg = img.master[2];
    EXPECT_EQ(pkg.texts[0], "ZQ_PKG");
    // An entry gets no pattern from the source. The builder stores ^NAME$ for it.
    EXPECT_EQ(pkg.patterns, std::vector<std::string>{"^ZQ_PKG$"});
    EXPECT_EQ(fitter_of(img, pkg)->value, 2);
    EXPECT_EQ(fitter_of(img, pkg)->texts, (std::vector<std::string>{"PLCC28", "DIP 24", "SOIC"}));
    // ZQ71B is no record name, but it matches ZQ710's second pattern, and the list is accepted as
    // written.
    EXPECT_EQ(fitter_of(img, img.master[3])->texts, (std::vector<std::string>{"ZQ710", "ZQ71B"}));

    // Flows follow the parts, in file-name order.
    EXPECT_EQ(img.master[4].texts[0], "COMP");
    EXPECT_EQ(img.master[5].texts[0], "XV");
    // The comment line of the flow is dropped. Quoted and empty tokens arrive as single texts
    // without their quotes.
    EXPECT_EQ(fitter_of(img, img.master[4])->texts,
              (std::vector<std::string>{"IF", "(", "exist", "$3.kvl", ")", "THEN", "brisel", "-f", "$3.kvl",
                                        "#", "ENDIF", "printf", "two words", "", "a \"q\"", ";not-a-comment",
                                        "CLEANUP"}));
    EXPECT_EQ(fitter_of(img, img.master[5])->texts, (std::vector<std::string>{"morlat", "$1", "#"}));

    // Every record has its own id.
    std::map<int, int> ids;
    // Counting records per fxt_id: six distinct ids for six records means no two records share a
    // fitter record.
    for (const auto &m : img.master)
        ids[m.fxt_id]++;
    EXPECT_EQ(ids.size(), 6u);
}

// An entry without texts, and a part without flows, are written as the list
// "*" and six "*", which the readers take for an empty list.
TEST(MkPartsDb, EmptyLists)
{
    // Records keep source order, so the entry comes first and the part second.
    ScratchDir d;
    fs::path p = d.write("a.parts", "entry NONE\nend\npart P\n code 1\n pattern ^P$\nend\n");
    ASSERT_EQ(run_builder("mkpartsdb", {d.file("p"), p.string()}, d).status, 0);
    PartsImage img = read_parts(fs::path(d.path) / "p");
    ASSERT_EQ(img.master.size(), 2u);
    // One "*" stands for the entry's empty texts list.
    EXPECT_EQ(fitter_of(img, img.master[0])->texts, std::vector<std::string>{"*"});
    // Six "*" stand for the part's six unset flows.
    EXPECT_EQ(fitter_of(img, img.master[1])->texts, std::vector<std::string>(6, "*"));
}

TEST(MkPartsDb, CrLfSourcesReadAlike)
{
    ScratchDir d;
    std::string crlf;
    // Builds a copy of good_parts with each \n turned into \r\n.
    for (const char *c = good_parts; *c; c++) {
        if (*c == '\n')
            crlf += '\r';
        crlf += *c;
    }
    // The CRLF copy keeps the name a.parts in a subfolder, so the two builds differ only in line
    // endings.
    fs::path a = d.write("a.parts", good_parts), b = d.write("b/a.parts", crlf);
    fs::path comp = d.write("comp.flow", good_flow), xv = d.write("xv.flow", "x\n");
    ASSERT_EQ(run_builder("mkpartsdb", {d.file("p1"), a.string(), comp.string(), xv.string()}, d).status, 0);
    ASSERT_EQ(run_builder("mkpartsdb", {d.file("p2"), b.string(), comp.string(), xv.string()}, d).status, 0);
    // Both outputs must match byte for byte, so a \r may not leak into any text or token.
    EXPECT_EQ(slurp(fs::path(d.path) / "p1.mpf"), slurp(fs::path(d.path) / "p2.mpf"));
    EXPECT_EQ(slurp(fs::path(d.path) / "p1.fxt"), slurp(fs::path(d.path) / "p2.fxt"));
}

TEST(MkPartsDb, ChipNamesCheckedAgainstDevices)
{
    ScratchDir d;
    // chip ref9 is checked only when --devices is given.
    fs::path p = d.write("a.parts", "part A1\n code 1\n chip ref9\n pattern ^A1$\nend\n");
    fs::create_directories(fs::path(d.path) / "devices");
    // The devices folder exists but is empty, so ref9 has no description.
    RunResult r = run_builder("mkpartsdb", {"--devices", d.file("devices"), d.file("p"), p.string()}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no device description"), std::string::npos) << r.err;
    // A file at devices/ref9/ref9.dev is enough for the same source to build.
    d.write("devices/ref9/ref9.dev", "device ref9\n");
    r = run_builder("mkpartsdb", {"--devices", d.file("devices"), d.file("p"), p.string()}, d);
    EXPECT_EQ(r.status, 0) << r.err;
}

struct BadPartsCase {
    const char *name;
    const char *parts;
    const char *message;
};

// Every part needs a code and a pattern, so each case adds only what it tests. The 285-member
// class is three space-to-tilde ranges of 95 characters each, counted with repeats, and is quoted
// because it holds spaces. \$ is a literal dollar, so that pattern has no end anchor. Record names
// are checked against patterns in record order: B is taken by A's ^[AB]$, and PARTS_XVERT by
// ^P.*$. Setting convert while compile stays "*" gives a list that reads as empty. The long text
// is 140 characters, over the 127 limit. ABCDEFGHIJK is 11 characters, over the 10 a conversion
// list allows.
const BadPartsCase bad_parts_cases[] = {
    {"unanchored start", "part A\n code 1\n pattern A$\nend\n", "not anchored"},
    {"unanchored end", "part A\n code 1\n pattern ^A\nend\n", "not anchored"},
    {"escaped final dollar", "part A\n code 1\n pattern ^A\\$\nend\n", "not anchored"},
    {"lower case", "part A\n code 1\n pattern ^a$\nend\n", "lower-case"},
    {"lower-case class", "part A\n code 1\n pattern ^[a-z]$\nend\n", "lower-case"},
    {"control character", "part A\n code 1\n pattern ^A\x01$\nend\n", "control or non-ASCII"},
    {"class of 285 members", "part A\n code 1\n pattern \"^[ -~ -~ -~]$\"\nend\n",
     "285 members (at most 254)"},
    {"unclosed class", "part A\n code 1\n pattern ^[AB$\nend\n", "missing ]"},
    {"reversed range", "part A\n code 1\n pattern ^[Z-A]$\nend\n", "reversed range"},
    {"unknown escape", "part A\n code 1\n pattern ^\\B$\nend\n", "escape \\B"},
    {"interval escape", "part A\n code 1\n pattern ^A\\{2\\}$\nend\n", "escape \\{"},
    {"open group", "part A\n code 1\n pattern ^\\(A$\nend\n", "unmatched \\("},
    {"close group", "part A\n code 1\n pattern ^A\\)$\nend\n", "unmatched \\)"},
    {"ten groups",
     "part A\n code 1\n pattern "
     "^\\(A\\)\\(A\\)\\(A\\)\\(A\\)\\(A\\)\\(A\\)\\(A\\)\\(A\\)\\(A\\)\\(A\\)$\nend\n",
     "too many"},
    {"starred group", "part A\n code 1\n pattern ^\\(A\\)*$\nend\n", "after \\)"},
    {"inner caret", "part A\n code 1\n pattern ^A^B$\nend\n", "\"^\" inside"},
    {"inner dollar", "part A\n code 1\n pattern ^A$B$\nend\n", "\"$\" inside"},
    {"name taken by earlier pattern",
     "part A\n code 1\n pattern ^[AB]$\nend\npart B\n code 2\n pattern ^B$\nend\n",
     "name B is matched first by record A"},
    {"name matched by none", "part A\n code 1\n pattern ^AX$\nend\n", "name A is matched first by no record"},
    {"entry taken by a part", "part P\n code 1\n pattern ^P.*$\nend\nentry PARTS_XVERT\nend\n",
     "name PARTS_XVERT is matched first by record P"},
    {"duplicate name", "entry E\nend\nentry E\nend\n", "name E is already given"},
    {"unknown flow", "part A\n code 1\n pattern ^A$\n compile NOFLOW\nend\n", "which is no flow"},
    {"package list not an entry", "part A\n code 1\n pattern ^A$\n compile FL\n packages FL\nend\n",
     "which is no entry"},
    {"compile star with convert", "part A\n code 1\n pattern ^A$\n convert FL\nend\n", "empties the list"},
    {"no code", "part A\n pattern ^A$\nend\n", "has no code"},
    {"no pattern", "part A\n code 1\nend\n", "has no pattern"},
    {"code range", "part A\n code 70000\n pattern ^A$\nend\n", "not a 16-bit number"},
    {"value range", "part A\n code 1\n value 256\n pattern ^A$\nend\n", "0 to 255"},
    {"conv not decimal", "part A\n code 1\n conv x3\n pattern ^A$\nend\n", "decimal flag"},
    {"key twice", "part A\n code 1\n code 2\n pattern ^A$\nend\n", "given twice"},
    {"unknown key", "part A\n code 1\n colour red\n pattern ^A$\nend\n", "unknown key \"colour\""},
    {"texts in a part", "part A\n code 1\n pattern ^A$\n texts X\nend\n", "belongs to an entry"},
    {"pattern in an entry", "entry E\n pattern ^E$\nend\n", "unknown key \"pattern\""},
    {"missing end", "part A\n code 1\n pattern ^A$\n", "has no \"end\""},
    {"record in record", "part A\n code 1\n pattern ^A$\npart B\nend\n", "missing \"end\""},
    {"stray end", "end\n", "without a record"},
    {"outside a record", "code 1\n", "outside a record"},
    {"lower-case entry", "entry parts_x\nend\n", "must be upper-case"},
    {"star list with more", "entry E\n texts * X\nend\n", "reads as empty"},
    {"text too long",
     "entry E\n texts 0123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789\nend\n",
     "longer than 127"},
    {"unbalanced quote", "entry E\n texts \"abc\nend\n", "unbalanced double quote"},
    {"two values", "part A\n code 1 2\n pattern ^A$\nend\n", "takes one value"},
    {"conversion list names no part",
     "part A\n code 1\n pattern ^A$\nend\nentry PARTS_XVERT\n texts A B\nend\n",
     "PARTS_XVERT: B is no part of the database"},
    {"disassembly list names an entry", "entry E\nend\nentry PARTS_DISASM\n texts E\nend\n",
     "PARTS_DISASM: E is no part"},
    {"part name too long for the list",
     "part ABCDEFGHIJK\n code 1\n pattern ^ABCDEFGHIJK$\nend\n"
     "entry PARTS_XVERT\n texts ABCDEFGHIJK\nend\n",
     "longer than 10 characters"},
};

class MkPartsDbBad : public ::testing::TestWithParam<BadPartsCase> {};

// fl.flow is always passed, so compile FL and packages FL resolve to a flow. A stale p.mpf is
// created first. The error must name a.parts, and neither output may remain.
TEST_P(MkPartsDbBad, IsRefusedWithItsReason)
{
    const BadPartsCase &c = GetParam();
    ScratchDir d;
    fs::path p = d.write("a.parts", c.parts);
    fs::path fl = d.write("fl.flow", "prog #\n");
    fs::path base = fs::path(d.path) / "p";
    d.write("p.mpf", "old");
    RunResult r = run_builder("mkpartsdb", {base.string(), p.string(), fl.string()}, d);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("a.parts:"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(base.string() + ".mpf")) << c.name;
    EXPECT_FALSE(fs::exists(base.string() + ".fxt")) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, MkPartsDbBad, ::testing::ValuesIn(bad_parts_cases),
                         [](const auto &tc) { return case_name(tc.param.name); });

TEST(MkPartsDb, BadFlows)
{
    ScratchDir d;
    fs::path base = fs::path(d.path) / "p";
    // A flow name with an extra dot is refused.
    RunResult r = run_builder("mkpartsdb", {base.string(), d.write("f.x.flow", "a\n")}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("flow name"), std::string::npos) << r.err;
    // A flow whose text begins with * is refused.
    r = run_builder("mkpartsdb", {base.string(), d.write("star.flow", "*x\n")}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("may not begin"), std::string::npos) << r.err;
    // A source that is neither .parts nor .flow is refused.
    r = run_builder("mkpartsdb", {base.string(), d.write("a.txt", "a\n")}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("neither"), std::string::npos) << r.err;
}

// A class's count byte holds 254 members; the compiled program 512 bytes.
TEST(MkPartsDb, MatcherLimits)
{
    ScratchDir d;
    auto build = [&](const std::string &pattern) {
        // ^A$ comes first so that name A is still matched by its own pattern. The second pattern
        // alone tests the limits.
        std::string parts = "part A\n code 1\n pattern ^A$\n pattern \"" + pattern + "\"\nend\n";
        return run_builder("mkpartsdb", {d.file("p"), d.write("a.parts", parts)}, d);
    };
    // A class of 254 members is the most allowed; one more is refused below.
    EXPECT_EQ(build("^[" + std::string(254, 'B') + "]$").status, 0);
    RunResult r = build("^[" + std::string(255, 'B') + "]$");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("255 members"), std::string::npos) << r.err;
    // "^A" and k classes [0-Z] of 43 members: 2 + 45 k + 1 + 2 bytes.
    std::string pat = "^A";
    // [0-Z] runs from 0 to Z, which is 43 members. Eleven classes give 2 + 495 + 1 + 2 = 500
    // bytes. A twelfth class adds 45 bytes, giving 545, which is more than 512.
    for (int k = 0; k < 11; k++)
        pat += "[0-Z]";
    r = build(pat + "$");
    EXPECT_EQ(r.status, 0) << "500 bytes: " << r.err;
    r = build(pat + "[0-Z]$");
    EXPECT_EQ(r.status, 1) << "545 bytes";
    EXPECT_NE(r.err.find("too long"), std::string::npos) << r.err;
}

// The shipped database holds the entries the programs rely on, each found
// by its own name.
TEST(ShippedData, PartsDatabase)
{
    // Each shipped record is indexed by its first text, which is its name. Each must have its
    // fitter record.
    PartsImage img = read_parts(share_file("parts"));
    ASSERT_FALSE(img.bad);
    EXPECT_EQ(img.mpf_magic, 206);
    std::map<std::string, const MasterRec *> by_name;
    for (const auto &m : img.master) {
        by_name[m.texts[0]] = &m;
        EXPECT_TRUE(fitter_of(img, m)) << m.texts[0];
    }
    // These names must be present. A name given twice would collapse to one key in by_name.
    for (const char *name : {"PLDFLOW", "PARTS_XVERT", "PARTS_DISASM", "REF16"})
        EXPECT_TRUE(by_name.count(name)) << name;
}

} // namespace

namespace {

// A database made by the CMake hook for test-only parts: its files and a
// configuration that names them, the shipped messages and search path.
TEST(TestPartsDbHook, BuildsDatabaseAndConfiguration)
{
    // HOOK_DB_DIR names where the hook wrote its database and configuration. The hook's database
    // must hold exactly one part and one flow.
    PartsImage img = read_parts(fs::path(HOOK_DB_DIR) / "parts");
    ASSERT_FALSE(img.bad);
    ASSERT_EQ(img.master.size(), 2u);
    EXPECT_EQ(img.master[0].texts[0], "HOOK1");
    EXPECT_EQ(img.master[1].texts[0], "HOOKFLOW");
    EXPECT_EQ(fitter_of(img, img.master[1])->texts,
              (std::vector<std::string>{"(", "printf", "built by the hook", ")"}));
    std::string cfg = slurp(fs::path(HOOK_DB_DIR) / "varnex.cfg");
    // Each expected setting is wrapped in newlines, so it must be a whole line. A longer path that
    // starts with the same text would not match.
    EXPECT_NE(cfg.find("\nMPFFILE \"" + std::string(HOOK_DB_DIR) + "/parts\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nPLD_MSG \"" + share_dir() + "/varnex.msg\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nKELDPATH \"" + share_dir() + "/\" \"" + bin_dir() + "/\"\n"), std::string::npos)
        << cfg;
}

// The shipped configuration points into the built share and bin folders.
TEST(ShippedData, Configuration)
{
    // Same whole-line checks on the shipped configuration. Here MPFFILE points into the share
    // folder, not the hook's folder.
    std::string cfg = slurp(varnex_cfg());
    EXPECT_NE(cfg.find("\nPLD_MSG \"" + share_dir() + "/varnex.msg\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nMPFFILE \"" + share_dir() + "/parts\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nKELDPATH \"" + share_dir() + "/\" \"" + bin_dir() + "/\"\n"), std::string::npos)
        << cfg;
}

} // namespace
