// Boolean equivalence, over all input combinations, between what a design's
// source says and the reduced equations that the back end leaves for the
// netlists. Equations and truth tables are evaluated as parsed; state
// machines through a small model of their own read from the parsed state
// tables (the state the register bits encode, the transitions and outputs
// whose conditions hold). Every example and the fixtures in testdata are
// checked.
#include "kvlc/tests/backend_fixture.h"

#include <filesystem>

#include "kvlc/cnvsem.h"
#include "kvlc/cnvsmsem.h"
#include "kvlc/convert.h"
#include "kvlc/fsm_to_eqn.h"
#include "kvlc/kvlsem.h"
#include "kvlc/reduce.h"

namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, bool>;

// Strips a leading "@!" and everything from the first '.', so "@!Q.FB" gives "Q". A name without a
// dot, such as "A", comes back whole because find returns npos.
std::string base_of(const std::string &name)
{
    std::string n = name.starts_with("@!") ? name.substr(2) : name;
    return n.substr(0, n.find('.'));
}

// ---- the source's meaning -------------------------------------------------------------

// Each variable is a pin's level. A source names a pin by its asserted value,
// so an active-low pin reads as the complement of its level.
struct SourceModel {
    // Pins declared with the assert_low attribute, filled by collect_targets before any
    // evaluation.
    std::set<std::string> active_low;
    Evaluator ev;

    // var_of captures this, so a copied or moved SourceModel would still read the original's
    // active_low set; SourceTruth is kept behind a shared_ptr and never moves.
    SourceModel()
    {
        ev.var_of = [this](const std::string &s) {
            // The complement flag from plain_var is XORed with the pin's active-low membership. An
            // active-low pin written plainly therefore reads as the complement of its level, and a
            // complemented one reads as its level.
            auto [name, complement] = plain_var(s);
            std::string base = base_of(name);
            return std::make_pair(base, complement != (active_low.count(base) > 0));
        };
    }
};

// One condition of a state: its condition signal (null: the default branch)
// and what it leads to.
struct SmCondition {
    // Null marks the default branch: taken() treats it as the fallback used only when no
    // conditional branch holds.
    DdbObject *signal = nullptr;
    // The last child of the condition's DDB_NEXT_STATE, a state name that is looked up in
    // encoding.
    std::string next;                                  // transitions
    std::vector<std::pair<std::string, bool>> outputs; // outputs: name, written true
};

// One state machine as read from the parsed tables, before fsm_to_eqn turns it into equations.
struct SmModel {
    // State name to its bits: each pin with true when the bit is named without "@!", from
    // signals_under.
    std::map<std::string, std::vector<std::pair<std::string, bool>>> encoding; // bit, true
    // Keyed by the base name of each entry's first child, holding that entry's conditions in
    // source order.
    std::map<std::string, std::vector<SmCondition>> transitions, outputs;
    std::map<std::string, std::string> output_ext; // output signal -> extension
    std::map<std::string, std::string> state_ext;  // state -> register extension
    std::map<std::string, std::string> bit_ext;    // state bit -> register extension
    // Listing order of the state assignment, which SM_DEFAULT_NEXT_STATE uses to find the
    // following state.
    std::vector<std::string> states;
    // -1 means no default was read, so a state with no branch that holds stays where it is.
    int default_code = -1;
    std::string default_state;
    // Only the default outputs written without "@!" are kept; complemented ones are dropped.
    std::set<std::string> default_outputs; // DEFAULT_OUTPUT, written true
};

// Walks operators recursively and collects every node under them as (base name, written without
// "@!"). "@!S1.Q" gives ("S1", false); children of any other kind are skipped.
std::vector<std::pair<std::string, bool>> signals_under(DdbObject *e)
{
    std::vector<std::pair<std::string, bool>> out;
    std::function<void(DdbObject *)> walk = [&](DdbObject *o) {
        for (DdbObject *c : o->children) {
            if (c->kind == DDB_OPERATOR)
                walk(c);
            else if (c->kind == DDB_NODE)
                out.push_back({base_of(c->name), !c->name.starts_with("@!")});
        }
    };
    walk(e);
    return out;
}

