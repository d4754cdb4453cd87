// printer.cpp: printouts to files and print commands (see printer.h).
#include "platform/printer.h"
#include "platform/files.h"
#include "platform/process.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kDosPrinters[] = {"PRN", "LPT1", "LPT2", "LPT3"};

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

// Runs the command with the data on its standard input, through a
// temporary file that is removed afterwards, never through a shell.
int send_to_command(const std::vector<std::string> &words, const std::string &data)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnex-printXXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0)
        return -1;
    TempFileNote note(path);
    bool written = write_all(fd, data);
    if (close(fd) != 0)
        written = false;
    int status = -1;
    std::string program;
    SpawnSetup setup;
    setup.input = path;
    int rc = written && find_on_path(words[0], program) ? proc_spawn(program, words, status, setup) : -1;
    unlink(path.c_str());
    return rc == 0 && status == 0 ? 0 : -1;
}

int send_to_file(const std::string &path, const std::string &data)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        int fd = open(path.c_str(), O_WRONLY | O_NOCTTY);
        if (fd < 0)
            return -1;
        bool ok = write_all(fd, data);
        return close(fd) == 0 && ok ? 0 : -1;
    }
    return replace_file(path, data);
}

} // namespace

std::string printer_destination(const std::string &setting)
{
    std::string name = setting;
    if (!name.empty() && name.back() == ':')
        name.pop_back();
    for (const char *dos : kDosPrinters) {
        if (strcasecmp(name.c_str(), dos) == 0) {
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

int printer_send(const std::string &setting, const std::string &data)
{
    std::string dest = printer_destination(setting);
    if (dest.empty())
        return -1;
    if (dest[0] == '|') {
        std::vector<std::string> words = printer_command(dest);
        return words.empty() || words[0].empty() ? -1 : send_to_command(words, data);
    }
    return send_to_file(dest, data);
}
