// mkpartsdb: builds the parts database (master parts file and fitter
// executable file) from part sources and flow scripts.
//
//   mkpartsdb [--devices DIR] [--check-flows] OUTBASE [FILE.parts | FILE.flow]...
//
// Writes OUTBASE.mpf and OUTBASE.fxt. The product build names the device
// folder (every chip name must have a description) and has every flow's
// structure checked; test databases may hold flows that fail on purpose. The .parts files are read in name
// order, then the .flow files in name order; that is the order of the master
// records, in which the programs take the first match. The source forms and
// every check are described in data/README.md. Any fault leaves neither file.
#include "tools/flowcheck.h"
#include "tools/partspat.h"
#include "tools/srcwords.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const long PARTS_MAGIC = 206;
const size_t TEXT_MAX = 127; // texts land in 128-byte buffers
const int ACTION_COUNT = 6;
const int ACTION_PACKAGES = 3;

enum RecordKind { REC_PART, REC_ENTRY, REC_FLOW };

// One master record with the fitter record that belongs to it.
struct PartRecord {
    RecordKind kind = REC_PART;
    std::string file;
    int line = 0;
    long code = 0;
    bool have_code = false;
    std::string texts[7]; // texts 1..7 of the master record
    std::vector<std::string> patterns;
    long value = 0;
    std::vector<std::string> list; // the fitter record's texts
    std::set<std::string> seen;    // keys given, to refuse repeats
};

// The keys of a part record naming one of the texts 2..7.
struct TextKey {
    const char *name;
    int index;
};
const TextKey part_text_keys[] = {
    {"chip", 1}, {"text3", 2}, {"jaf", 3}, {"text5", 4}, {"flowarg", 5}, {"conv", 6},
};

// The action list keys in the order of the fitter record's texts.
const char *const action_keys[ACTION_COUNT] = {
    "compile", "convert", "disassemble", "packages", "translate", "waveforms",
};

// The shell's part lists: each name must be a part the database knows, and
// the list must fit the shell's dialog (at most 99 names of 10 characters).
struct PartList {
    const char *entry;
    size_t max_names;
    size_t max_len;
};
const PartList part_lists[] = {
    {"PARTS_XVERT", 99, 10},
    {"PARTS_DISASM", 99, 10},
};

struct PartsBuild {
    std::vector<PartRecord> records;
    BuildErrors errs;
    std::string devices_dir;
    bool check_flows = false;
};

void rec_error(PartsBuild &b, const std::string &file, int line, const std::string &text)
{
    src_error(b.errs, file, line, text);
}