// Gives one SmModel per child of @NFSM, or none when the design has no state machine.
std::vector<SmModel> read_machines()
{
    std::vector<SmModel> machines;
    DdbObject *fsm = ddbGetObj("@NFSM");
    if (!fsm)
        return machines;
    for (DdbObject *m : fsm->children) {
        SmModel sm;
        for (DdbObject *part : m->children) {
            if (part->kind == DDB_SM_GLOBAL) {
                int code = ddbSpec<DdbSmGlobalSpec>(part)->code;
                // Codes up to SM_DEFAULT_NEXT_STATE are stored as the default-transition choice.
                // Only SM_DEFAULT_TRANSITION takes a target state, its last child.
                if (code <= SM_DEFAULT_NEXT_STATE) {
                    sm.default_code = code;
                    if (code == SM_DEFAULT_TRANSITION && !part->children.empty())
                        sm.default_state = part->children.back()->name;
                } else if (code == SM_DEFAULT_OUTPUT) {
                    for (DdbObject *s : part->children)
                        if (!s->name.starts_with("@!"))
                            sm.default_outputs.insert(s->name);
                }
            } else if (part->kind == DDB_STATE_ASSIGNMENT) {
                for (DdbObject *st : part->children) {
                    sm.states.push_back(st->name);
                    sm.encoding[st->name] = signals_under(st);
                }
            } else if (part->kind == DDB_STATE_TRANSITION || part->kind == DDB_SM_OUTPUT_LIST) {
                bool trans = part->kind == DDB_STATE_TRANSITION;
                for (DdbObject *a : part->children) {
                    // The first child names the signal, for example "S1.D": key "S1", extension
                    // "D". Without a dot, find gives npos and npos + 1 wraps to 0, so the
                    // extension is the whole name.
                    const std::string sig = a->children.front()->name;
                    const std::string state = base_of(sig);
                    const std::string ext = sig.substr(sig.find('.') + 1);
                    if (trans)
                        sm.state_ext[state] = ext;
                    // Only DDB_STATE_CONDITION children become conditions; the signal child read
                    // above is skipped here.
                    for (DdbObject *c : a->children) {
                        if (c->kind != DDB_STATE_CONDITION)
                            continue;
                        SmCondition cond;
                        for (DdbObject *k : c->children) {
                            if (k->kind == DDB_NODE)
                                cond.signal = k;
                            else if (k->kind == DDB_NEXT_STATE)
                                cond.next = k->children.back()->name;
                            else if (k->kind == DDB_STATE_OUTPUT)
                                cond.outputs = signals_under(k);
                        }
                        // Each output a condition writes takes the extension of the entry it was
                        // found in; a later entry overwrites an earlier one for the same output.
                        if (!trans)
                            for (auto &[o, t] : cond.outputs)
                                sm.output_ext[o] = ext;
                        (trans ? sm.transitions : sm.outputs)[state].push_back(cond);
                    }
                }
            }
        }
        // Every bit of a state's encoding gets the register extension of that state's transitions.
        // The map runs in name order, so for a bit shared by states the last state name wins.
        for (auto &[st, ext] : sm.state_ext)
            if (sm.encoding.count(st))
                for (auto &[bit, t] : sm.encoding[st])
                    sm.bit_ext[bit] = ext;
        machines.push_back(std::move(sm));
    }
    return machines;
}

struct SourceTruth {
    SourceModel model;
    std::vector<SmModel> machines;

    // Evaluates a condition signal with the source model, so active-low pins are read by their
    // asserted value.
    bool holds(DdbObject *sig, const Env &env) { return model.ev.top(sig, env); }

