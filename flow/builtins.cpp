// builtins.cpp: the nine built-ins of flow scripts (see builtins.h).
#include "flow/builtins.h"

#include <cstdio>
#include <unistd.h>

#include "platform/files.h"
#include "support/textmark.h"

namespace {

// Takes away an old output before the flow's programs write it again. A
// device, a named pipe or a socket that the name leads to stays: the
// programs write it as it stands, and removing it would destroy the node
// the user named and leave a plain file in its place. Anything else (a
// file, a link itself) is unlinked. 0, or -1 with errno.
int remove_old_output(const std::string &name)
{
    if (names_node(name))
        return 0;
    return unlink(name.c_str());
}

// exist file: 0 when the file exists, else -4167 naming it.
int fb_exist(FlowCall &call, std::string &err_arg)
{
    const std::string &name = flow_arg(call, 0);
    if (access(name.c_str(), F_OK) == 0)
        return 0;
    err_arg = name;
    return MSG_FLOW_NO_FILE.number;
}

// exist_remove files...: deletes each file that exists (a node stays, see
// remove_old_output); -4163 at the first existing file that cannot be
// deleted (the rest are left alone). A flow clears the old outputs before
// its programs write them again, and design text (a simulation program)
// that the system did not write is the designer's own: it is kept, with
// -4169, as the writer would keep it.
int fb_exist_remove(FlowCall &call, std::string &err_arg)
{
    for (int i = 0; i < flow_arg_count(call); ++i) {
        const std::string &name = flow_arg(call, i);
        if (access(name.c_str(), F_OK) != 0)
            continue;
        int refused = 0;
        if (is_design_text_name(name) && !may_write_design_text(name))
            refused = MSG_FLOW_NOT_OURS.number;
        else if (remove_old_output(name) != 0)
            refused = MSG_FLOW_CANT_REMOVE.number;
        if (refused) {
            err_arg = name;
            return refused;
        }
    }
    return 0;
}

// remove files...: deletes each file (a node stays, see
// remove_old_output); -4163 at the first that cannot be deleted, also one
// that does not exist.
int fb_remove(FlowCall &call, std::string &err_arg)
{
    for (int i = 0; i < flow_arg_count(call); ++i) {
        const std::string &name = flow_arg(call, i);
        if (remove_old_output(name) != 0) {
            err_arg = name;
            return MSG_FLOW_CANT_REMOVE.number;
        }
    }
    return 0;
}

// strcmp a b: 0 when equal (with case), 1 otherwise.
int fb_strcmp(FlowCall &call, std::string &)
{
    return flow_arg(call, 0) == flow_arg(call, 1) ? 0 : FLOW_STATUS_FALSE;
}

// strcpy dest src.
int fb_strcpy(FlowCall &call, std::string &)
{
    FlowText text = flow_arg_text(call, 1);
    return flow_set_arg(call, 0, text);
}

// strcat dest src.
int fb_strcat(FlowCall &call, std::string &)
{
    return flow_set_arg(call, 0, flow_arg_text(call, 0) + flow_arg_text(call, 1));
}

// strscat dest src: appends src and one blank.
int fb_strscat(FlowCall &call, std::string &)
{
    return flow_set_arg(call, 0, flow_arg_text(call, 0) + flow_arg_text(call, 1) + FlowText(" "));
}

// nilout dest: makes dest empty.
int fb_nilout(FlowCall &call, std::string &)
{
    return flow_set_arg(call, 0, FlowText());
}

// printf args...: every argument followed by a blank, then a newline.
int fb_printf(FlowCall &call, std::string &)
{
    std::string line;
    for (int i = 0; i < flow_arg_count(call); ++i)
        line += flow_arg(call, i) + " ";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

const FlowBuiltinEntry flow_builtin_table[] = {
    {"exist", fb_exist, 1},   {"exist_remove", fb_exist_remove, 0},
    {"strcmp", fb_strcmp, 2}, {"strcpy", fb_strcpy, 2},
    {"strcat", fb_strcat, 2}, {"strscat", fb_strscat, 2},
    {"nilout", fb_nilout, 1}, {"remove", fb_remove, 0},
    {"printf", fb_printf, 0}, {nullptr, nullptr, 0},
};
