// assembler_run.cpp: the assembler's entry point from ferrod. The fuse map
// of a fitted design is not assembled yet: the run fails with a numbered
// message and leaves no JEDEC file, never a success without one.
#include "fitter/assembler.h"
#include "fitter/fitter.h"

namespace {
constexpr MsgDef MSG_ASM_NOT_AVAILABLE{-4504, "s"}; // part name
}

int Assembler(FitterState &fs, int vector, int error_vector, const FitterOptions &options, int cfg_slot,
              const std::string &cfg_path, const std::string &design)
{
    fit_error(fs, MSG_ASM_NOT_AVAILABLE, fs.part);
    return 1;
}