    // True when every bit of state s has its encoded asserted value. The pin level in env is XORed
    // with active-low first, and env.at throws if a bit is not a pin of the row.
    bool in_state(const SmModel &sm, const std::string &s, const Env &env)
    {
        for (auto &[bit, truth] : sm.encoding.at(s)) {
            bool v = env.at(bit) != (model.active_low.count(bit) > 0);
            if (v != truth)
                return false;
        }
        return true;
    }

    // The conditions of a state that hold, the default branch taken when no
    // other does.
    std::vector<const SmCondition *> taken(const std::vector<SmCondition> &conds, const Env &env,
                                           const SmCondition *implicit)
    {
        std::vector<const SmCondition *> out;
        // An explicit default branch replaces the implicit one; if a state has several, the last
        // one is used.
        const SmCondition *dflt = implicit;
        for (const SmCondition &c : conds) {
            if (!c.signal)
                dflt = &c;
            else if (holds(c.signal, env))
                out.push_back(&c);
        }
        // Several conditional branches can hold at once and all are returned. The default is added
        // only when none holds, so an empty list means no default exists.
        if (out.empty() && dflt)
            out.push_back(dflt);
        return out;
    }

    // The value the register equation of `bit` must give.
    bool next_bit(const SmModel &sm, const std::string &bit, const Env &env)
    {
        // Tries every state the present bits encode. It returns true as soon as any taken branch
        // leads to a state that encodes bit as true, so overlapping branches act as an OR.
        for (size_t i = 0; i < sm.states.size(); ++i) {
            const std::string &s = sm.states[i];
            if (!in_state(sm, s, env))
                continue;
            SmCondition implicit;
            // Branch taken when nothing else holds: the SM_DEFAULT_TRANSITION target, the next
            // listed state wrapping around (with three states the third leads to the first), or
            // otherwise the state itself.
            implicit.next = sm.default_code == SM_DEFAULT_TRANSITION   ? sm.default_state
                            : sm.default_code == SM_DEFAULT_NEXT_STATE ? sm.states[(i + 1) % sm.states.size()]
                                                                       : s;
            auto it = sm.transitions.find(s);
            // States without a transition list use this empty list, so only the implicit branch
            // applies to them.
            static const std::vector<SmCondition> none;
            for (const SmCondition *c : taken(it == sm.transitions.end() ? none : it->second, env, &implicit))
                for (auto &[b, truth] : sm.encoding.at(c->next))
                    if (b == bit && truth)
                        return true;
        }
        // No encoded state matches the bits, or no branch leads to a state with this bit set.
        return false;
    }

    // Same scheme for outputs, but a state with no output list is skipped entirely, so default
    // outputs are not asserted there.
    bool output(const SmModel &sm, const std::string &out, const Env &env)
    {
        for (const std::string &s : sm.states) {
            auto it = sm.outputs.find(s);
            if (it == sm.outputs.end() || !in_state(sm, s, env))
                continue;
            // The implicit branch asserts exactly the DEFAULT_OUTPUT set.
            SmCondition implicit;
            for (const std::string &d : sm.default_outputs)
                implicit.outputs.push_back({d, true});
            for (const SmCondition *c : taken(it->second, env, &implicit)) {
                auto outs = c->outputs;
                // An explicit default branch gets the default outputs as well. The implicit branch
                // already holds them and is not extended twice.
                if (!c->signal && c != &implicit)
                    for (const std::string &d : sm.default_outputs)
                        outs.push_back({d, true});
                for (auto &[o, truth] : outs)
                    if (o == out && truth)
                        return true;
            }
        }
        return false;
    }
};

// The examples' device REF16 as KVT20, the test device of the same pin-out
// whose conversion flags the tests rely on.
std::string on_test_device(std::string src)
{
    // Replaces every occurrence; each replacement swaps five characters for five and adds no new
    // "REF16", so the loop ends.
    for (size_t at; (at = src.find("REF16")) != std::string::npos;)
        src.replace(at, 5, "KVT20");
    return src;
}

