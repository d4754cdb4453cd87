// Tests of the simulation language's lexer: numbers, names, keywords,
// strings, comments and operators.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "sim/tests/simtest.h"

namespace {

// One lexed token in a form gtest can compare field by field. Fields that a token kind does not
// use stay zero or empty.
struct Tok {
    int code;
    float value;      // numbers
    std::string text; // names and strings
    long line;        // the lexer's line after the token
    bool operator==(const Tok &) const = default;
};

// Lexes until the first negative code, either TK_EOF or an error number. That code is kept as the
// last element, so callers can check how lexing stopped.
std::vector<Tok> tokens_of(Sim &sim)
{
    std::vector<Tok> out;
    for (;;) {
        TokenValue v;
        int t = next_token(sim, v);
        Tok k{t, 0.0f, "", 0};
        // SK_CONST is tested first, so a constant yields its value. Otherwise a symbol with a name
        // yields that name, which covers names, keywords and built-ins.
        if (t == SK_CONST)
            k.value = v.sym->value;
        else if (v.sym && v.sym->name)
            k.text = *v.sym->name;
        else if (t == SK_STRING)
            k.text = v.text;
        else if (t == SK_PARAM)
            k.value = static_cast<float>(v.param);
        // It is read after next_token returns, so a token's line already counts any newline it
        // consumed.
        k.line = sim.lex.line;
        out.push_back(k);
        if (t < 0)
            break;
    }
    return out;
}

// The tokens of `text` read from memory a character at a time, as standard
// input is; read from a file, which the lexer takes in blocks, they must be
// the same.
std::vector<Tok> lex_all(const std::string &text, bool params = false)
{
    // The memory reading is the result. The file reading uses a separate Sim, so symbols created
    // by the first pass cannot change the second.
    TextSim ts(text);
    ts.sim.lex.params_allowed = params;
    std::vector<Tok> out = tokens_of(ts.sim);
    Sim sim;
    sim_init(sim);
    FILE *fp = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), fp);
    std::rewind(fp);
    lex_reset(sim, fp, false);
    EXPECT_TRUE(sim.lex.blocks);
    sim.lex.params_allowed = params;
    // Tok's defaulted == also compares line, so a difference in line counting between the two
    // readings fails the test.
    EXPECT_EQ(tokens_of(sim), out) << text.substr(0, 200);
    std::fclose(fp);
    return out;
}

// A leading 0 selects octal and 0x selects hex, but digits are not checked against the radix:
// "019" is 1*8+9 = 17. A second x inside a hex number is passed over, so "0x1x2" reads as 0x12.
TEST(SimLex, NumbersInThreeRadixes)
{
    struct Case {
        const char *text;
        float value;
    } cases[] = {
        {"0x1F", 31}, {"31", 31},      {"037", 31},
        {"0X1f", 31}, {"0x1x2", 0x12}, {"09", 9},
        {"019", 17},  {"0", 0},        {"2147483647", 2147483647.0f},
    };
    for (const Case &c : cases) {
        auto toks = lex_all(c.text);
        ASSERT_EQ(toks[0].code, SK_CONST) << c.text;
        EXPECT_EQ(toks[0].value, c.value) << c.text;
        EXPECT_EQ(toks[1].code, TK_EOF) << c.text;
    }
}

TEST(SimLex, MalformedNumbersAndNumberThenName)
{
    // Letters a to f directly after digits, or an x after a nonzero digit, make the token
    // TK_BAD_NUMBER. By contrast, "12g" below splits into a constant and a name.
    for (const char *bad : {"12a", "1x2", "07f", "0x"}) {
        auto toks = lex_all(bad);
        if (std::string(bad) == "0x") {
            EXPECT_EQ(toks[0].code, SK_CONST); // "0x" with no digits is 0
            continue;
        }
        EXPECT_EQ(toks[0].code, TK_BAD_NUMBER) << bad;
    }
    auto toks = lex_all("12g");
    ASSERT_EQ(toks.size(), 3u);
    EXPECT_EQ(toks[0].code, SK_CONST);
    EXPECT_EQ(toks[0].value, 12);
    EXPECT_EQ(toks[1].code, SK_VAR);
    EXPECT_EQ(toks[1].text, "g");
}

