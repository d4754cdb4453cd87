// The flow driver's argument vector as one text, for comparing vectors in
// tests: entries joined by "|", "~" for a null entry.
#pragma once

#include <string>

#include "flow/flowdrv.h"

inline std::string show(const FlowArgVector &vec)
{
    std::string out;
    for (size_t i = 0; i < vec.size(); ++i) {
        if (i)
            out += "|";
        out += vec[i] ? vec[i]->text : "~";
    }
    return out;
}