// ---- one design ---------------------------------------------------------------------------

struct Target {
    // A netlist logic input, pin base plus flip-flop extension, as in the example.
    std::string name; // the netlist's logic input, e.g. "Q.D"
    // Gives the value the source demands for a full row of pin levels.
    std::function<bool(const Env &)> source;
    std::vector<std::string> vars; // every pin of the design
    // One entry per row; bit i of the row index is the level of vars[i].
    std::vector<bool> table;       // the source's value over `vars`
};

class Equivalence : public Backend {
protected:
    // Targets are collected from the tree as parsed, before the phases rewrite it. The reduced
    // equations are then checked row by row against them and must be two-level.
    void check_design(const std::string &label, std::string src)
    {
        src = on_test_device(src);
        DdbObject *root = parse(src);
        ASSERT_NE(root, nullptr) << label;
        // The targets' lambdas keep raw pointers to truth and into truth.machines, so truth must
        // stay at one address until the loop below ends.
        auto truth = std::make_shared<SourceTruth>();
        std::vector<Target> targets;
        collect_targets(*truth, targets);
        ASSERT_TRUE(cnvsmsem(root)) << label << output();
        ASSERT_TRUE(kvlsem(root)) << label << output();
        ASSERT_TRUE(fsm_to_eqn(root)) << label;
        ASSERT_TRUE(cnvsem(root) && cnvsem_defaults(root)) << label << output();
        ASSERT_EQ(convert(1), 0) << label << output();
        ASSERT_TRUE(reduce_two_level(root, {}, "BRISEL")) << label << output();
        ASSERT_FALSE(targets.empty()) << label;
        // Reads the reduced equations with complements taken as written, with no active-low flip:
        // they are compared by pin level.
        Evaluator final_ev;
        final_ev.resolve = false;
        final_ev.var_of = [](const std::string &s) {
            auto [name, complement] = plain_var(s);
            return std::make_pair(base_of(name), complement);
        };
        for (const Target &t : targets) {
            DdbObject *eqn = obj(t.name);
            // When the name has no equation or an empty one, the equation of its complement name
            // is checked instead.
            if (!eqn || eqn->children.empty())
                eqn = obj(pl_complement_name(t.name));
            ASSERT_NE(eqn, nullptr) << label << ": no equation " << t.name;
            // Every variable a reduced equation reads must be a pin; anything else fails before
            // any row is compared.
            std::set<std::string> used;
            final_ev.top_vars(eqn, used);
            for (const std::string &v : used)
                ASSERT_TRUE(std::find(t.vars.begin(), t.vars.end(), v) != t.vars.end())
                    << label << ": " << t.name << " reads " << v;
            std::vector<bool> got = truth_of(t.name, t.vars, final_ev);
            for (size_t row = 0; row < got.size(); ++row)
                ASSERT_EQ(got[row], t.table[row])
                    << label << ": " << t.name << " differs for row " << row << "\n"
                    << dump(eqn->name);
            // The last child holds the expression, which must be two-level after reduction.
            EXPECT_TRUE(is_two_level(eqn->children.back())) << label << ": " << t.name;
        }
    }

