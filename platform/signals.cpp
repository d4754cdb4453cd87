// signals.cpp: signal installation on Linux (see signals.h).
#include "platform/signals.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

// Each list ends with -1, where the install loops stop.
const int break_signals[] = {SIGINT, SIGTERM, SIGHUP, -1};
const int fatal_signals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGABRT, -1};

int signal_install(int sig, SignalFunction fn)
{
    // The empty mask blocks no other signal while fn runs.
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    // Interrupted reads return, so that a program waiting on its console
    // notices the break.
    sa.sa_flags = 0;
    return sigaction(sig, &sa, nullptr) == 0 ? 0 : -1;
}

void signal_install_list(const int *list, SignalFunction fn)
{
    for (; *list != -1; ++list)
        signal_install(*list, fn);
}

// Unlike signal_install, a signal whose installation fails is passed over without a report.
void signal_install_info_list(const int *list, SignalInfoFunction fn)
{
    for (; *list != -1; ++list) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = fn;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(*list, &sa, nullptr);
    }
}

bool signal_from_parent(const siginfo_t *info)
{
    // Only a signal sent by kill or sigqueue names a sending pid. A kernel-generated signal or a
    // null info gives false.
    return info && (info->si_code == SI_USER || info->si_code == SI_QUEUE) && info->si_pid == getppid();
}

void signal_safe_write(int fd, const char *text)
{
    std::size_t len = strlen(text);
    // write(2) may write less than asked, so the loop goes on from where it stopped. It returns on
    // an error or a zero count.
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= static_cast<std::size_t>(n);
    }
}