TEST(SimLex, NamesKeywordsAndCase)
{
    // Keywords match only in all lower or all upper case, so "Simulate" stays a name. begin and
    // END read as braces, and names may contain '.', digits, '_' and '#', even a lone '.'.
    auto toks = lex_all("Simulate simulate SIMULATE net.1a n_.2f# begin END proc x_Y9 . isrising");
    std::vector<int> codes;
    for (auto &t : toks)
        codes.push_back(t.code);
    std::vector<int> want = {SK_VAR, SK_SIMULATE, SK_SIMULATE, SK_VAR, SK_VAR,     '{',
                             '}',    SK_PROC_KW,  SK_VAR,      SK_VAR, SK_BUILTIN, TK_EOF};
    EXPECT_EQ(codes, want);
    EXPECT_EQ(toks[3].text, "net.1a");
    EXPECT_EQ(toks[4].text, "n_.2f#");
    EXPECT_EQ(toks[9].text, ".");
}

TEST(SimLex, NewNameReadsUnknown)
{
    // A name seen for the first time becomes a symbol with value -1.0 that is enabled and not
    // driven.
    TextSim ts("fresh");
    TokenValue v;
    ASSERT_EQ(next_token(ts.sim, v), SK_VAR);
    EXPECT_EQ(v.sym->value, -1.0f);
    EXPECT_EQ(v.sym->enabled, 1);
    EXPECT_EQ(v.sym->driven, 0);
}

TEST(SimLex, Operators)
{
    struct Case {
        const char *text;
        std::vector<int> codes;
    } cases[] = {
        {"!=", {TK_NE}},
        {"!", {'!'}},
        {"&&", {TK_ANDAND}},
        {"&", {'&'}},
        {"**", {TK_POW}},
        {"*", {'*'}},
        {":=", {TK_ASSIGN}},
        {":+:", {TK_XOR_LOGIC}},
        {":", {':'}},
        {"<=", {TK_LE}},
        {"<<", {TK_SHL}},
        {"<", {'<'}},
        {"==", {TK_EQ}},
        {"=", {TK_EQ}},
        {">=", {TK_GE}},
        {">>", {TK_SHR}},
        {">", {'>'}},
        {"||", {TK_OROR}},
        {"|", {'|'}},
        {"~", {'~'}},
        {"^", {'^'}},
        {"%", {'%'}},
        {"@", {'@'}},
        {"()[],+-/{}", {'(', ')', '[', ']', ',', '+', '-', '/', '{', '}'}},
        {":+x", {':', SK_VAR}}, // ":+" without ":" loses the "+"
        {"a=b", {SK_VAR, TK_EQ, SK_VAR}},
    };
    // TK_EOF is dropped, so each case lists only its operator codes. A single "=" and "==" both
    // give TK_EQ.
    for (const Case &c : cases) {
        auto toks = lex_all(c.text);
        std::vector<int> codes;
        for (auto &t : toks)
            if (t.code != TK_EOF)
                codes.push_back(t.code);
        EXPECT_EQ(codes, c.codes) << c.text;
    }
}

TEST(SimLex, StringsAndEscapes)
{
    // Known escapes become tab, newline, backslash and quote. An unknown escape such as \q keeps
    // just its letter.
    auto toks = lex_all("\"a\\tb\\nc\\q\\\\\\\"\"");
    ASSERT_EQ(toks[0].code, SK_STRING);
    EXPECT_EQ(toks[0].text, "a\tb\ncq\\\"");
    // An unclosed string and a newline before the closing quote both end with SIM_E_EOF.
    EXPECT_EQ(lex_all("\"open")[0].code, SIM_E_EOF.number);
    EXPECT_EQ(lex_all("\"two\nlines\"")[0].code, SIM_E_EOF.number);
    // A string may hold a path.
    EXPECT_EQ(lex_all("\"" + std::string(SIM_STRING_MAX + 1, 'x') + "\"")[0].code, SIM_E_TOO_LONG.number);
    // Exactly SIM_STRING_MAX characters are accepted. A 513-character name is refused as too long.
    EXPECT_EQ(lex_all("\"" + std::string(SIM_STRING_MAX, 'x') + "\"")[0].code, SK_STRING);
    EXPECT_EQ(lex_all(std::string(513, 'n'))[0].code, SIM_E_TOO_LONG.number);
}

