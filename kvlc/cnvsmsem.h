// cnvsmsem.h: completion of the parsed state machines.
//
// State registers and state-machine outputs get their pin attributes from
// the actions that drive them; every transition and output action gets its
// default branch, taken exactly when no other condition of the state holds.
#pragma once
#include "ddb/ddb.h"

// The phase (module word "KVLSEM"). True when every machine was completed
// without error; true at once when there is no "@NFSM".
bool cnvsmsem(DdbObject *root);
