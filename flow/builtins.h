// builtins.h: the built-ins that flow scripts call as "( name args... )":
// file tests and deletes, text operations on vector entries (written
// through &n), and printing. `floran` and the shell hand the engine this
// same table.
#pragma once
#include "flow/flow.h"

// exist, exist_remove, strcmp, strcpy, strcat, strscat, nilout, remove,
// printf, and the closing null entry.
extern const FlowBuiltinEntry flow_builtin_table[];