bool name_is_plain(const std::string &name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// Take one "key value..." line of a part or entry record.
void part_line(PartsBuild &b, PartRecord &r, const SrcFile &f, const SrcLine &l)
{
    const std::string &key = l.words[0];
    size_t nvals = l.words.size() - 1;
    bool repeatable = key == "pattern" || key == "texts";
    if (!repeatable && !r.seen.insert(key).second) {
        rec_error(b, f.path, l.number, "\"" + key + "\" given twice");
        return;
    }
    if (key == "texts") {
        if (r.kind != REC_ENTRY)
            rec_error(b, f.path, l.number, "\"texts\" belongs to an entry record");
        r.list.insert(r.list.end(), l.words.begin() + 1, l.words.end());
        return;
    }
    if (nvals != 1) {
        rec_error(b, f.path, l.number, "\"" + key + "\" takes one value");
        return;
    }
    const std::string &v = l.words[1];
    if (key == "code") {
        if (!parse_number(v, -32768, 65535, r.code))
            rec_error(b, f.path, l.number, "code \"" + v + "\" is not a 16-bit number");
        r.have_code = true;
        return;
    }
    if (key == "value") {
        if (!parse_number(v, 0, 255, r.value))
            rec_error(b, f.path, l.number, "value \"" + v + "\" is not a number 0 to 255");
        return;
    }
    if (key == "pattern" && r.kind == REC_PART) {
        r.patterns.push_back(v);
        std::string why = check_part_pattern(v);
        if (!why.empty())
            rec_error(b, f.path, l.number, why);
        return;
    }
    if (r.kind == REC_PART) {
        for (const auto &tk : part_text_keys)
            if (key == tk.name) {
                r.texts[tk.index] = v;
                if (key == "conv" && v != "*") {
                    long n;
                    if (!parse_number(v, 0, 32767, n) || v.find("0x") != std::string::npos)
                        rec_error(b, f.path, l.number, "conv \"" + v + "\" is not a decimal flag number");
                }
                return;
            }
        for (int a = 0; a < ACTION_COUNT; a++)
            if (key == action_keys[a]) {
                r.list[size_t(a)] = v;
                return;
            }
    }
    rec_error(b, f.path, l.number, "unknown key \"" + key + "\"");
}

// Check a finished part or entry record on its own.
void finish_record(PartsBuild &b, PartRecord &r)
{
    if (r.kind == REC_PART) {
        if (!r.have_code)
            rec_error(b, r.file, r.line, "part " + r.texts[0] + " has no code");
        if (r.patterns.empty())
            rec_error(b, r.file, r.line, "part " + r.texts[0] + " has no pattern");
        if (r.list[0] == "*")
            for (int a = 1; a < ACTION_COUNT; a++)
                if (r.list[size_t(a)] != "*")
                    rec_error(b, r.file, r.line,
                              "part " + r.texts[0] + ": \"" + action_keys[a] +
                                  "\" is given while \"compile\" is \"*\", which empties the list");
    } else {
        if (r.list.empty())
            r.list.push_back("*");
        else if (r.list[0] == "*" && r.list.size() > 1)
            rec_error(b, r.file, r.line,
                      "entry " + r.texts[0] + ": a list that begins with \"*\" reads as empty");
        r.patterns.push_back("^" + r.texts[0] + "$");
    }
    for (const auto &t : r.texts)
        if (t.size() > TEXT_MAX)
            rec_error(b, r.file, r.line, r.texts[0] + ": text \"" + t + "\" is longer than 127 bytes");
    for (const auto &t : r.list)
        if (t.size() > TEXT_MAX)
            rec_error(b, r.file, r.line, r.texts[0] + ": text \"" + t + "\" is longer than 127 bytes");
}

// Read one .parts file into records.
void read_parts_file(PartsBuild &b, const std::string &path)
{
    SrcFile f;
    if (!read_src_file(path, f, b.errs))
        return;
    bool open = false;
    PartRecord r;
    for (const auto &l : f.lines) {
        const std::string &key = l.words[0];
        if (key == "part" || key == "entry") {
            if (open)
                rec_error(b, f.path, l.number, "\"" + key + "\" inside a record (missing \"end\")");
            r = PartRecord{};
            r.kind = key == "part" ? REC_PART : REC_ENTRY;
            r.file = f.path;
            r.line = l.number;
            for (int t = 1; t < 7; t++)
                r.texts[t] = "*";
            if (r.kind == REC_PART)
                r.list.assign(ACTION_COUNT, "*");
            open = true;
            if (l.words.size() != 2) {
                rec_error(b, f.path, l.number, "\"" + key + "\" takes one name");
                r.texts[0] = "?";
                continue;
            }
            r.texts[0] = l.words[1];
            if (r.kind == REC_ENTRY && !name_is_plain(r.texts[0]))
                rec_error(b, f.path, l.number,
                          "entry name \"" + r.texts[0] + "\" must be upper-case letters, digits, _ or -");
            if (r.kind == REC_PART && (r.texts[0].empty() || r.texts[0] == "*"))
                rec_error(b, f.path, l.number, "a part needs a canonical name");
        } else if (key == "end") {
            if (!open) {
                rec_error(b, f.path, l.number, "\"end\" without a record");
                continue;
            }
            if (l.words.size() != 1)
                rec_error(b, f.path, l.number, "\"end\" takes nothing");
            finish_record(b, r);
            b.records.push_back(r);
            open = false;
        } else if (!open) {
            rec_error(b, f.path, l.number, "\"" + key + "\" outside a record");
        } else {
            part_line(b, r, f, l);
        }
    }
    if (open)
        rec_error(b, f.path, r.line, "record " + r.texts[0] + " has no \"end\"");
}

// Read one flow script: its entry name is the upper-cased file base name.
void read_flow_file(PartsBuild &b, const std::string &path)
{
    SrcFile f;
    if (!read_src_file(path, f, b.errs))
        return;
    PartRecord r;
    r.kind = REC_FLOW;
    r.file = path;
    r.line = 0;
    r.texts[0] = upper_text(fs::path(path).stem().string());
    for (int t = 1; t < 7; t++)
        r.texts[t] = "*";
    if (!name_is_plain(r.texts[0])) {
        rec_error(b, path, 0, "flow name \"" + r.texts[0] + "\" must be letters, digits, _ or -");
        return;
    }
    std::vector<int> token_lines;
    for (const auto &l : f.lines) {
        r.list.insert(r.list.end(), l.words.begin(), l.words.end());
        token_lines.insert(token_lines.end(), l.words.size(), l.number);
    }
    if (b.check_flows) {
        size_t at = 0;
        std::string why = check_flow_tokens(r.list, at);
        if (!why.empty())
            rec_error(b, path, at < token_lines.size() ? token_lines[at] : 0, why);
    }
    if (!r.list.empty() && r.list[0].size() > 0 && r.list[0][0] == '*')
        rec_error(b, path, f.lines[0].number, "a flow may not begin with a token starting with \"*\"");
    if (r.list.empty())
        r.list.push_back("*");
    r.patterns.push_back("^" + r.texts[0] + "$");
    for (const auto &t : r.list)
        if (t.size() > TEXT_MAX)
            rec_error(b, path, 0, "token \"" + t + "\" is longer than 127 bytes");
    b.records.push_back(r);
}

// Index of the first record whose pattern matches `name`, as the programs
// look it up (name upper-cased, first record in order); -1 when none.
int first_match(const PartsBuild &b, const std::string &name)
{
    std::string up = upper_text(name);
    for (size_t i = 0; i < b.records.size(); i++)
        for (const auto &p : b.records[i].patterns)
            if (pattern_matches(p, up))
                return int(i);
    return -1;
}

// A shell part list entry: its names are parts of the database and fit.
void check_part_list(PartsBuild &b, const PartRecord &r)
{
    const PartList *pl = nullptr;
    for (const auto &l : part_lists)
        if (r.kind == REC_ENTRY && r.texts[0] == l.entry)
            pl = &l;
    if (!pl || r.list[0] == "*")
        return;
    if (r.list.size() > pl->max_names)
        rec_error(b, r.file, r.line,
                  r.texts[0] + " lists more than " + std::to_string(pl->max_names) + " parts");
    for (const auto &name : r.list) {
        int m = first_match(b, name);
        if (name.size() > pl->max_len)
            rec_error(b, r.file, r.line,
                      r.texts[0] + ": " + name + " is longer than " + std::to_string(pl->max_len) +
                          " characters");
        else if (!name.empty() && name.back() == ':')
            continue; // a heading of the pick list, chosen by no one
        else if (m < 0 || b.records[size_t(m)].kind != REC_PART)
            rec_error(b, r.file, r.line, r.texts[0] + ": " + name + " is no part of the database");
    }
}

// The checks across records: unique names, each name found by its own
// record, flows and package entries that exist, chip files that exist.
void check_records(PartsBuild &b)
{
    std::map<std::string, size_t> names;
    for (size_t i = 0; i < b.records.size(); i++) {
        const PartRecord &r = b.records[i];
        auto [it, fresh] = names.emplace(upper_text(r.texts[0]), i);
        if (!fresh)
            rec_error(b, r.file, r.line,
                      "name " + r.texts[0] + " is already given at " + b.records[it->second].file + ":" +
                          std::to_string(b.records[it->second].line));
    }
    if (b.errs.count > 0)
        return;
    for (size_t i = 0; i < b.records.size(); i++) {
        const PartRecord &r = b.records[i];
        int m = first_match(b, r.texts[0]);
        if (m != int(i)) {
            std::string by = m < 0 ? "no record"
                                   : "record " + b.records[size_t(m)].texts[0] + " (" +
                                         b.records[size_t(m)].file + ":" +
                                         std::to_string(b.records[size_t(m)].line) + ")";
            rec_error(b, r.file, r.line, "name " + r.texts[0] + " is matched first by " + by);
        }
    }
    for (const auto &r : b.records)
        check_part_list(b, r);
    for (const auto &r : b.records) {
        if (r.kind != REC_PART)
            continue;
        for (int a = 0; a < ACTION_COUNT; a++) {
            const std::string &name = r.list[size_t(a)];
            if (name == "*")
                continue;
            auto it = names.find(upper_text(name));
            RecordKind want = a == ACTION_PACKAGES ? REC_ENTRY : REC_FLOW;
            if (it == names.end() || b.records[it->second].kind != want ||
                b.records[it->second].texts[0] != name)
                rec_error(b, r.file, r.line,
                          "part " + r.texts[0] + ": " + action_keys[a] + " names " + name + ", which is no " +
                              (want == REC_FLOW ? "flow" : "entry") + " of the database");
        }
        const std::string &chip = r.texts[1];
        if (!b.devices_dir.empty() && chip != "*") {
            fs::path dev = fs::path(b.devices_dir) / lower_text(chip) / (lower_text(chip) + ".dev");
            if (!fs::exists(dev))
                rec_error(b, r.file, r.line,
                          "part " + r.texts[0] + ": no device description " + dev.string());
        }
    }
}

// Lay out both files; the FXT ids are the records' positions from 1.
void build_images(const PartsBuild &b, ByteImage &mpf, ByteImage &fxt)
{
    put_i16(mpf, PARTS_MAGIC);
    put_i16(fxt, PARTS_MAGIC);
    long id = 1;
    for (const auto &r : b.records) {
        put_i16(mpf, r.code);
        put_i16(mpf, id);
        for (const auto &t : r.texts)
            put_text16(mpf, t);
        for (const auto &p : r.patterns)
            put_text16(mpf, p);
        put_text16(mpf, "");
        put_i16(fxt, id);
        put_i16(fxt, r.value);
        put_i16(fxt, long(r.list.size()));
        for (const auto &t : r.list)
            put_text16(fxt, t);
        id++;
    }
}

} // namespace

