// partsdb.cpp: the parts database (see partsdb.h).
//
// Both files are read once (again only when one has changed) and kept
// whole. Each lookup reads the master records from the first, compiling
// every pattern it meets, and stops at the first record whose pattern matches
// the upper-cased name; the fitter record with that record's id then gives
// the FxtInfo. The result (found or not) is kept for the name looked up,
// so that asking for several fields of one part reads the files once.
#include "support/partsdb.h"

#include <cstdio>
#include <string_view>
#include "platform/files.h"
#include "support/args.h"
#include "support/config.h"
#include "support/regex.h"
#include "support/searchpath.h"

namespace {

const char *const status_texts[] = {
    "No error",
    "Internal interface error",
    "The Master Parts File (.MPF) was not found",
    "The Fitter Executable File (.FXT) was not found",
    "The version of the .MPF is incorrect",
    "The version of the .FXT is incorrect",
    "The requested part is not supported",
    "The required fitter information is missing",
    "The version/device in .CHP file is incorrect",
    "The device .CHP file was not found",
    "The configuration file was not found",
    "No MPF/FXT set in config file (MPFFILE)",
    "Error of unknown origin/severity",
};

constexpr int MAX_LISTED_PARTS = 50;

// Reads the fields of a kept file's bytes from the front: little-endian
// words and texts of a uint16 length and that many bytes, seen in place.
// Each read is false when the bytes end before the field does.
struct FieldReader {
    const std::vector<uint8_t> &bytes;
    std::size_t at = 0;

    bool at_end() const { return at >= bytes.size(); }
    bool i16(int16_t &v)
    {
        if (bytes.size() - at < 2)
            return false;
        v = static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
        at += 2;
        return true;
    }
    bool text(std::string_view &t)
    {
        int16_t len;
        if (!i16(len))
            return false;
        std::size_t n = static_cast<uint16_t>(len);
        if (bytes.size() - at < n)
            return false;
        t = std::string_view(reinterpret_cast<const char *>(bytes.data() + at), n);
        at += n;
        return true;
    }
};

// One master record as read; `matched` when a pattern matched the name.
struct MpfRecord {
    int16_t code = -1;
    int16_t fxt_id = 0;
    std::string_view texts[7];
    bool matched = false;
    bool bad_pattern = false;
};

// Matches `name` against one pattern of a record.
void match_pattern(std::string_view pattern, const char *name, MpfRecord &r)
{
    RegexProgram prog;
    int anchor = 0;
    std::string text(pattern);
    if (pattern.find('\0') != std::string_view::npos || rx_compile(text.c_str(), prog, anchor)) {
        r.bad_pattern = true;
        return;
    }
    if (!r.matched) {
        int n = rx_match(name, prog, anchor);
        // A pattern that cannot be decided in reasonable time is as
        // unusable as one that does not compile.
        if (n == RX_TOO_COSTLY)
            r.bad_pattern = true;
        r.matched = n >= 1;
    }
}

// Reads the next master record. Returns 1, 0 at a clean end of the file,
// or -1 for a record cut short. Patterns are matched against `name` when
// it is not null.
int read_mpf_record(FieldReader &in, MpfRecord &r, const char *name)
{
    if (in.at_end())
        return 0;
    r = MpfRecord{};
    if (!in.i16(r.code) || !in.i16(r.fxt_id))
        return -1;
    for (std::string_view &t : r.texts)
        if (!in.text(t))
            return -1;
    for (;;) {
        std::string_view pattern;
        if (!in.text(pattern))
            return -1;
        if (pattern.empty())
            return 1;
        if (name && !r.bad_pattern)
            match_pattern(pattern, name, r);
    }
}

// Finds fitter record `id`. Returns 0 with the info, or a negative code.
int read_fxt_info(FieldReader &in, int16_t id, FxtInfo &info)
{
    for (;;) {
        int16_t rid, value, count;
        if (!in.i16(rid) || !in.i16(value) || !in.i16(count) || count < 0)
            return DEV_READ_ERROR;
        bool wanted = rid == id;
        FxtInfo got;
        got.value = static_cast<uint8_t>(value & 0xFF);
        for (int i = 0; i < count; ++i) {
            std::string_view t;
            if (!in.text(t))
                return DEV_READ_ERROR;
            if (wanted)
                got.texts.emplace_back(t);
        }
        if (!wanted)
            continue;
        if (!got.texts.empty() && got.texts[0] == "*")
            got.texts.clear();
        info = std::move(got);
        return 0;
    }
}

// Makes `file` hold the bytes of a located file of the database and checks
// its magic word. Returns 0, `missing` or `bad_version`; `start` is set to
// where the records begin, after the magic word.
int open_checked(const std::string &path, KeptFile &file, int missing, int bad_version, std::size_t &start)
{
    if (!keep_file(path, file))
        return missing;
    FieldReader in{file.bytes};
    int16_t magic;
    if (!in.i16(magic) || magic != MPF_MAGIC)
        return bad_version;
    start = in.at;
    return 0;
}

void clear_record(PartsDb &db)
{
    db.have_record = false;
    db.code = -1;
    for (std::string &t : db.texts)
        t.clear();
    db.have_info = false;
    db.info = FxtInfo{};
}

// Makes `name` the current record unless it is the name of the last
// lookup; the status is that lookup's result.
void select_part(const std::string &name)
{
    PartsDb &db = mpf_state();
    std::string upper = name;
    upcase(upper);
    if (db.looked_up && upper == db.last_name) {
        mpf_set_status(db.last_code);
        return;
    }
    mpf_set_status(mpf_load_part(name));
}

const char *text_field(const std::string &name, int index)
{
    select_part(name);
    PartsDb &db = mpf_state();
    if (db.status_index != 0 || !db.have_record)
        return nullptr;
    const std::string &t = db.texts[index];
    return t == "*" ? nullptr : t.c_str();
}

} // namespace

