// ddb_to_kvl.h: the KVL text writer.
//
// Writes a design database back as KVL source on a message channel: the
// header, OPTIONS, the CHIP line, the PIN declarations with their feedback
// types, the EQUATIONS rebuilt from the primitive netlists (one equation
// per macrocell input and one per control input) and the SIMULATION
// section. The fitter writes the fitted design into its report with it;
// the design database viewer turns NRM designs into KVL source with it.
// The equations stored under the design's equation object are written
// through the netlists that use them, never on their own.
#pragma once

#include "ddb/ddb.h"

// Writes the subtree of `start` (normally the design root) on `channel`.
// With `comment_header` every header line begins with ";"; with
// `active_high` every pin is written active high and every signal by its
// level. Nothing is written for a null start. The writer does not fail: a
// signal without a driver is reported on the standard output and the text
// goes on.
void ddb_to_kvl(DdbObject *start, int channel, int comment_header, int active_high);
