// msgdef.h: how a program names one numbered message of the message database.
//
// Every number a program prints is declared once where it is used, as
//     inline constexpr MsgDef MSG_FLOW_NO_PART{-4150, "s"};
// with the kinds of the arguments its callers pass, in order:
//     s  text        d  integer (any of %d %i %u %x %X %o %c %ld ...)
//     f  floating    (%f %e %g)
// A test reads every such declaration in the sources and checks that the
// number exists in data/messages and that its text's conversions match.
#pragma once
#include <cstdint>

struct MsgDef {
    int16_t number;
    const char *args;
};