    // Every output pin's logic inputs and what the source says they are.
    void collect_targets(SourceTruth &truth, std::vector<Target> &targets)
    {
        // Marks active-low pins first, because the machine targets and the source evaluator both
        // depend on that set.
        std::vector<DdbObject *> pins;
        for (DdbObject *d : obj("@NINPUT")->children) {
            DdbObject *sig = d->children.back();
            if (ddbGetAttr(d, "assert_low"))
                truth.model.active_low.insert(sig->name);
            pins.push_back(d);
        }
        truth.machines = read_machines();
        std::set<std::string> all_pins;
        for (DdbObject *d : pins)
            all_pins.insert(d->children.back()->name);
        SourceTruth *tr = &truth;
        for (DdbObject *d : pins) {
            const std::string x = d->children.back()->name;
            std::string ff;
            const SmModel *machine = nullptr;
            // A pin can be a state bit or a machine output. If several machines claim it, the
            // later one wins.
            for (const SmModel &sm : truth.machines) {
                if (sm.bit_ext.count(x))
                    ff = sm.bit_ext.at(x), machine = &sm;
                else if (sm.output_ext.count(x))
                    ff = sm.output_ext.at(x), machine = &sm;
            }
            // Pins outside any machine count only when declared as outputs; with no ff_type the
            // name ends in a bare '.'.
            if (!machine) {
                if (!ddbGetAttr(d, "output"))
                    continue;
                ff = ddbGetAttr(d, "ff_type") ? ddbGetAttr(d, "ff_type") : "";
            }
            if (ff == "J" || ff == "K" || ff == "S" || ff == "R" || ff == "T")
                continue; // checked against their characteristic equations elsewhere
            const std::string name = x + "." + ff;
            Target t{name, {}, {all_pins.begin(), all_pins.end()}, {}};
            bool inverted = false;
            DdbObject *eqn = cnv_equation(name, inverted);
            if (machine) {
                // A state bit or output also driven by an equation is skipped, so the machine
                // model alone never judges it.
                if (eqn)
                    continue; // a state bit or output also driven by an equation
                // The machine says when a signal is asserted; an active-low
                // pin is then at its low level.
                bool low = truth.model.active_low.count(x) > 0;
                // State bits are judged by their next value and outputs by their present value.
                // Both are XORed with active-low to turn asserted into level.
                if (machine->bit_ext.count(x))
                    t.source = [tr, machine, x, low](const Env &env) {
                        return tr->next_bit(*machine, x, env) != low;
                    };
                else
                    t.source = [tr, machine, x, low](const Env &env) {
                        return tr->output(*machine, x, env) != low;
                    };
            } else if (eqn) {
                // The source equation's table is computed once. Its row index uses the same sorted
                // pin order as t.vars, so A, B, C at levels 1, 0, 1 give row 5.
                std::vector<std::string> vars(all_pins.begin(), all_pins.end());
                std::vector<bool> table = truth_of(name, vars, truth.model.ev);
                t.source = [table, vars](const Env &env) {
                    size_t row = 0;
                    for (size_t i = 0; i < vars.size(); ++i)
                        row |= size_t{env.at(vars[i])} << i;
                    return bool(table[row]);
                };
            } else {
                continue;
            }
            // Fourteen pins give 16384 rows per target; the tables grow as two to the pin count.
            ASSERT_LE(t.vars.size(), 14u);
            // Bit i of row sets pin t.vars[i], the same layout that the reduced equation's table
            // is compared in.
            for (size_t row = 0; row < (size_t{1} << t.vars.size()); ++row) {
                Env env;
                for (size_t i = 0; i < t.vars.size(); ++i)
                    env[t.vars[i]] = (row >> i) & 1;
                t.table.push_back(t.source(env));
            }
            targets.push_back(t);
        }
    }
};

// Collects .kvl files from the examples and testdata directories, skipping missing ones. Sorting
// makes the run order and any failure label repeatable.
std::vector<fs::path> sources()
{
    std::vector<fs::path> out;
    for (const std::string &dir : {source_path("examples"), std::string(TESTDATA_DIR)})
        if (fs::exists(dir))
            for (const auto &e : fs::directory_iterator(dir))
                if (e.path().extension() == ".kvl")
                    out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Equivalence, EverySourceAgainstItsReducedEquations)
{
    std::vector<fs::path> files = sources();
    ASSERT_GE(files.size(), 3u);
    for (const fs::path &f : files) {
        // Each design starts from a fresh run so objects from the previous file cannot satisfy
        // lookups.
        fresh_run();
        check_design(f.filename().string(), slurp(f));
    }
}