int main(int argc, char **argv)
{
    PartsBuild b;
    int i = 1;
    for (;;) {
        if (i + 1 < argc && std::string(argv[i]) == "--devices") {
            b.devices_dir = argv[i + 1];
            i += 2;
        } else if (i < argc && std::string(argv[i]) == "--check-flows") {
            b.check_flows = true;
            i++;
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(
            stderr, "usage: mkpartsdb [--devices DIR] [--check-flows] OUTBASE [FILE.parts | FILE.flow]...\n");
        return 2;
    }
    std::string base = argv[i++];
    std::vector<std::string> parts, flows;
    for (; i < argc; i++) {
        std::string ext = fs::path(argv[i]).extension().string();
        if (ext == ".parts")
            parts.push_back(argv[i]);
        else if (ext == ".flow")
            flows.push_back(argv[i]);
        else
            src_error(b.errs, argv[i], 0, "neither a .parts nor a .flow file");
    }
    auto by_name = [](const std::string &x, const std::string &y) {
        return fs::path(x).filename() < fs::path(y).filename();
    };
    std::sort(parts.begin(), parts.end(), by_name);
    std::sort(flows.begin(), flows.end(), by_name);
    for (const auto &p : parts)
        read_parts_file(b, p);
    for (const auto &p : flows)
        read_flow_file(b, p);
    if (b.errs.count == 0)
        check_records(b);
    std::string mpf_path = base + ".mpf", fxt_path = base + ".fxt";
    ByteImage mpf, fxt;
    bool ok = b.errs.count == 0;
    if (ok) {
        build_images(b, mpf, fxt);
        if (b.records.size() > 32767) {
            src_error(b.errs, mpf_path, 0, "more records than 16-bit ids can number");
            ok = false;
        }
    }
    if (ok)
        ok = write_image(mpf_path, mpf) && write_image(fxt_path, fxt);
    if (!ok) {
        ::unlink(mpf_path.c_str());
        ::unlink(fxt_path.c_str());
        return 1;
    }
    return 0;
}
