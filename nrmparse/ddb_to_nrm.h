// ddb_to_nrm.h: the NRM writer.
//
// ddb_to_nrm writes a design database as NRM text on a message channel: the
// header, the declarations, the network and the equations, each object by
// its kind in the order of the object tree. quelm writes the expanded design
// (.sdf) and its -z404 listing with it, ostrin its default output. What NRM
// cannot express is written as NRM comments (the equations and inputs of the
// J-K and S-R emulation, the state machines and the simulation part of a KVL
// design), and a name that NRM cannot read back (one holding the "@" marks
// of generated and macro-local names) is written in a readable form of its
// own, the same everywhere in the text and taken by no other object, so
// that quelm reads the text back to the same design.
#pragma once
#include <map>
#include <set>
#include <string>

#include "ddb/ddb.h"
#include "support/msgchan.h"

// The writer's state for one call: the channel, the line being built and
// the flags that shape it, and the names given to unreadable names.
struct NrmWriter {
    SteeringVector channel = 0;
    std::string line;
    bool emulation = false;                     // the line is an emulation equation: a comment
    bool no_options = true;                     // no OPTIONS section has been written
    bool parenthesis = false;                   // a parenthesis opened in the current equation
    std::map<std::string, std::string> written; // stored name -> name in the text
    std::set<std::string> issued;               // names given out by the map
};

// Writes the design under `root` on `channel`; nothing for a null root.
void ddb_to_nrm(DdbObject *root, SteeringVector channel);

// The name the text gives a stored name: the name itself when NRM reads it
// back (no "@" in it), else its readable form ("@" written "_", and a
// number added when another object holds that name).
std::string nrm_text_name(NrmWriter &w, const std::string &name);
