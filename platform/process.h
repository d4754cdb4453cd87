// process.h: starting programs and command lines, the way the flows and the
// shell need them.
//
// A program is started with an argument vector, never through a shell, and
// the parent waits for it. Its exit status comes back; a child ended by a
// signal counts as failure with 128 + the signal number. While a child runs
// the parent ignores Ctrl-\ and passes every break (Ctrl-C, SIGTERM, SIGHUP)
// that reaches it on to the child and the programs below it in its process
// group, so that a break sent to the parent alone stops them as one from
// the terminal would; once the child has ended, the parent gets the break
// itself, for its own handler (or the default action) to act on, so that its
// clean-up runs after the child has stopped. There is no swapping: the swap
// settings a caller reads have no effect here.
//
// Programs are installed without an extension; a name that carries ".exe"
// is looked for without it. They are searched only in the directories the
// caller gives (KELDPATH), never in the current directory.
#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// What a started program gets besides its arguments. The defaults give it
// the parent's working directory, environment and standard streams.
struct SpawnSetup {
    std::string dir; // working directory ("" the parent's)
    // Environment changes in order: a variable set to a value, or removed.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string input;      // file read on standard input ("" the parent's)
    std::string output;     // file standard output goes to, emptied first ("" the parent's)
    std::string errors;     // the same for standard error; `output`'s name shares that file
    bool own_group = false; // the child leads a process group of its own
    // A helper whose work a break gives up (a print command): once a break
    // has been passed on, a child still running this many milliseconds
    // later is killed, with the programs below it in its group. -1: the
    // parent waits for the child's end, whatever it takes.
    int break_grace_ms = -1;
};

// Starts `path` with `args` (args[0] is the name the program sees; empty
// arguments after it are dropped) and waits for it. Returns 0 when it ran,
// with `exit_status` holding its status (128 + signal when a signal ended
// it); -1 when it could not be started, with errno saying why.
int proc_spawn(const std::string &path, const std::vector<std::string> &args, int &exit_status);

// The same with the child set up as `setup` says.
int proc_spawn(const std::string &path, const std::vector<std::string> &args, int &exit_status,
               const SpawnSetup &setup);

// Starts `path` as proc_spawn does, without waiting and without ignoring
// the break signals meanwhile; the child gets them at their defaults.
// Returns the child's process id, or -1 with errno when it could not be
// started. proc_wait gives its exit status as proc_spawn would (-1 when the
// wait fails).
pid_t proc_start(const std::string &path, const std::vector<std::string> &args, const SpawnSetup &setup);
int proc_wait(pid_t pid);

// Runs `command_line` through /bin/sh -c and waits. Returns the command's
// status (128 + signal as above), or -1 with errno when no shell could be
// started.
int proc_system(const std::string &command_line);

// `text` quoted for /bin/sh so that it stands as one word whatever it holds.
// Callers put every file name they substitute into a command line through it.
std::string shell_quote(const std::string &text);

// `name` without a trailing ".exe" (any case): the name a program is
// installed under.
std::string program_base_name(const std::string &name);

// Searches the program `name` (".exe" dropped) in each of `dirs` in order;
// each directory ends in "/" and the name is appended as it stands. A name
// that begins with "/" is taken as it is. In each directory the exact name
// is tried first, then a case-insensitive match. Only an existing file that
// is not a directory counts. Returns true with the full path in `out`, or
// false with `out` empty.
bool find_program(const std::vector<std::string> &dirs, const std::string &name, std::string &out);