// ---- the same judged by ABC ------------------------------------------------------------
#ifdef BERKELEY_ABC_PATH

// Writes expressions as a BLIF network: one gate per operator, inverters for
// complements; leaves are the design's pins.
struct BlifWriter {
    // A pin's position here gives its BLIF input net, "i" plus the index.
    std::vector<std::string> inputs; // pin names, in order
    std::function<std::pair<std::string, bool>(const std::string &)> var_of;
    std::string gates;
    // Counter for fresh "g" nets, shared across all outputs of one network so names never clash.
    int next = 0;

    // An unknown pin records a failure and yields "i" plus the pin count, a net that is not
    // declared.
    std::string input(const std::string &pin)
    {
        auto it = std::find(inputs.begin(), inputs.end(), pin);
        EXPECT_NE(it, inputs.end()) << "not a pin: " << pin;
        return "i" + std::to_string(it - inputs.begin());
    }
    std::string fresh() { return "g" + std::to_string(next++); }
    // The single row "0 1" makes y true exactly when x is false.
    std::string invert(const std::string &x)
    {
        std::string y = fresh();
        gates += ".names " + x + " " + y + "\n0 1\n";
        return y;
    }
    std::string emit(DdbObject *e)
    {
        if (e->kind == DDB_NODE) {
            // A .names with no inputs is constant 1 with the row "1" and constant 0 with no rows.
            if (e->name == "VCC" || e->name == "GND") {
                std::string y = fresh();
                gates += ".names " + y + "\n" + (e->name == "VCC" ? "1\n" : "");
                return y;
            }
            auto [pin, complement] = var_of(e->name);
            std::string x = input(pin);
            return complement ? invert(x) : x;
        }
        const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e);
        std::vector<std::string> ins;
        for (DdbObject *c : e->children)
            ins.push_back(emit(c));
        std::string y = fresh();
        size_t n = ins.size();
        gates += ".names";
        for (const std::string &i : ins)
            gates += " " + i;
        gates += " " + y + "\n";
        // AND is one cube of all ones. OR has one cube per input with the rest don't-care, so for
        // three inputs "1--", "-1-" and "--1".
        if (s->code == OP_AND) {
            gates += std::string(n, '1') + " 1\n";
        } else if (s->code == OP_OR) {
            for (size_t i = 0; i < n; ++i) {
                std::string cube(n, '-');
                cube[i] = '1';
                gates += cube + " 1\n";
            }
        } else {
            // Any other operator is written as odd parity, listing every row with an odd count of
            // ones. For two inputs that is "10" and "01", which grows as two to the input count.
            for (size_t row = 0; row < (size_t{1} << n); ++row)
                if (__builtin_popcountll(row) % 2) {
                    std::string cube;
                    for (size_t i = 0; i < n; ++i)
                        cube += (row >> i) & 1 ? '1' : '0';
                    gates += cube + " 1\n";
                }
        }
        // An operator with invert set gets an inverter after its gate.
        return s->invert ? invert(y) : y;
    }
    // The network of the outputs given as (name, expression, inverted).
    std::string network(const std::vector<std::tuple<std::string, DdbObject *, bool>> &outs)
    {
        // Output k gets a buffer or, for a twin equation, an inverter from its expression net to
        // "o" plus k. Gates go before these output covers.
        std::string body;
        for (size_t k = 0; k < outs.size(); ++k) {
            auto [name, e, inv] = outs[k];
            std::string y = emit(e);
            body += ".names " + y + " o" + std::to_string(k) + "\n" + (inv ? "0 1\n" : "1 1\n");
        }
        std::string head = ".model design\n.inputs";
        for (size_t i = 0; i < inputs.size(); ++i)
            head += " i" + std::to_string(i);
        head += "\n.outputs";
        for (size_t k = 0; k < outs.size(); ++k)
            head += " o" + std::to_string(k);
        return head + "\n" + gates + body + ".end\n";
    }
};

