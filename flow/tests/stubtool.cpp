// stubtool.cpp: a stand-in for the programs that flows start, so that the
// engine's tests run real processes. Installed under any name (the tests
// link it under several); every run appends one line to the file named by
// FLOWSTUB_LOG: its name and its arguments, each behind a "|". Arguments
// of the form key=value direct what it does, in order:
//   exit=N     end with exit status N
//   signal=N   end by signal N
//   touch=F    create file F
//   selfint    send Ctrl-C to the parent and then to itself
//   waitint=F  write its process id to F and wait (at most 10 s) for a signal
//   parentint  send Ctrl-C to the parent, ignore it itself and end with 0
// With FLOWSTUB_WAIT=F in the environment it starts with waitint=F, for a
// flow that starts it with arguments of its own (a stand-in for brisel).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Appends the call to the log file.
void log_call(int argc, char **argv)
{
    const char *log = std::getenv("FLOWSTUB_LOG");
    if (!log)
        return;
    std::string line;
    const char *name = std::strrchr(argv[0], '/');
    line = name ? name + 1 : argv[0];
    for (int i = 1; i < argc; ++i)
        line += std::string("|") + argv[i];
    line += "\n";
    if (FILE *fp = std::fopen(log, "a")) {
        std::fputs(line.c_str(), fp);
        std::fclose(fp);
    }
}

// Ends the process by `sig` with its default action.
[[noreturn]] void die_by(int sig)
{
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(100);
}

} // namespace

// Writes the process id to `path` (whole, by a rename) and waits at most
// ten seconds for a signal that ends the process.
int wait_for_signal(const char *path)
{
    std::signal(SIGINT, SIG_DFL);
    std::string tmp = std::string(path) + ".tmp";
    if (FILE *fp = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(fp, "%d\n", static_cast<int>(getpid()));
        std::fclose(fp);
        std::rename(tmp.c_str(), path);
    }
    for (int t = 0; t < 100; ++t)
        usleep(100000);
    return 0;
}

int main(int argc, char **argv)
{
    log_call(argc, argv);
    if (const char *wait = std::getenv("FLOWSTUB_WAIT"))
        return wait_for_signal(wait);
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strncmp(a, "exit=", 5) == 0)
            return std::atoi(a + 5);
        if (std::strncmp(a, "signal=", 7) == 0)
            die_by(std::atoi(a + 7));
        if (std::strncmp(a, "touch=", 6) == 0) {
            if (FILE *fp = std::fopen(a + 6, "w"))
                std::fclose(fp);
        }
        if (std::strcmp(a, "selfint") == 0) {
            kill(getppid(), SIGINT);
            die_by(SIGINT);
        }
        if (std::strcmp(a, "parentint") == 0) {
            std::signal(SIGINT, SIG_IGN);
            kill(getppid(), SIGINT);
            usleep(200000);
            return 0;
        }
        if (std::strncmp(a, "waitint=", 8) == 0)
            return wait_for_signal(a + 8);
    }
    return 0;
}
