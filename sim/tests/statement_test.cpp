// The statement loop in process: what a top-level statement is compiled to
// lasts as long as the statement, what a body is compiled to as long as the
// program.
#include <gtest/gtest.h>

#include "sim/compiler.h"
#include "sim/tests/simtest.h"

namespace {

// Compiles and runs the statements of t one by one, as dovrin does; calls
// `after` after each.
template <typename F> void run_statements(TextSim &t, F after)
{
    for (;;) {
        machine_reset(t.sim);
        int rc = compile_statement(t.sim);
        if (rc == TK_EOF)
            return;
        ASSERT_EQ(rc, 0);
        t.sim.machine.quit = false;
        ASSERT_EQ(run_thread(t.sim, t.sim.machine.persistent), 0);
        after();
    }
}

TEST(SimStatements, ALongStimulusKeepsNoRecordsOfItsStatements)
{
    // Statements that make texts and records: writes with and without
    // values, messages; and a body whose own must stay.
    ScratchDir dir;
    std::string text = "proc p() { if x > 2 then write fd, \"p %d\\n\", x }\n"
                       "fd := 0\ncreate \"" + dir.file("out") + "\", fd\n";
    for (int i = 0; i < 300; i++)
        text += "x := (x + 1) & 7\nif x == 3 then p() else y := 0\n"
                "write fd, \"v %d\\n\", x\nwrite fd, \"-\\n\"\nmessage \"\"\n";
    text += "close fd\n";
    TextSim t(text);
    const CompilerState &c = t.sim.comp;
    size_t statements = 0, texts = 0, text_records = 0;
    run_statements(t, [&] {
        if (++statements == 20) {
            texts = c.texts.size();
            text_records = c.records.size();
        }
    });
    ASSERT_GT(statements, 1000u);
    // At most the records of the last statement beside the body's.
    EXPECT_LE(c.texts.size(), texts + 2);
    EXPECT_LE(c.records.size(), text_records + 2);
    // The body's stayed: it still writes what it wrote first.
    std::string out = slurp(dir.file("out"));
    size_t p_lines = 0;
    for (size_t at = 0; (at = out.find("p 3\n", at)) != std::string::npos; at++)
        p_lines++;
    EXPECT_EQ(p_lines, 38u); // 3, 11, ... 299
    EXPECT_NE(out.find("v 7\n-\nv 0\n-\n"), std::string::npos);
    EXPECT_EQ(t.sim.symbols.numbers.size(), 5u); // 0 1 2 3 7
}

} // namespace