// The equation of `name` (or its twin) and whether it is the twin.
std::tuple<std::string, DdbObject *, bool> equation_of(const std::string &name)
{
    // Tries cnv_equation first. Otherwise it uses the object itself when it has children, or the
    // complement name's equation marked inverted.
    bool inverted = false;
    DdbObject *eqn = cnv_equation(name, inverted);
    if (!eqn) {
        DdbObject *o = ddbGetObj(name);
        inverted = !(o && !o->children.empty());
        eqn = inverted ? ddbGetObj(pl_complement_name(name)) : o;
    }
    EXPECT_NE(eqn, nullptr) << name;
    return {name, eqn ? eqn->children.back() : nullptr, inverted};
}

TEST_F(Equivalence, AbcFindsTheEquationDesignsEquivalent)
{
    const std::string abc = BERKELEY_ABC_PATH;
    ScratchDir scratch{"kvlback-abc"};
    const fs::path dir = scratch.path;
    int checked = 0;
    for (const fs::path &f : sources()) {
        fresh_run();
        std::string src = on_test_device(slurp(f));
        DdbObject *root = parse(src);
        // Designs with state machines are skipped here; the row model in check_design covers them.
        if (ddbGetObj("@NFSM"))
            continue; // state machines are judged by the model above
        std::set<std::string> pins, low;
        std::vector<std::string> names;
        for (DdbObject *d : obj("@NINPUT")->children) {
            const std::string x = d->children.back()->name;
            pins.insert(x);
            if (ddbGetAttr(d, "assert_low"))
                low.insert(x);
            const char *ff = ddbGetAttr(d, "ff_type");
            // Only output pins whose ff_type occurs within "CDL", such as "D", are compared.
            if (ddbGetAttr(d, "output") && ff && std::string("CDL").find(ff) != std::string::npos)
                names.push_back(x + "." + ff);
        }
        BlifWriter source;
        source.inputs.assign(pins.begin(), pins.end());
        // The source network reads active-low pins by their asserted value, like SourceModel; the
        // reduced network below reads complements as written.
        source.var_of = [&](const std::string &s) {
            auto [n, c] = plain_var(s);
            return std::make_pair(base_of(n), c != (low.count(base_of(n)) > 0));
        };
        std::vector<std::tuple<std::string, DdbObject *, bool>> outs;
        for (const std::string &n : names)
            outs.push_back(equation_of(n));
        const fs::path a = dir / (f.stem().string() + ".source.blif");
        std::ofstream(a) << source.network(outs);

        ASSERT_TRUE(cnvsmsem(root) && kvlsem(root) && fsm_to_eqn(root)) << output();
        ASSERT_TRUE(cnvsem(root) && cnvsem_defaults(root)) << output();
        ASSERT_EQ(convert(1), 0) << output();
        ASSERT_TRUE(reduce_two_level(root, {}, "BRISEL")) << output();
        BlifWriter reduced;
        reduced.inputs = source.inputs;
        reduced.var_of = [](const std::string &s) {
            auto [n, c] = plain_var(s);
            return std::make_pair(base_of(n), c);
        };
        outs.clear();
        for (const std::string &n : names)
            outs.push_back(equation_of(n));
        const fs::path b = dir / (f.stem().string() + ".reduced.blif");
        std::ofstream(b) << reduced.network(outs);

        // Runs ABC's cec on the two BLIF files; the exit status must be 0 and the output must
        // report equivalence.
        RunResult run = run_program(abc, {"-c", "cec " + a.string() + " " + b.string()});
        ASSERT_EQ(run.status, 0) << f;
        std::string verdict = run.out;
        EXPECT_NE(verdict.find("Networks are equivalent"), std::string::npos) << f << "\n" << verdict;
        ++checked;
    }
    // At least three combinational designs must have been compared, so skipping every state
    // machine cannot leave the test empty.
    EXPECT_GE(checked, 3);
}
#endif

} // namespace
