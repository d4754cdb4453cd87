// Tests of the SMF reading layer: the token reader, comments and line
// numbers, the symbol table, the pin-list sections and the pieces of the
// copied sections.
#include "smconv/tests/fixture.h"

#include <utility>
#include <vector>

using namespace smtest;

namespace {

// A reader on `text`, its messages in a log.
struct Reader {
    // Declared before fp and m, so it is destroyed after them. The destructor closes fp while the
    // directory still exists.
    ScratchDir s{"smconv"};
    FILE *fp = nullptr;
    Morlat m;
    // The symbol table is initialized before smf_open. The message status is reset and the log
    // channel opened only after the file is ready.
    explicit Reader(const std::string &text)
    {
        write_bytes(s.file("in.smf"), text);
        fp = std::fopen(s.file("in.smf").c_str(), "r");
        smf_symbols_init(m.syms);
        smf_open(m, fp);
        msg_set_status(0);
        m.vector = open_msgchannel(CH_AUX1, s.file("log").c_str(), "w");
    }
    ~Reader()
    {
        close_msgchannel(CH_AUX1);
        std::fclose(fp);
    }
    // Flushes the aux1 channel so that messages written so far are in the file before it is read.
    std::string log()
    {
        std::fflush(msgchan_state().aux1);
        return slurp(s.file("log"));
    }
    // Collects (kind, text) pairs until SMF_EOF with empty text. END$ also comes as SMF_EOF, but
    // with its text, so reading goes on past it.
    std::vector<std::pair<int, std::string>> tokens(bool labels, int max = SMF_NAME_MAX)
    {
        std::vector<std::pair<int, std::string>> out;
        for (;;) {
            std::string t;
            int kind = labels ? smf_next_token_label(m, t, max) : smf_next_token(m, t, max);
            out.push_back({kind, t});
            if (kind == SMF_EOF && t.empty())
                return out;
        }
    }
};

using Toks = std::vector<std::pair<int, std::string>>;

// `want` leaves out the final empty SMF_EOF, which the loop below appends.
struct TokenCase {
    const char *text;
    bool labels;
    Toks want;
};

TEST(SmfTokens, KindsAndTexts)
{
    // With labels on, "A_B_1:" is one label token; with labels off it is a name and ":". After
    // END$ the rest of its line is skipped ("y" is lost), and "COST$" is no end marker.
    const TokenCase cases[] = {
        {"A_B_1: CLOCK: X", true, {{SMF_LABEL, "A_B_1"}, {SMF_KEYWORD, "CLOCK:"}, {SMF_IDENT, "X"}}},
        {"A_B_1: CLOCK: X",
         false,
         {{SMF_IDENT, "A_B_1"}, {SMF_PUNCT, ":"}, {SMF_KEYWORD, "CLOCK:"}, {SMF_IDENT, "X"}}},
        // Keywords are spelt in upper case; other spellings are labels.
        {"clock: OUTPUTS: outputs:",
         true,
         {{SMF_LABEL, "clock"}, {SMF_KEYWORD, "OUTPUTS:"}, {SMF_LABEL, "outputs"}}},
        {"Q[3] Q [3]",
         false,
         {{SMF_IDENT, "Q[3]"}, {SMF_IDENT, "Q"}, {SMF_PUNCT, "["}, {SMF_IDENT, "3"}, {SMF_PUNCT, "]"}}},
        // A bracket that holds no index stays punctuation: S0[0 1] is a
        // state and its values.
        {"S0[0 1]",
         false,
         {{SMF_IDENT, "S0"}, {SMF_PUNCT, "["}, {SMF_IDENT, "0"}, {SMF_IDENT, "1"}, {SMF_PUNCT, "]"}}},
        {"! / # & * + = ' ( ) @ ;",
         false,
         {{SMF_NOT, "!"},
          {SMF_NOT, "/"},
          {SMF_BINOP, "#"},
          {SMF_BINOP, "&"},
          {SMF_BINOP, "*"},
          {SMF_BINOP, "+"},
          {SMF_BINOP, "="},
          {SMF_POSTNOT, "'"},
          {SMF_PUNCT, "("},
          {SMF_PUNCT, ")"},
          {SMF_PUNCT, "@"},
          {SMF_PUNCT, ";"}}},
        {"A,B,,C", false, {{SMF_IDENT, "A"}, {SMF_IDENT, "B"}, {SMF_IDENT, "C"}}},
        {"x END$ y\nz", false, {{SMF_IDENT, "x"}, {SMF_EOF, "END$"}, {SMF_IDENT, "z"}}},
        {"COST$ END", false, {{SMF_IDENT, "COST"}, {SMF_PUNCT, "$"}, {SMF_IDENT, "END"}}},
        {"A' B", false, {{SMF_IDENT, "A"}, {SMF_POSTNOT, "'"}, {SMF_IDENT, "B"}}},
        {"A % a comment\nover lines % B", false, {{SMF_IDENT, "A"}, {SMF_IDENT, "B"}}},
        {"A % never closed", false, {{SMF_IDENT, "A"}}},
        {"A\r\nB", false, {{SMF_IDENT, "A"}, {SMF_IDENT, "B"}}},
    };
    for (const TokenCase &c : cases) {
        Reader r(c.text);
        Toks got = r.tokens(c.labels);
        Toks want = c.want;
        want.push_back({SMF_EOF, ""});
        EXPECT_EQ(got, want) << c.text;
    }
}

TEST(SmfTokens, PushedBackTokensComeFirst)
{
    // Pushed tokens come out in reverse order of pushing, all before the file's own tokens.
    Reader r("C");
    smf_push_back(r.m, "B", SMF_IDENT);
    smf_push_back(r.m, "A:", SMF_KEYWORD);
    EXPECT_EQ(r.tokens(false),
              (Toks{{SMF_KEYWORD, "A:"}, {SMF_IDENT, "B"}, {SMF_IDENT, "C"}, {SMF_EOF, ""}}));
}

TEST(SmfTokens, LineNumberOfATokenAfterAComment)
{
    Reader r("A %one\ntwo\nthree% B\nC");
    std::string t;
    smf_next_token(r.m, t, SMF_NAME_MAX);
    EXPECT_EQ(r.m.rd.line_no, 1);
    smf_next_token(r.m, t, SMF_NAME_MAX);
    EXPECT_EQ(t, "B");
    EXPECT_EQ(r.m.rd.line_no, 3);
    smf_next_token(r.m, t, SMF_NAME_MAX);
    EXPECT_EQ(r.m.rd.line_no, 4);
}

TEST(SmfTokens, LongSymbolsAreTruncatedWithAWarning)
{
    // 30 characters fit with no warning. The 35-character name is cut to its first 30 with one
    // warning.
    const std::string n30(30, 'A'), n35 = std::string(30, 'B') + "CDEFG";
    Reader r(n30 + " " + n35);
    Toks got = r.tokens(false);
    EXPECT_EQ(got, (Toks{{SMF_IDENT, n30}, {SMF_IDENT, std::string(30, 'B')}, {SMF_EOF, ""}}));
    std::string log = r.log();
    EXPECT_EQ(log, "\nWARN  MORLAT: Symbol too long. Truncated to 30: " + std::string(30, 'B'));
}

TEST(SmfTokens, UngetStaysWithinTheLineAndAfterTheEnd)
{
    // smf_ungetc cannot move before the start of the current line, and after the end of input
    // smf_getc keeps returning -1.
    Reader r("ab\n");
    EXPECT_EQ(smf_getc(r.m), 'a');
    smf_ungetc(r.m);
    smf_ungetc(r.m); // not before the line's start
    EXPECT_EQ(smf_getc(r.m), 'a');
    EXPECT_EQ(smf_getc(r.m), 'b');
    EXPECT_EQ(smf_getc(r.m), '\n');
    EXPECT_EQ(smf_getc(r.m), -1);
    smf_ungetc(r.m);
    EXPECT_EQ(smf_getc(r.m), -1);
}

TEST(SmfSymbols, PredefinedEntriesTypesAndLimits)
{
    // A predefined name keeps its type. A plain name takes the first non-plain type asked for and
    // keeps it afterwards. smf_find_symbol matches both the name and the type.
    SmfSymbols t;
    smf_symbols_init(t);
    EXPECT_EQ(smf_symbol(t, "1", SYM_PLAIN), SYM_ONE);
    EXPECT_EQ(smf_symbol(t, "0", SYM_PLAIN), SYM_ZERO);
    EXPECT_EQ(smf_symbol(t, "X", SYM_PLAIN), SYM_X);
    EXPECT_EQ(smf_symbol(t, "GND", SYM_STATE), SYM_GND);
    EXPECT_EQ(t.entries[SYM_GND].type, SYM_PLAIN) << "a predefined name keeps its meaning";

    int a = smf_symbol(t, "A", SYM_PLAIN);
    EXPECT_EQ(smf_symbol(t, "A", SYM_STATE), a);
    EXPECT_EQ(t.entries[a].type, SYM_STATE) << "a plain name takes the type given";
    EXPECT_EQ(smf_symbol(t, "A", SYM_STATEVAR), a);
    EXPECT_EQ(t.entries[a].type, SYM_STATE) << "a typed name keeps its type";
    EXPECT_EQ(smf_find_symbol(t, "A", SYM_STATEVAR), -1);
    EXPECT_EQ(smf_find_symbol(t, "A", SYM_PLAIN), a);
    EXPECT_EQ(smf_find_symbol(t, "a", SYM_PLAIN), -1) << "names compare with case";
    EXPECT_EQ(smf_symbol_name(t, a), std::string("A"));
    EXPECT_EQ(smf_symbol_name(t, 600), nullptr);

    // Fills the table to SMF_SYMBOLS_MAX entries. A new name is then refused, but an existing one
    // is still found.
    while (t.entries.size() < SMF_SYMBOLS_MAX)
        ASSERT_GE(smf_symbol(t, "N" + std::to_string(t.entries.size()), SYM_PLAIN), 0);
    EXPECT_EQ(smf_symbol(t, "ONE_MORE", SYM_PLAIN), -1) << "the 513th name";
    EXPECT_GE(smf_symbol(t, "A", SYM_PLAIN), 0) << "an existing name is still found";

    smf_symbols_init(t);
    // With 200-character names, the byte pool runs out before the entry count does, and pool_used
    // never passes SMF_POOL_BYTES.
    std::string long_name(200, 'L');
    int stored = 0;
    while (smf_symbol(t, long_name + std::to_string(stored), SYM_PLAIN) >= 0)
        ++stored;
    EXPECT_LT(t.entries.size(), static_cast<std::size_t>(SMF_SYMBOLS_MAX)) << "the name pool ran out first";
    EXPECT_LE(t.pool_used, SMF_POOL_BYTES);
}

TEST(SmfSections, Codes)
{
    // Only the exact upper-case spellings with a colon, plus END$, have codes. PART: is unknown
    // here.
    const std::pair<const char *, int> cases[] = {
        {"INPUTS:", SEC_INPUTS},   {"OUTPUTS:", SEC_OUTPUTS},
        {"NETWORK:", SEC_NETWORK}, {"EQUATIONS:", SEC_EQUATIONS},
        {"MACHINE:", SEC_MACHINE}, {"T_TAB:", SEC_TTAB},
        {"END$", SEC_END},         {"PART:", SEC_UNKNOWN},
        {"inputs:", SEC_UNKNOWN},  {"INPUTS", SEC_UNKNOWN},
    };
    for (const auto &[text, code] : cases)
        EXPECT_EQ(smf_section_code(text), code) << text;
}

// ---- pin sections ------------------------------------------------------------------------------

struct PinCase {
    const char *text;
    int code;         // the code returned, or 0 for a fatal error
    const char *want; // the table as name/pin items, or the message
};

TEST(SmfPins, Sections)
{
    // Each text is read as an INPUTS section. A normal result is the code of the section that
    // ended it, including SEC_UNKNOWN for an unknown label. A fatal error throws MorlatAbort,
    // counts as 0, and must leave the expected message in the log.
    const PinCase cases[] = {
        {"A@12 B, C @ 3\n D%comment% E@PIN_4\nOUTPUTS:", SEC_OUTPUTS, "A@12 B C@3 D E@PIN_4"},
        {"A B END$", SEC_END, "A B"},
        {"A B FOO:", SEC_UNKNOWN, "A B"},
        {"A\nMACHINE: M", SEC_MACHINE, "A"},
        {"A@", 0, "Illegal pin or pin assignment: A @ "},
        {"A@\nB", 0, "Illegal pin or pin assignment: A @ "},
        {"A@ OUTPUTS:", 0, "Illegal pin or pin assignment: A @ OUTPUTS"},
        {"A B", 0, "Unexpected end-of-file"},
        {"A B C D", 0, "Input table overflow on: C"},
        {"AAAAA@123456789012345678901234567890", 0, "Pin longer than 29 characters"},
    };
    for (const PinCase &c : cases) {
        Reader r(c.text);
        // With max_inp at 3 only two pins fit, so the third name C overflows.
        if (std::string(c.text) == "A B C D")
            r.m.max_inp = 3;
        int code = 0;
        try {
            code = read_pin_section(r.m, SEC_INPUTS);
        } catch (const MorlatAbort &) {
            code = 0;
        }
        EXPECT_EQ(code, c.code) << c.text;
        if (c.code == 0) {
            EXPECT_NE(r.log().find(c.want), std::string::npos) << c.text << "\n" << r.log();
            continue;
        }
        std::string items;
        // Rebuilds the items from the entries. A pin index below 0 means no pin was given, and no
        // entry is marked used just by reading.
        for (const PinEntry &p : r.m.inputs) {
            items += items.empty() ? "" : " ";
            items += smf_symbol_name(r.m.syms, p.name);
            if (p.pin >= 0)
                items += std::string("@") + smf_symbol_name(r.m.syms, p.pin);
            EXPECT_FALSE(p.used);
        }
        EXPECT_EQ(items, c.want) << c.text;
    }
}

TEST(SmfPins, ATableOfNEntriesHoldsNMinusOnePins)
{
    Reader r("A B C D E\nEND$");
    // With room for 6 entries, exactly the 5 names fit.
    r.m.max_inp = 6;
    EXPECT_EQ(read_pin_section(r.m, SEC_INPUTS), SEC_END);
    EXPECT_EQ(r.m.inputs.size(), 5u);
}

// ---- copied sections ---------------------------------------------------------------------------

TEST(SmfPieces, SectionKeywordsOnlyOutsideComments)
{
    // Pieces end at a line end and after any word that ends in ":". A section keyword inside a
    // comment comes back as an ordinary piece, while "  EQUATIONS:" outside one returns
    // SEC_EQUATIONS.
    Reader r("A = INP(A)\n% EQUATIONS: are below\nand so%\nB:C\n  EQUATIONS:\nY = A;\n");
    std::vector<std::pair<int, std::string>> got;
    std::string piece;
    // Stops at the first code other than SEC_NONE. Six pieces come before the EQUATIONS: line.
    for (int i = 0; i < 6; ++i) {
        int code = read_section_line(r.m, piece);
        got.push_back({code, piece});
        if (code != SEC_NONE)
            break;
    }
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{SEC_NONE, "A = INP(A)\n"},
                                                             {SEC_NONE, "% EQUATIONS:"},
                                                             {SEC_NONE, " are below\n"},
                                                             {SEC_NONE, "and so%\n"},
                                                             {SEC_NONE, "B:"},
                                                             {SEC_NONE, "C\n"}}));
    EXPECT_EQ(read_section_line(r.m, piece), SEC_EQUATIONS);
    EXPECT_EQ(read_section_line(r.m, piece), SEC_NONE);
    EXPECT_EQ(piece, "\n");
    EXPECT_EQ(read_section_line(r.m, piece), SEC_NONE);
    EXPECT_EQ(read_section_line(r.m, piece), SEC_EOF);
}

