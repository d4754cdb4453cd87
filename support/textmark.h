// textmark.h: how the system knows the design text it wrote itself.
//
// Design text (KVL source, NRM text, a simulation program) is what a
// designer writes by hand too, and a writer of the system never replaces a
// designer's own file: a file already under the output's name is written
// over only when it is the system's output. Each writer leaves a mark that
// its format reads as a comment: ostrin closes its KVL and NRM text with
// its release lines, quelm closes the expanded design and the simulation
// program writer its programs with a line of their own, and morlat heads
// its NRM files with its release line. An empty file holds nothing to keep.
// The marks carry the release, so that a later release knows them all.
#pragma once
#include <string>

// The closing texts of ostrin's KVL and NRM forms (unless in test mode).
inline constexpr const char *OSTRIN_KVL_TRAILER = ";\n; ostrin Release [2.0] SID [2.70]\n;\n";
inline constexpr const char *OSTRIN_NRM_TRAILER = "%\n ostrin Release [2.0] SID [2.70]\n%\n";
// The closing text of quelm's expanded design (.sdf).
inline constexpr const char *QUELM_SDF_TRAILER = "%\n quelm Release [2.0] SID [2.70]\n%\n";
// The closing text of every simulation program the writer makes.
inline constexpr const char *SIM_PROGRAM_TRAILER =
    "\n; Simulation program written by Varnex Release [2.0] SID [2.70]\n";
// morlat's release line in the header of its NRM files (unless -z1).
inline constexpr const char *MORLAT_RELEASE_LINE = "morlat Release 2.0, SID 2.70";

// Who wrote the file under an output's name.
enum class TextOwner {
    none,    // nothing to keep: no file, an empty one, or no regular file
             // (a directory, a device), which the writer fails on itself
    system,  // the file carries a writer's mark
    foreign, // a file of the designer's own (or one that cannot be read)
};

TextOwner design_text_owner(const std::string &path);

// True when a writer of design text may write `path`: no file of the
// designer's own stands there.
bool may_write_design_text(const std::string &path);

// True when the name's extension is one the system writes design text
// under (kvl, nrm, sdf, sim, in any case), so that a flow that removes
// the file before a writer runs keeps a designer's own file as the writer
// would.
bool is_design_text_name(const std::string &path);
