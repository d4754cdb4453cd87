// printer.cpp: printouts to files and print commands (see printer.h).
#include "platform/printer.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/process.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char *kDosPrinters[] = {"PRN", "LPT1", "LPT2", "LPT3"};
constexpr int kBreakGraceMs = 1000;

// Writes all of `data` to an open descriptor.
bool write_all(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Finds a command the user names: a name with "/" as it stands, else in
// the directories of PATH.
bool find_on_path(const std::string &name, std::string &out)
{
    std::vector<std::string> dirs;
    if (name.find('/') != std::string::npos) {
        out = name;
        return access(name.c_str(), X_OK) == 0;
    }
    const char *path = std::getenv("PATH");
    std::string list = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty())
            dirs.push_back(dir.back() == '/' ? dir : dir + "/");
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return find_program(dirs, name, out) && access(out.c_str(), X_OK) == 0;
}

// A failure of `step`, with the system's text for errno or `reason`.
int fail(PrinterFault &fault, PrinterStep step, const std::string &what, const std::string &reason = "")
{
    fault.step = step;
    fault.reason = what + ": " + (reason.empty() ? std::strerror(errno) : reason);
    return -1;
}

// Writes the data into the open temporary `fd` and runs the command on it.
int write_and_run(const std::vector<std::string> &words, int fd, const std::string &path,
                  const std::string &data, PrinterFault &fault)
{
    if (!write_all(fd, data)) {
        fail(fault, PrinterStep::write, path);
        close(fd);
        return -1;
    }
    if (close(fd) != 0)
        return fail(fault, PrinterStep::close, path);
    std::string program;
    if (!find_on_path(words[0], program))
        return fail(fault, PrinterStep::open, words[0], "the print command cannot be found");
    int status = -1;
    SpawnSetup setup;
    setup.input = path;
    // A break gives the printout up: a command that does not end on it
    // within a second is killed, so that it cannot hold the program.
    setup.break_grace_ms = kBreakGraceMs;
    if (proc_spawn(program, words, status, setup) != 0)
        return fail(fault, PrinterStep::open, words[0]);
    if (status != 0)
        return fail(fault, PrinterStep::command, words[0],
                    "the print command ended with status " + std::to_string(status));
    return 0;
}

// Runs the command with the data on its standard input, through a
// temporary file that is removed afterwards, never through a shell.
int send_to_command(const std::vector<std::string> &words, const std::string &data, PrinterFault &fault)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnex-printXXXXXX";
    int slot = -1;
    int fd = make_temp_file(path, slot);
    if (fd < 0)
        return fail(fault, PrinterStep::open, path);
    TempFileNote note(slot);
    int rc = write_and_run(words, fd, path, data, fault);
    unlink(path.c_str());
    return rc;
}

// Writes the printout to a file: a device or a pipe as it stands, any other
// file replaced whole (see ReplaceFile).
int send_to_file(const std::string &path, const std::string &data, PrinterFault &fault)
{
    ReplaceFile out(path);
    if (!out.stream())
        return fail(fault, PrinterStep::open, path);
    // Flushed here, so that a device that takes no more (a full disk, a
    // printer port gone) fails the write, not only the close.
    if (fwrite(data.data(), 1, data.size(), out.stream()) != data.size() || fflush(out.stream()) != 0)
        return fail(fault, PrinterStep::write, path);
    return out.commit() == 0 ? 0 : fail(fault, PrinterStep::close, path);
}

} // namespace

std::string printer_destination(const std::string &setting)
{
    std::string name = setting;
    if (!name.empty() && name.back() == ':')
        name.pop_back();
    for (const char *dos : kDosPrinters) {
        if (cmp_nocase(name.c_str(), dos) == 0) {
            std::string var = std::string("VARNEX_") + dos;
            const char *value = std::getenv(var.c_str());
            return value && *value ? value : "|lp";
        }
    }
    return setting;
}

std::vector<std::string> printer_command(const std::string &destination)
{
    std::vector<std::string> words;
    if (destination.empty() || destination[0] != '|')
        return words;
    size_t i = 1;
    while (i < destination.size()) {
        if (std::isspace(static_cast<unsigned char>(destination[i]))) {
            ++i;
            continue;
        }
        std::string word;
        if (destination[i] == '"') {
            size_t close = destination.find('"', i + 1);
            if (close == std::string::npos)
                close = destination.size();
            word = destination.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < destination.size() && !std::isspace(static_cast<unsigned char>(destination[i])))
                word += destination[i++];
        }
        words.push_back(word);
    }
    return words;
}

int printer_send(const std::string &setting, const std::string &data, PrinterFault *fault)
{
    PrinterFault own;
    PrinterFault &f = fault ? *fault : own;
    f = PrinterFault{};
    std::string dest = printer_destination(setting);
    if (dest.empty())
        return fail(f, PrinterStep::open, "PRINTER", "no printer is set");
    if (dest[0] == '|') {
        std::vector<std::string> words = printer_command(dest);
        if (words.empty() || words[0].empty())
            return fail(f, PrinterStep::open, dest, "no print command is given");
        return send_to_command(words, data, f);
    }
    return send_to_file(dest, data, f);
}
