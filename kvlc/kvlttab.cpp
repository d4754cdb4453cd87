// kvlttab.cpp: the reader of KVL truth tables.
//
// The table head names the inputs, the assignment operator and the outputs;
// the rows follow up to the next keyword. The head is read completely before
// anything is built, so that a table with a bad head leaves nothing behind.
#include "kvlc/kvlttab.h"

#include <cstring>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/kvlnames.h"
#include "ddb/parslib.h"
#include "kvlc/kvltoddb.h"
#include "kvlc/kvltoken.h"

namespace {

// One input column: the signal a 1 selects.
struct TableInput {
    std::string name;
    bool complement = false;
};

// One output column: its equation signal and the OR that collects its rows.
struct TableOutput {
    std::string name;
    bool complement = false;
    DdbObject *signal = nullptr;
    DdbObject *sum = nullptr;
};

// Inputs: optional "/", a name and an optional ".FB", separated by optional
// commas.
bool read_inputs(KvlParser &p, std::vector<TableInput> &inputs)
{
    for (;;) {
        bool slash = kvl_accept_char(p.tokens, '/');
        TableInput in;
        if (!kvl_read_name(p, in.name)) {
            if (slash || inputs.empty()) {
                kvl_syntax_error(p.tokens, MSG_KVL_NAME_AFTER_SLASH);
                return false;
            }
            return true;
        }
        bool fb;
        if (!kvl_read_feedback(p, in.name, fb))
            return false;
        in.complement = slash;
        inputs.push_back(in);
        kvl_accept_char(p.tokens, ',');
    }
}

// Outputs up to ")": equation targets, handled as equations of the table's
// output kind.
bool read_outputs(KvlParser &p, std::vector<TableOutput> &outputs, int io_type)
{
    while (!kvl_at_char(p.tokens, ')')) {
        if (kvl_kind(p.tokens) == KVL_EOF || kvl_kind(p.tokens) == KVL_KEYWORD) {
            kvl_syntax_error(p.tokens, MSG_KVL_RPAREN);
            return false;
        }
        std::string name;
        bool slash = false;
        bool is_control = false;
        if (!kvl_read_target(p, name, slash, is_control))
            return false;
        TableOutput out;
        if (is_control) {
            out.name = name;
            out.complement = slash;
        } else {
            out.name = kvl_set_output_kind(p, name, io_type);
            out.complement = slash != (kvl_is_active_high(out.name) == 0);
        }
        outputs.push_back(out);
        kvl_accept_char(p.tokens, ',');
    }
    kvl_next_token(p.tokens);
    return true;
}

// One value of a row: 1, 0 or -1 for "x"; -2 after an error (the token is
// skipped). The caller has checked for a keyword or the end.
int read_value(KvlParser &p)
{
    if (kvl_kind(p.tokens) == KVL_NAME) {
        const std::string &t = kvl_text(p.tokens);
        int value = t == "1" ? 1 : t == "0" ? 0 : t == "X" ? -1 : -2;
        if (value != -2) {
            kvl_next_token(p.tokens);
            return value;
        }
    }
    kvl_syntax_error(p.tokens, MSG_KVL_ROW_VALUE);
    kvl_next_token(p.tokens);
    return -2;
}

bool at_row_end(KvlParser &p)
{
    return kvl_kind(p.tokens) == KVL_KEYWORD || kvl_kind(p.tokens) == KVL_EOF;
}

// A row that the next keyword or the end of the file cuts short stops
// there; its missing values are an error, or the design would silently take
// them as 0.
bool row_cut_short(KvlParser &p)
{
    kvl_syntax_error(p.tokens, MSG_KVL_ROW_COUNT);
    return false;
}

// One row: input values, ":", output values. Adds the row's product under
// each output it sets to 1.
bool read_row(KvlParser &p, const std::vector<TableInput> &inputs, std::vector<TableOutput> &outputs)
{
    bool ok = true;
    std::vector<TableInput> literals;
    for (const TableInput &in : inputs) {
        if (at_row_end(p))
            return row_cut_short(p);
        int v = read_value(p);
        if (v == -2)
            ok = false;
        else if (v == 1)
            literals.push_back(in);
        else if (v == 0)
            literals.push_back(TableInput{in.name, !in.complement});
    }
    if (at_row_end(p))
        return row_cut_short(p);
    if (!kvl_accept_char(p.tokens, ':')) {
        kvl_syntax_error(p.tokens, MSG_KVL_ROW_COLON);
        kvl_next_token(p.tokens);
        ok = false;
    }
    for (TableOutput &out : outputs) {
        if (at_row_end(p))
            return row_cut_short(p);
        int v = read_value(p);
        if (v == -2) {
            ok = false;
            continue;
        }
        if (v != 1)
            continue;
        DdbObject *product = pl_new_operator(out.sum, OP_AND, 0);
        if (literals.empty())
            pl_new_signal(product, "VCC", 0);
        for (const TableInput &lit : literals)
            pl_new_signal(product, lit.name, lit.complement ? 1 : 0);
    }
    return ok;
}

} // namespace

bool kvl_read_truth_table(KvlParser &p)
{
    kvl_accept_keyword(p.tokens, "T_TAB");
    if (!kvl_accept_char(p.tokens, '(')) {
        kvl_syntax_error(p.tokens, MSG_KVL_RPAREN);
        kvl_skip_to_keyword(p.tokens);
        return false;
    }
    std::vector<TableInput> inputs;
    std::vector<TableOutput> outputs;
    bool head_ok = read_inputs(p, inputs);
    int io_type = -1;
    if (head_ok) {
        const char *op = kvl_current_operator(p.tokens);
        if (op != nullptr && std::strcmp(op, ":>>") == 0)
            io_type = KVL_REGISTERED;
        else if (op != nullptr && std::strcmp(op, ">>") == 0)
            io_type = KVL_COMBINATORIAL;
        else if (op != nullptr && std::strcmp(op, "*>>") == 0)
            io_type = KVL_LATCHED;
        if (io_type < 0) {
            kvl_syntax_error(p.tokens, MSG_KVL_ASSIGNMENT);
            head_ok = false;
        } else {
            kvl_accept_operator(p.tokens, op);
        }
    }
    head_ok = head_ok && read_outputs(p, outputs, io_type);
    if (!head_ok) {
        kvl_skip_to_keyword(p.tokens);
        return false;
    }
    for (TableOutput &out : outputs) {
        std::string name = out.complement ? pl_complement_name(out.name) : out.name;
        out.signal = pl_new_node(nullptr, name, DDB_NODE);
        out.sum = pl_new_operator(out.signal, OP_OR, 0);
    }
    bool ok = true;
    while (!at_row_end(p)) {
        if (!read_row(p, inputs, outputs))
            ok = false;
    }
    KvlParser &ps = p;
    for (TableOutput &out : outputs) {
        if (out.sum->childCount == 0) {
            ddbUnlink(out.sum, out.signal);
            pl_new_signal(out.signal, "GND", 0);
        }
        ddbLink(out.signal, ps.equations);
        pl_flatten(out.signal);
    }
    return ok;
}
