// fitrpt.cpp: the fit report: design section, verdict and cell tables.
#include "fitter/fitrpt.h"

#include "fitter/fitter.h"

namespace {

// One row per cell of the table: name, pin, kind, macrocell, terms.
void write_cells(FitterState &fs, int vector, MsgChecked<> title, int input, int buried)
{
    bool first = true;
    for (int i = 3; i <= fs.N; ++i) {
        const PinCell &c = fs.cells[i];
        if ((c.flags & CK_BUFFER) || c.input != input || c.buried != buried)
            continue;
        if (first) {
            fmsg(vector, "%s\n", msg_text(title));
            fmsg(vector, "%10.10s%6s%9s%7s%8s\n\n", "Name", "Pin ", "Resource", "MCell", "PTerms");
            first = false;
        }
        const NetRecord &n = fs.nets[i];
        std::string pin = c.pin > 0 ? pin_name(fs, c.pin) : std::string((c.flags & 0x86) ? "?" : "-");
        fmsg(vector, "%10.10s%5s %9.4s", n.name, pin, cell_kind(n.kind).name);
        if (c.macrocell)
            fmsg(vector, "%7d", c.macrocell + fs.dev.block.node[0]);
        else
            fmsg(vector, "%7s", (c.flags & 0x84) ? "-" : "?");
        if (c.input)
            fmsg(vector, "     -  \n");
        else
            fmsg(vector, "%5d/%2d\n", static_cast<int>(c.sop_terms),
                 c.pin > 0 && c.pin <= DEV_MAX_PIN ? static_cast<int>(fs.dev.work_sop[c.pin]) : 0);
    }
    if (!first)
        fmsg(vector, "\n");
}

} // namespace

void set_report_vector(FitterState &fs, int vector)
{
    fs.report_vector = vector;
}

void write_header_line(int vector, const std::string &text, const std::string &right)
{
    int width = 0;
    for (char ch : text)
        width += ch == '\f' ? 1 : 1;
    int blanks = 80 - static_cast<int>(right.size()) - (width + 1);
    fmsg_text(vector, text);
    put_repeated(vector, ' ', blanks < 1 ? 1 : blanks);
    fmsg_text(vector, right);
    fmsg_text(vector, "\n");
}

void write_design_section(FitterState &fs)
{
    int v = fs.report_vector;
    if (!fs.header.empty())
        fmsg_text(v, fs.header);
    bool first = true;
    for (const RdfOption &o : fs.options_list) {
        if (first)
            fmsg_def(v, MSG_RPT_OPTIONS);
        first = false;
        fmsg_text(v, o.name);
        if (!o.value.empty())
            fmsg(v, " = %s", o.value);
        fmsg_text(v, "\n");
    }
}

void write_report(FitterState &fs, int vector, int ok, const std::string &design, int reason,
                  const std::string &path)
{
    write_header_line(vector, "\f", path);
    write_header_line(vector, msg_text(MSG_FIT_REPORT_TITLE), path);
    if (reason)
        ok = 0;
    if (ok)
        fmsg_def(vector, MSG_FIT_FITS);
    else
        fmsg_def(vector, MSG_FIT_DOES_NOT_FIT);
    write_cells(fs, vector, MSG_RPT_OUTPUTS, 0, 0);
    write_cells(fs, vector, MSG_RPT_BURIED, 0, 1);
    write_cells(fs, vector, MSG_RPT_INPUTS, 1, 0);
    fmsg_text(vector, "\f");
    (void)design;
}
