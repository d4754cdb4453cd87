// flowcheck.h: the structure check of a shipped flow script.
//
// The flow engine reads a script token by token and never looks ahead, so a
// missing "#", ")" or "ENDIF" does not fail where it is: the next keyword
// becomes a program's argument, or the rest of the script a branch. The
// product's flows are therefore parsed here as the engine will run them.
#pragma once
#include <string>
#include <vector>

// "" when the script is well formed, else the reason: an IF without THEN or
// ENDIF, an ELSE or ENDIF or THEN out of place, a CLEANUP inside an IF, a
// keyword where a statement's arguments are read, a built-in call without
// ")" or with an unknown name, a "$n" or "&n" above 16; `at` is then the
// index of the token where the fault shows.
std::string check_flow_tokens(const std::vector<std::string> &tokens, size_t &at);