TEST(SmfPieces, TooLongAPiece)
{
    // A line of SMF_PIECE_MAX characters is too long, and one character fewer fits.
    Reader r(std::string(SMF_PIECE_MAX, 'a') + "\n");
    std::string piece;
    EXPECT_EQ(read_section_line(r.m, piece), SEC_TOO_LONG);
    Reader ok(std::string(SMF_PIECE_MAX - 1, 'a') + "\n");
    EXPECT_EQ(read_section_line(ok.m, piece), SEC_NONE);
}

TEST(SmfPieces, InputPrimitiveArguments)
{
    // The first argument of each INP, LINP or RINP call on the line is taken. Calls inside
    // comments, INPX, INP without parentheses, and INP used as an argument are not matched.
    const std::pair<const char *, std::vector<std::string>> cases[] = {
        {"A1 = INP(A)\n", {"A"}},
        {"L = LINP ( B , LE)\n", {"B"}},
        {"R = RINP(D,CLK,,)\n", {"D"}},
        {"V=INP (F) W=INP(G)\n", {"F", "G"}},
        {"% Y = INP(C) %\n", {}},
        {"Y = INPX(E)\n", {}},
        {"Y = INP\n", {}},
        {"Y = BUF(INP)\n", {}},
    };
    for (const auto &[piece, want] : cases)
        EXPECT_EQ(find_input_primitive_args(piece, false), want) << piece;
    // With true, the piece starts inside a comment: "X " is skipped up to "%", and INP(C) after it
    // counts.
    EXPECT_EQ(find_input_primitive_args("X %Y = INP(C)\n", true), std::vector<std::string>{"C"})
        << "a comment that began in an earlier piece ends here";
}

} // namespace
