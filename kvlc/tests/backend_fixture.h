// backend_fixture.h: what the tests of the compiler's back-end phases share:
// a fresh design database per test with the built message and parts
// databases, the reporter's lines captured in a file, KVL sources parsed from
// text, and a Boolean evaluator of the equations in the store.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "support/ctlpins.h"
#include "kvlc/brisel.h"
#include "kvlc/kvltoddb.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "tests/kit/testkit.h"

class Backend : public ::testing::Test {
protected:
    ScratchDir scratch{"kvlback"};
    std::string log_path = scratch.file("report.log");

    void SetUp() override
    {
        static bool started = false;
        if (!started) {
            ASSERT_EQ(open_msgdb(share_file("varnex.msg")), 0);
            int slot = cfg_open(varnex_cfg());
            ASSERT_GE(slot, 0);
            ASSERT_EQ(mpf_init(slot), 1);
            started = true;
        }
        fresh_run();
    }

    // A new compiler run inside the test: every module at its start, the
    // reporter on an empty log, fatal reports thrown as PlFatal.
    void fresh_run()
    {
        kvlc_reset_run();
        pl_set_fatal_hook(pl_fatal_throw);
        ASSERT_NE(open_msgchannel(CH_LOG, log_path.c_str(), "w+"), 0);
        pl_reset_reporter(CH_LOG, 1);
    }

    void TearDown() override
    {
        ddbResetStore();
        msgchan_reset();
    }

    // Everything the reporter printed so far.
    std::string output()
    {
        std::fflush(msgchan_state().log);
        return slurp(log_path);
    }

    // Parses a KVL source text into the store; gives the root.
    DdbObject *parse(const std::string &source)
    {
        std::FILE *f = std::tmpfile();
        std::fputs(source.c_str(), f);
        std::rewind(f);
        DdbObject *root = nullptr;
        bool ok = kvltoddb(f, CH_LOG, root);
        std::fclose(f);
        EXPECT_TRUE(ok) << output();
        pl_set_channel(CH_LOG);
        return root;
    }

    static DdbObject *obj(const std::string &name) { return ddbGetObj(name); }
};

// ---- evaluation -------------------------------------------------------------------

// How a free signal of an equation maps to a variable: the variable's name and
// whether the signal is its complement.
using VarOf = std::function<std::pair<std::string, bool>(const std::string &signal)>;

// A signal named "@!X" is the complement of variable X.
inline std::pair<std::string, bool> plain_var(const std::string &s)
{
    if (s.starts_with("@!"))
        return {s.substr(2), true};
    return {s, false};
}

struct Evaluator {
    VarOf var_of = plain_var;
    bool resolve = true; // signals that hold an expression are evaluated through it
    int depth = 0;

    // The expression a signal holds, directly or (inverted) on its twin.
    static DdbObject *defined(DdbObject *sig, bool &inverted)
    {
        if (!sig->children.empty()) {
            inverted = false;
            return sig->children.back();
        }
        DdbObject *twin = ddbGetObj(pl_complement_name(sig->name));
        if (twin && twin != sig && !twin->children.empty() && sig->name != "VCC" && sig->name != "GND") {
            inverted = true;
            return twin->children.back();
        }
        return nullptr;
    }

    void free_vars(DdbObject *e, std::set<std::string> &out)
    {
        if (++depth > 200) {
            ADD_FAILURE() << "expression too deep (cycle?)";
            --depth;
            return;
        }
        if (e->kind == DDB_OPERATOR) {
            for (DdbObject *c : e->children)
                free_vars(c, out);
        } else if (e->kind == DDB_NODE && e->name != "VCC" && e->name != "GND") {
            bool inv;
            DdbObject *d = resolve ? defined(e, inv) : nullptr;
            if (d)
                free_vars(d, out);
            else
                out.insert(var_of(e->name).first);
        }
        --depth;
    }

    // The value of an equation: its expression, whatever `resolve` says.
    bool top(DdbObject *sig, const std::map<std::string, bool> &env)
    {
        bool inv = false;
        DdbObject *d = sig->kind == DDB_NODE ? defined(sig, inv) : nullptr;
        return d ? value(d, env) != inv : value(sig, env);
    }

    void top_vars(DdbObject *sig, std::set<std::string> &out)
    {
        bool inv = false;
        DdbObject *d = sig->kind == DDB_NODE ? defined(sig, inv) : nullptr;
        free_vars(d ? d : sig, out);
    }

