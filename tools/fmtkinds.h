// fmtkinds.h: the argument kinds a message text's printf-like conversions
// take, as the message declarations in the code name them (support/msgdef.h):
// "s" text, "d" integer (%d %i %u %x %X %o %c with h, l or ll), "f" floating
// (%f %e %E %g %G); "%%" is a literal percent sign.
#pragma once
#include <string>

// Fill `kinds` with one letter per conversion of `text`, in order. Returns
// false with `why` set for a conversion that is not one of the above (an
// unknown letter, "*" widths, %n, %p, or a "%" at the end of the text).
bool fmt_kinds(const std::string &text, std::string &kinds, std::string &why);
