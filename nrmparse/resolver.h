// resolver.h: macro expansion, the RESOLVER of quelm.
//
// After a file has parsed, every macro call of its network is replaced by
// the statements and equations of the macro's definition, read from the
// macro libraries (the -z413 library alone, else those of the configuration
// key PLD_MLIB). The call's arguments are bound to the formal parameters,
// empty arguments take the definition's defaults, and every other signal of
// the definition becomes a signal local to the instance. Logic of the
// instance that nothing uses is then pruned; unless the run is terse, the
// expanded objects carry notes naming their instance and the network a note
// listing the calls. Messages use the module word "RESOLVER".
#pragma once
#include <string>

#include "ddb/ddb.h"
#include "support/msgchan.h"

// Expands every macro call of the design's network. `library` (or null)
// names the only library to read; otherwise PLD_MLIB of configuration slot
// `slot` lists them. `multilevel` is set when an expanded equation holds a
// parenthesised sum, so that the reduction brings it to two levels too.
// True on success.
bool RESOLVER(DdbObject *root, SteeringVector channel, bool notes, const char *library, int slot,
              bool &multilevel);
