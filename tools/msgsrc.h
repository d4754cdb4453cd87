// msgsrc.h: reading the message sources (data/messages/*.txt), shared by the
// message database builder and the message-declaration check.
//
// A line is "NUMBER TEXT": a signed 16-bit decimal number, one blank, and
// the text with the escapes \n \t \\ \" \xHH. Lines that begin with "#" and
// blank lines are skipped.
#pragma once
#include "tools/srcwords.h"

#include <map>
#include <string>

struct MsgText {
    std::string text; // escapes resolved
    std::string file;
    int line = 0;
};

// Read one source into `msgs`, reporting every bad line (bad number, no
// text, bad escape or conversion, too long, number given before).
void read_msg_source(const std::string &path, std::map<long, MsgText> &msgs, BuildErrors &errs);
