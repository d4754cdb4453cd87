// fsm_to_eqn.h: state machines to equations.
//
// Turns every state machine completed by cnvsmsem into ordinary equations
// under "@NEQU": a next-state equation per state ("S.N"), a register equation
// per state bit by its flip-flop type ("Q.D", "Q.T", ...) and an equation per
// state-machine output ("X.C", "X.D", "X.L"). The new equations read state
// names and condition signals, which the two-level reduction substitutes.
#pragma once
#include <string>
#include "ddb/ddb.h"

// The phase; true (it reports nothing), also when there is no "@NFSM".
bool fsm_to_eqn(DdbObject *root);

// Builds the next-state equation `name` of state `state` under `equ` unless
// it exists: the OR, over the transitions into the state, of the source
// state AND the transition's condition. Returns the equation's signal.
DdbObject *fsm_next_state_signal(DdbObject *equ, DdbObject *state, const std::string &name);
