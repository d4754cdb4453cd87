// printer.h: where the programs' printouts go.
//
// A printer setting names a file or a command. "|" and a command line
// (words separated by blanks, double quotes holding a word with blanks)
// runs that command with the printout on its standard input; the command
// is searched on PATH and never run through a shell; a break while it
// runs gives the printout up (a command that does not end on the break
// within a second is killed). Anything else is a
// file: a device or a pipe is written as it is, any other file is
// replaced whole (temporary file and rename).
//
// The DOS printer names PRN, LPT1, LPT2 and LPT3 (any case, a trailing ":"
// allowed) stand for the setting in the environment variable VARNEX_PRN,
// VARNEX_LPT1 ... when it is set, else for "|lp", the system's print
// spooler, which passes a printer's own control codes through as they are.
#pragma once
#include <string>
#include <vector>

// The file or command a setting stands for, DOS printer names resolved.
std::string printer_destination(const std::string &setting);

// The words of a command setting (without its "|"); empty when the
// setting is not a command.
std::vector<std::string> printer_command(const std::string &destination);

// Why a printout did not reach its printer: the step that failed and the
// reason in words (the system's text for the error number, or what the
// print command did), to be shown to the user.
enum class PrinterStep { none, open, write, close, command };
struct PrinterFault {
    PrinterStep step = PrinterStep::none;
    std::string reason;
};

// Sends `data` to the printer `setting` names. Returns 0, or -1 when the
// file cannot be written or the command cannot be started or fails, with
// `fault` (when given) saying why.
int printer_send(const std::string &setting, const std::string &data, PrinterFault *fault = nullptr);