    bool value(DdbObject *e, const std::map<std::string, bool> &env)
    {
        if (e->kind == DDB_NODE) {
            if (e->name == "VCC")
                return true;
            if (e->name == "GND")
                return false;
            bool inv = false;
            DdbObject *d = resolve ? defined(e, inv) : nullptr;
            if (d)
                return value(d, env) != inv;
            auto [name, complement] = var_of(e->name);
            auto it = env.find(name);
            EXPECT_NE(it, env.end()) << "no value for " << name;
            return (it != env.end() && it->second) != complement;
        }
        const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e);
        bool r = false;
        if (s->code == OP_AND) {
            r = true;
            for (DdbObject *c : e->children)
                r = r && value(c, env);
        } else if (s->code == OP_OR) {
            for (DdbObject *c : e->children)
                r = r || value(c, env);
        } else if (s->code == OP_XOR) {
            for (DdbObject *c : e->children)
                r = r != value(c, env);
        }
        return r != (s->invert != 0);
    }
};

// The truth table of signal `sig` over `vars` (all of its free variables
// unless given): one bit per assignment, variable 0 the lowest bit.
inline std::vector<bool> truth_table(DdbObject *sig, const std::vector<std::string> &vars,
                                     Evaluator ev = Evaluator{})
{
    std::vector<bool> table;
    size_t n = vars.size();
    for (size_t row = 0; row < (size_t{1} << n); ++row) {
        std::map<std::string, bool> env;
        for (size_t i = 0; i < n; ++i)
            env[vars[i]] = (row >> i) & 1;
        table.push_back(ev.top(sig, env));
    }
    return table;
}

// The truth table of the equation named `name`, also when only its
// complement twin holds it now.
inline std::vector<bool> truth_of(const std::string &name, const std::vector<std::string> &vars,
                                  Evaluator ev = Evaluator{})
{
    if (DdbObject *sig = ddbGetObj(name))
        return truth_table(sig, vars, ev);
    DdbObject *twin = ddbGetObj(pl_complement_name(name));
    EXPECT_NE(twin, nullptr) << "no equation " << name;
    if (!twin)
        return {};
    std::vector<bool> t = truth_table(twin, vars, ev);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = !t[i];
    return t;
}

inline std::vector<std::string> vars_of(std::initializer_list<DdbObject *> sigs, Evaluator ev = Evaluator{})
{
    std::set<std::string> s;
    for (DdbObject *sig : sigs)
        ev.top_vars(sig, s);
    return {s.begin(), s.end()};
}

// ---- building expressions by hand ---------------------------------------------------

// A tiny builder: eq("X", OR(AND("A","B"), "@!C")) under "@NEQU".
struct Ex {
    int code = -1; // -1: a signal
    int invert = 0;
    std::string name;
    std::vector<Ex> ops;
    Ex(const char *n) : name(n) {}
    Ex(std::string n) : name(std::move(n)) {}
    Ex(int c, std::vector<Ex> o, int inv = 0) : code(c), invert(inv), ops(std::move(o)) {}
};
inline Ex AND(std::vector<Ex> o)
{
    return Ex(OP_AND, std::move(o));
}
inline Ex OR(std::vector<Ex> o)
{
    return Ex(OP_OR, std::move(o));
}
inline Ex XOR(std::vector<Ex> o, int inv = 0)
{
    return Ex(OP_XOR, std::move(o), inv);
}
inline Ex NOT(Ex e)
{
    e.invert ^= 1;
    return e;
}

inline DdbObject *build(DdbObject *parent, const Ex &e)
{
    if (e.code < 0)
        return pl_new_node(parent, e.name, DDB_NODE);
    DdbObject *op = pl_new_operator(parent, e.code, e.invert);
    for (const Ex &o : e.ops)
        build(op, o);
    return op;
}

inline DdbObject *design_root()
{
    DdbObject *root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
    pl_new_node(root, "@NEQU", DDB_EQUATION);
    pl_new_node(root, "@NNET", DDB_NETWORK);
    return root;
}

inline DdbObject *eq(const std::string &name, const Ex &e)
{
    DdbObject *sig = pl_new_node(ddbGetObj("@NEQU"), name, DDB_NODE);
    build(sig, e);
    return sig;
}

// A readable dump of the tree under an object (children oldest first), for
// failure messages.
inline void dump_tree(DdbObject *o, std::string &out, int depth = 0)
{
    out += std::string(depth * 2, ' ') + o->name + " [" + ddbKindName(o->kind) + "]";
    if (const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(o))
        out += s->code == OP_AND ? " AND" : s->code == OP_OR ? " OR" : " op" + std::to_string(s->code);
    if (const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(o); s && s->invert)
        out += " inv";
    if (const char *t = ddbSpecText(o))
        out += std::string(" '") + t + "'";
    for (const DdbAttribute &a : o->attributes)
        out += " " + a.name + "=" + a.value;
    out += "\n";
    if (depth > 30)
        return;
    for (DdbObject *c : o->children)
        dump_tree(c, out, depth + 1);
}

inline std::string dump(const std::string &name)
{
    std::string out;
    if (DdbObject *o = ddbGetObj(name))
        dump_tree(o, out);
    return out;
}
