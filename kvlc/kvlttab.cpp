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
bool read_inputs(std::vector<TableInput> &inputs)
{
    for (;;) {
        bool slash = kvl_accept_char('/');
        TableInput in;
        if (!kvl_read_name(in.name)) {
            if (slash || inputs.empty()) {
                kvl_syntax_error(MSG_KVL_NAME_AFTER_SLASH);
                return false;
            }
            return true;
        }
        bool fb;
        if (!kvl_read_feedback(in.name, fb))
            return false;
        in.complement = slash;
        inputs.push_back(in);
        kvl_accept_char(',');
    }
}

// Outputs up to ")": equation targets, handled as equations of the table's
// output kind.
bool read_outputs(std::vector<TableOutput> &outputs, int io_type)
{
    while (!kvl_at_char(')')) {
        if (kvl_kind() == KVL_EOF || kvl_kind() == KVL_KEYWORD) {
            kvl_syntax_error(MSG_KVL_RPAREN);
            return false;
        }
        std::string name;
        bool slash = false;
        bool is_control = false;
        if (!kvl_read_target(name, slash, is_control))
            return false;
        TableOutput out;
        if (is_control) {
            out.name = name;
            out.complement = slash;
        } else {
            out.name = kvl_set_output_kind(name, io_type);
            out.complement = slash != (kvl_is_active_high(out.name) == 0);
        }
        outputs.push_back(out);
        kvl_accept_char(',');
    }
    kvl_next_token();
    return true;
}

// One value of a row: 1, 0 or -1 for "x"; -2 after an error (the token is
// skipped). The caller has checked for a keyword or the end.
int read_value()
{
    if (kvl_kind() == KVL_NAME) {
        const std::string &t = kvl_text();
        int value = t == "1" ? 1 : t == "0" ? 0 : t == "X" ? -1 : -2;
        if (value != -2) {
            kvl_next_token();
            return value;
        }
    }
    kvl_syntax_error(MSG_KVL_ROW_VALUE);
    kvl_next_token();
    return -2;
}

bool at_row_end()
{
    return kvl_kind() == KVL_KEYWORD || kvl_kind() == KVL_EOF;
}

// One row: input values, ":", output values. Adds the row's product under
// each output it sets to 1.
bool read_row(const std::vector<TableInput> &inputs, std::vector<TableOutput> &outputs)
{
    bool ok = true;
    std::vector<TableInput> literals;
    for (const TableInput &in : inputs) {
        if (at_row_end())
            return ok;
        int v = read_value();
        if (v == -2)
            ok = false;
        else if (v == 1)
            literals.push_back(in);
        else if (v == 0)
            literals.push_back(TableInput{in.name, !in.complement});
    }
    if (at_row_end())
        return ok;
    if (!kvl_accept_char(':')) {
        kvl_syntax_error(MSG_KVL_ROW_COLON);
        kvl_next_token();
        ok = false;
    }
    for (TableOutput &out : outputs) {
        if (at_row_end())
            return ok;
        int v = read_value();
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

bool kvl_read_truth_table()
{
    kvl_accept_keyword("T_TAB");
    if (!kvl_accept_char('(')) {
        kvl_syntax_error(MSG_KVL_RPAREN);
        kvl_skip_to_keyword();
        return false;
    }
    std::vector<TableInput> inputs;
    std::vector<TableOutput> outputs;
    bool head_ok = read_inputs(inputs);
    int io_type = -1;
    if (head_ok) {
        const char *op = kvl_current_operator();
        if (op != nullptr && std::strcmp(op, ":>>") == 0)
            io_type = KVL_REGISTERED;
        else if (op != nullptr && std::strcmp(op, ">>") == 0)
            io_type = KVL_COMBINATORIAL;
        else if (op != nullptr && std::strcmp(op, "*>>") == 0)
            io_type = KVL_LATCHED;
        if (io_type < 0) {
            kvl_syntax_error(MSG_KVL_ASSIGNMENT);
            head_ok = false;
        } else {
            kvl_accept_operator(op);
        }
    }
    head_ok = head_ok && read_outputs(outputs, io_type);
    if (!head_ok) {
        kvl_skip_to_keyword();
        return false;
    }
    for (TableOutput &out : outputs) {
        std::string name = out.complement ? pl_complement_name(out.name) : out.name;
        out.signal = pl_new_node(nullptr, name, DDB_NODE);
        out.sum = pl_new_operator(out.signal, OP_OR, 0);
    }
    bool ok = true;
    while (!at_row_end()) {
        if (!read_row(inputs, outputs))
            ok = false;
    }
    KvlParseState &ps = kvl_parse_state();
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
