// nrmexp.h: queries and rewrites over expression trees and declarations in
// the design database, shared by the compilers, the fitter and the writers.
//
// Expressions are trees of operator objects (kind 14) whose leaves are signal
// nodes (kind 7); an equation (kind 13) is the parent of the node it drives,
// whose newest child is the expression's root. "Insertion order" means oldest
// link first.
#pragma once
#include <cstdint>
#include <string>

#include "ddb/ddb.h"

int nrmexp_find_child(DdbObject *obj, DdbObject *&child, int kind);
int nrmexp_find_parent(DdbObject *obj, DdbObject *&parent, int kind);
DdbObject *nrmexp_child_at(DdbObject *obj, int a);        // 1 = oldest
DdbObject *nrmexp_operand(DdbObject *obj, int a);         // newest child of child a
int nrmexp_child_index(DdbObject *child, DdbObject *obj); // 1-based, or 0
std::string nrmexp_primitive_name(DdbObject *netlist);    // "" when none
DdbObject *nrmexp_find_signal(const std::string &name, int complement);
bool nrmexp_has_complement_relative(const std::string &name, DdbObject *obj, int which);
bool nrmexp_is_child_or_complement(DdbObject *node, DdbObject *obj);
int nrmexp_find_with_relative(const std::string &name, DdbObject *&relative, DdbObject *&obj, int kind,
                              int which);
int nrmexp_link(DdbObject *child, DdbObject *parent); // 1 new, 0 existed; refusal fatal
DdbObject *nrmexp_equation_root(DdbObject *obj);
bool nrmexp_is_equation_signal(const std::string &name);

// Iteration over a node's parents, oldest first, then its complement's.
struct NrmexpParentIter {
    DdbObject *current = nullptr; // the node whose parents are being given
    int next = 0;                 // index of the next parent, oldest first
    bool onComplement = false;
    bool started = false;
};
DdbObject *nrmexp_next_parent(DdbObject *node, NrmexpParentIter &it); // null at the end

DdbObject *nrmexp_equation_target(const std::string &name);
std::string nrmexp_pin_text(DdbObject *declaration, const std::string &name);
DdbObject *nrmexp_child_by_spec_text(DdbObject *obj, const std::string &text);
bool nrmexp_same_net(const std::string &a, const std::string &b);
int32_t nrmexp_pterm_count(DdbObject *e, int invert); // saturates at 0x7fffffff
DdbObject *nrmexp_copy_expr(DdbObject *e, DdbObject *parent, int invert);
void nrmexp_push_inversions(DdbObject *obj, int invert);
void nrmexp_replace_by_complement(DdbObject *parent, DdbObject *&node, int invert);
// Puts `repl` in the place of `old` under `parent`; when `repl` already
// stands there, `old` is only taken out.
void nrmexp_replace_operand(DdbObject *parent, DdbObject *old, DdbObject *repl);
bool nrmexp_check_device(DdbObject *root, const char *module);
bool nrmexp_check_options(DdbObject *root, const char *module);
