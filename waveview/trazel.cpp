// trazel.cpp: the waveform viewer's start-up, main loop and error exits.
//
//   trazel file [-pTn] [-pTn]
//
// The file is a history file (".HST" added to a name without "."); the
// printer option names the dump type (E Epson, H HP) and the printer
// 1 to 3. The exit status is 0 when the user quits, the error's number
// otherwise (19 when a screen dump did not reach its printer, said when it
// failed), 128 + the signal after a break.
#include "waveview/trazel.h"
#include "platform/files.h"
#include "platform/gfx.h"
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t g_break_signal = 0;

void on_break(int sig)
{
    g_break_signal = sig;
    gfx_interrupt();
}

// Ends the reading of the history once a break has come.
void poll_break()
{
    if (g_break_signal)
        throw ViewerBreak{};
}

// A read of the history that a signal cut short: read again, unless the
// signal was a break.
bool read_interrupted(FILE *fp)
{
    if (!std::ferror(fp) || errno != EINTR)
        return false;
    std::clearerr(fp);
    poll_break();
    return true;
}

struct ErrorText {
    int number;
    const char *text;
};

constexpr ErrorText kErrors[] = {
    {ERR_USAGE, "Command Format ---> TRAZEL input_file [.HST]"},
    {ERR_NOT_FOUND, "Error --- File not Found\n"},
    {ERR_READ, "Error --- Reading Input File\n"},
    {ERR_EOF, "Error --- Unexpected EOF Reading Input File\n"},
    {ERR_MEMORY, "Error --- Out of Memory\n"},
    {ERR_NIBBLES, "Error --- Invalid nibble count for bus\n"},
    {ERR_NO_GRAPHICS, "Error --- CGA Adapter not supported\n"},
    {ERR_BUSSES, "Error --- Out of Room for Busses\n"},
    {ERR_SIGNALS, "Error --- Out of Room for Signals\n"},
    {ERR_SYNC, "Error --- Signal Count out of Sync\n"},
    {ERR_SAVE, "18"},
    {ERR_DUMP, "Error --- Printer Dump Failed\n"},
    {ERR_SCRIPT, "Error --- Bad Key Script\n"},
};

// One turn of the loop per picture: every waiting key, then the mouse,
// then the screen.
void main_loop(Viewer &v)
{
    update_screen(v);
    while (!v.quit && !g_break_signal) {
        gfx_poll();
        if (gfx_quit_requested())
            break;
        while (!v.quit && gfx_key_ready())
            process_key(v, gfx_get_key());
        if (v.quit)
            break;
        check_mouse(v);
        update_screen(v);
    }
}

int run(Viewer &v)
{
    if (v.args.size() < 2)
        throw ViewerExit{ERR_USAGE};
    open_history(v);
    std::string why;
    int opened = gfx_open("trazel " + v.path, why);
    if (opened == GFX_BAD_SCRIPT)
        throw ViewerExit{ERR_SCRIPT, why};
    if (opened != 0) {
        std::fprintf(stderr, "trazel: %s\n", why.c_str());
        throw ViewerExit{ERR_NO_GRAPHICS};
    }
    // A break closes the window and the files and ends the program. The
    // terminal the viewer was started from is left as it is: the pictures
    // go to a window of their own, so there is no text screen to clear.
    signal_install_list(break_signals, on_break);
    load_history(v);
    init_variables(v);
    draw_frame(v, 0);
    draw_frame(v, 1);
    v.mouse = true;
    main_loop(v);
    if (g_break_signal)
        return 128 + g_break_signal;
    return v.dump_failed ? ERR_DUMP : 0;
}

} // namespace

const ReadBreaks &viewer_reads()
{
    static const ReadBreaks reads{read_interrupted, poll_break};
    return reads;
}

std::string error_text(int number)
{
    for (const ErrorText &e : kErrors) {
        if (e.number == number)
            return e.text;
    }
    return std::to_string(number);
}

void report_error(int number, const std::string &detail)
{
    std::string text = error_text(number);
    if (text.back() == '\n')
        text.pop_back();
    if (!detail.empty())
        text += ": " + detail;
    text += '\n';
    std::fputs(text.c_str(), stderr);
}

// Closes the history file and the browser's files.
void close_files(Viewer &v)
{
    if (v.in_file)
        std::fclose(v.in_file);
    v.in_file = nullptr;
    for (BrowseFile &f : v.files) {
        if (f.fp)
            std::fclose(f.fp);
        f.fp = nullptr;
    }
}

int trazel_main(int argc, char **argv)
{
    Viewer *v = new Viewer;
    v->args.assign(argv, argv + argc);
    int status;
    try {
        status = run(*v);
        gfx_close();
    } catch (const ViewerBreak &) {
        gfx_close();
        status = 128 + g_break_signal;
    } catch (const ViewerExit &e) {
        gfx_close();
        report_error(e.number, e.detail);
        status = e.number;
    }
    close_files(*v);
    delete v;
    return status;
}