TEST(SimLex, CommentsNewlinesAndLines)
{
    TextSim ts("a ; comment\r\n\n b\x00 c");
    // The text is built with an explicit length of 17, so the NUL byte between b and c is kept. t2
    // lexes this copy.
    ts.text = std::string("a ; comment\r\n\nb\0c", 17);
    TextSim t2(ts.text);
    std::vector<int> codes;
    for (;;) {
        TokenValue v;
        int t = next_token(t2.sim, v);
        codes.push_back(t);
        if (t < 0)
            break;
    }
    // The comment gives no token, and the CR LF after it is a single newline. No token follows b
    // before TK_EOF.
    EXPECT_EQ(codes, (std::vector<int>{SK_VAR, TK_NEWLINE, TK_NEWLINE, SK_VAR, TK_EOF}));
    EXPECT_EQ(t2.sim.lex.line, 3);
    // A comment on the last line without its newline.
    EXPECT_EQ(lex_all("a ; no end").back().code, SIM_E_EOF.number);
}

// Line ends and NUL bytes read the same wherever they fall in the blocks of
// a file: CR LF, CR alone and a CR at the file's end, across block borders.
TEST(SimLex, LineEndsAcrossTheBlocksOfAFile)
{
    const std::string_view ends[] = {"\r\n", "\r", "\n", "\r\r\n", std::string_view("\r\0", 2)};
    for (std::string_view end : ends) {
        for (size_t before : {16381u, 16382u, 16383u, 16384u}) {
            // The first line is 2 + (before - 3) + 1 = before bytes long, so the next line starts
            // at offset 16381 to 16384.
            std::string text = "; " + std::string(before - 3, 'c') + "\n";
            for (int i = 0; i < 40; i++)
                text += "name" + std::to_string(i) + " := 1" + std::string(end);
            text += "last\r";
            auto toks = lex_all(text);
            EXPECT_EQ(toks.back().code, TK_EOF);
            // Each of the 40 lines gives at least a name, := and 1. More than 120 tokens therefore
            // shows that no line was lost.
            EXPECT_GT(toks.size(), 120u);
        }
    }
}

TEST(SimLex, Parameters)
{
    EXPECT_EQ(lex_all("$1")[0].code, SIM_E_PARAM_OUTSIDE.number);
    // With parameters allowed, $12 is SK_PARAM 12, and a $ with no digits is the plain '$'
    // character.
    auto toks = lex_all("$12 $", true);
    EXPECT_EQ(toks[0].code, SK_PARAM);
    EXPECT_EQ(toks[0].value, 12);
    EXPECT_EQ(toks[1].code, '$');
}

TEST(SimLex, PushBack)
{
    TextSim ts("a b");
    TokenValue v, w;
    ASSERT_EQ(next_token(ts.sim, v), SK_VAR);
    // After the push-back, the next call returns the same symbol pointer instead of lexing b.
    push_back_token(ts.sim, SK_VAR, v);
    ASSERT_EQ(next_token(ts.sim, w), SK_VAR);
    EXPECT_EQ(w.sym, v.sym);
    ASSERT_EQ(next_token(ts.sim, w), SK_VAR);
    EXPECT_EQ(*w.sym->name, "b");
}

// Every literal of one value is one constant, however many statements
// name it: a long stimulus of numbers makes no new symbols.
TEST(SimLex, NumberLiteralsOfOneValueAreOneConstant)
{
    std::string text = "1 2 1 0x10 16\n";
    for (int i = 0; i < 1000; i++)
        text += "x := 1 y := 0 z := 16\n";
    TextSim t(text);
    std::vector<SimSymbol *> first;
    for (int i = 0; i < 5; i++) {
        TokenValue v;
        ASSERT_EQ(next_token(t.sim, v), SK_CONST);
        first.push_back(v.sym);
    }
    // Both "1" literals share one symbol. "0x10" and "16" share another despite their different
    // spellings.
    EXPECT_EQ(first[0], first[2]);
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(first[3], first[4]);
    EXPECT_EQ(first[3]->value, 16.0f);
    size_t symbols = t.sim.symbols.all.size();
    TokenValue v;
    for (int code; (code = next_token(t.sim, v)) != TK_EOF;)
        ASSERT_GE(code, 0);
    // x, y, z and the 0 are new; nothing after their first line.
    EXPECT_EQ(t.sim.symbols.all.size(), symbols + 4);
}

} // namespace