PartsDb &mpf_state()
{
    static PartsDb db;
    return db;
}

int mpf_set_status(int code)
{
    PartsDb &db = mpf_state();
    if (code >= 0 && code <= 10) {
        db.status_index = code == 0 ? 0 : code + 1;
        return 0;
    }
    db.status_index = 12;
    return code;
}

int dev_file_status()
{
    return mpf_state().status_index;
}

const char *dev_file_status_text()
{
    int i = mpf_state().status_index;
    return status_texts[i >= 0 && i <= 12 ? i : 12];
}

void mpf_print_status()
{
    printf("%s\n", dev_file_status_text());
}

int mpf_init(int slot)
{
    PartsDb &db = mpf_state();
    db = PartsDb{};
    if (slot == -1) {
        mpf_set_status(DEV_NO_CONFIG);
        return 0;
    }
    db.slot = slot;
    std::string value;
    if (!cfg_get1(slot, "MPFFILE", value)) {
        mpf_set_status(DEV_NO_MPFFILE);
        return 0;
    }
    std::string mpf = set_ext(value, "mpf"), fxt = set_ext(value, "fxt");
    // The derived names are kept for the explanation of a failure.
    db.mpf_path = mpf;
    db.fxt_path = fxt;
    std::string found;
    if (!find_file(mpf, nullptr, slot, found)) {
        mpf_set_status(DEV_NO_MPF);
        return 0;
    }
    db.mpf_path = found;
    if (!find_file(fxt, nullptr, slot, found)) {
        mpf_set_status(DEV_NO_FXT);
        return 0;
    }
    db.fxt_path = found;
    db.located = true;
    return 1;
}

int mpf_load_part(const std::string &name)
{
    PartsDb &db = mpf_state();
    // The name may be a text of the current record (a flow name), which
    // clearing the record frees: take it first.
    std::string upper = name;
    upcase(upper);
    clear_record(db);
    db.last_name = std::move(upper);
    db.looked_up = true;
    std::size_t mpf_start = 0, fxt_start = 0;
    int code =
        db.located ? open_checked(db.mpf_path, db.mpf_file, DEV_NO_MPF, DEV_BAD_MPF, mpf_start) : DEV_NO_MPF;
    if (code == 0)
        code = open_checked(db.fxt_path, db.fxt_file, DEV_NO_FXT, DEV_BAD_FXT, fxt_start);
    if (code == 0) {
        FieldReader mpf{db.mpf_file.bytes, mpf_start};
        MpfRecord r;
        for (;;) {
            int got = read_mpf_record(mpf, r, db.last_name.c_str());
            if (got <= 0) {
                code = got == 0 ? DEV_NO_PART : DEV_READ_ERROR;
                break;
            }
            if (r.bad_pattern) {
                code = DEV_READ_ERROR;
                break;
            }
            if (!r.matched)
                continue;
            FxtInfo info;
            FieldReader fxt{db.fxt_file.bytes, fxt_start};
            code = read_fxt_info(fxt, r.fxt_id, info);
            if (code == 0) {
                db.have_record = true;
                db.code = r.code;
                for (int i = 0; i < 7; ++i)
                    db.texts[i] = r.texts[i];
                db.have_info = true;
                db.info = std::move(info);
            }
            break;
        }
    }
    db.last_code = code;
    return code;
}

int16_t mpf_part_code(const std::string &name)
{
    select_part(name);
    PartsDb &db = mpf_state();
    return db.status_index == 0 && db.have_record ? db.code : -1;
}

const FxtInfo *mpf_fxt_info(const std::string &name)
{
    select_part(name);
    PartsDb &db = mpf_state();
    return db.status_index == 0 && db.have_info ? &db.info : nullptr;
}

const char *mpf_part_name(const std::string &name)
{
    return text_field(name, 0);
}
const char *mpf_chip_name(const std::string &name)
{
    return text_field(name, 1);
}
const char *mpf_text3(const std::string &name)
{
    return text_field(name, 2);
}
const char *mpf_jaf_name(const std::string &name)
{
    return text_field(name, 3);
}
const char *mpf_text5(const std::string &name)
{
    return text_field(name, 4);
}
const char *mpf_flow_arg(const std::string &name)
{
    return text_field(name, 5);
}
const char *mpf_conv_flags(const std::string &name)
{
    return text_field(name, 6);
}

int mpf_list_parts(std::vector<std::string> &out)
{
    PartsDb &db = mpf_state();
    out.clear();
    if (db.parts_listed) {
        out = db.parts;
        return DEV_OK;
    }
    if (!db.located)
        return DEV_NO_MPF;
    std::size_t start = 0;
    if (int code = open_checked(db.mpf_path, db.mpf_file, DEV_NO_MPF, DEV_BAD_MPF, start))
        return code;
    FieldReader mpf{db.mpf_file.bytes, start};
    std::vector<std::string> names;
    MpfRecord r;
    for (;;) {
        int got = read_mpf_record(mpf, r, nullptr);
        if (got < 0)
            return DEV_READ_ERROR;
        if (got == 0)
            break;
        if (r.texts[0] == "*")
            continue;
        if (static_cast<int>(names.size()) == MAX_LISTED_PARTS)
            return DEV_READ_ERROR;
        names.emplace_back(r.texts[0]);
    }
    db.parts = names;
    db.parts_listed = true;
    out = std::move(names);
    return DEV_OK;
}
