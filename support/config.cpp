// config.cpp: the configuration file (see config.h).
//
// One reader serves both uses: a tool's lookup reads the file from its
// start up to the key each time, the shell's load reads every line into an
// image. The writer quotes and escapes so that every value it writes reads
// back unchanged, and replaces the file only after a complete write.
#include "support/config.h"

#include <climits>
#include <cstdlib>
#include "platform/ascii.h"
#include "platform/files.h"

namespace {

constexpr int VALUE_CHARS_MAX = 510;
constexpr int COMMENT_CHARS_MAX = 511;

// One character of the file: line ends as LF, a byte 255 as the end.
int cfg_getc(FILE *fp)
{
    int c = text_getc(fp);
    if (c != 255)
        return c;
    // The end stays the end for every later read.
    ungetc(c, fp);
    return EOF;
}

// A character no key or value may hold.
bool is_bad_char(int c)
{
    return (c < 0x20 && c != '\t') || c == 127;
}

void fail(int code)
{
    cfg_state().status = code;
}

enum KeyResult { KEY_LINE, KEY_COMMENT, KEY_END, KEY_ERROR };

// Reads the key of the next line. `line_ended` says whether the key's own
// terminator was the newline. KEY_ERROR leaves the code in `error`.
KeyResult read_key(FILE *fp, std::string &key, bool &line_ended, int &error)
{
    key.clear();
    line_ended = false;
    int c;
    do
        c = cfg_getc(fp);
    while (is_space_tab(c) || c == '\n');
    if (c == EOF)
        return KEY_END;
    if (c == '#')
        return KEY_COMMENT;
    for (;;) {
        if (is_space_tab(c) || c == '\n') {
            line_ended = c == '\n';
            return KEY_LINE;
        }
        if (c == '\\')
            c = cfg_getc(fp);
        if (c == EOF || is_bad_char(c)) {
            error = CFG_ERR_SYNTAX;
            return KEY_ERROR;
        }
        if (static_cast<int>(key.size()) == CFG_KEY_MAX) {
            error = CFG_ERR_LIMIT;
            return KEY_ERROR;
        }
        key.push_back(static_cast<char>(c));
        c = cfg_getc(fp);
    }
}

enum ValueResult { VALUE_MORE, VALUE_LAST, VALUE_NONE, VALUE_ERROR };

// Reads one value of the current line. VALUE_MORE: it ended in a blank or
// tab; VALUE_LAST: it ended the line; VALUE_NONE: the line held no further
// value. `bytes` is the running total of value bytes of the key.
ValueResult read_value(FILE *fp, std::string &value, int count, int &bytes, int &error)
{
    value.clear();
    if (count >= CFG_VALUES_MAX) {
        error = CFG_ERR_LIMIT;
        return VALUE_ERROR;
    }
    // Blanks and continuation lines before the value are skipped; any
    // other backslash starts the value with the character it escapes.
    int c;
    for (;;) {
        c = cfg_getc(fp);
        if (is_space_tab(c))
            continue;
        if (c == '\\') {
            int next = cfg_getc(fp);
            if (next == '\n')
                continue;
            if (next != EOF)
                ungetc(next, fp);
        }
        break;
    }
    if (c == '\n')
        return VALUE_NONE;
    bool quoted = false;
    for (;; c = cfg_getc(fp)) {
        if (c == EOF) {
            error = CFG_ERR_SYNTAX;
            return VALUE_ERROR;
        }
        if (!quoted && (is_space_tab(c) || c == '\n'))
            break;
        if (c == '"') {
            if (quoted) {
                c = cfg_getc(fp);
                if (!is_space_tab(c) && c != '\n') {
                    error = CFG_ERR_SYNTAX;
                    return VALUE_ERROR;
                }
                break;
            }
            quoted = true;
            continue;
        }
        if (c == '\\') {
            c = cfg_getc(fp);
            if (c == '\n')
                continue;
            if (c == EOF) {
                error = CFG_ERR_SYNTAX;
                return VALUE_ERROR;
            }
        }
        if (is_bad_char(c)) {
            error = CFG_ERR_SYNTAX;
            return VALUE_ERROR;
        }
        if (static_cast<int>(value.size()) == VALUE_CHARS_MAX) {
            error = CFG_ERR_LIMIT;
            return VALUE_ERROR;
        }
        value.push_back(static_cast<char>(c));
    }
    bytes += static_cast<int>(value.size()) + 1;
    if (bytes > CFG_VALUE_BYTES_MAX) {
        error = CFG_ERR_LIMIT;
        return VALUE_ERROR;
    }
    return c == '\n' ? VALUE_LAST : VALUE_MORE;
}

// Reads the values of a key line into `values`. Returns 0 or the code of
// the first failure (the values before it are kept).
int read_values(FILE *fp, std::vector<std::string> &values)
{
    int bytes = 0;
    std::string v;
    for (;;) {
        int error = 0;
        ValueResult r = read_value(fp, v, static_cast<int>(values.size()), bytes, error);
        if (r == VALUE_ERROR)
            return error;
        if (r == VALUE_NONE)
            break;
        values.push_back(v);
        if (r == VALUE_LAST)
            break;
    }
    return values.empty() ? CFG_ERR_SYNTAX : 0;
}

// Skips the rest of a line; a backslash skips the character after it.
// Returns false at the end of the file.
bool skip_line(FILE *fp)
{
    for (;;) {
        int c = cfg_getc(fp);
        if (c == EOF)
            return false;
        if (c == '\n')
            return true;
        if (c == '\\' && cfg_getc(fp) == EOF)
            return false;
    }
}

// Reads a comment line's text after its "#" up to the newline.
int read_comment(FILE *fp, std::string &text)
{
    text.assign(1, '#');
    for (;;) {
        int c = cfg_getc(fp);
        if (c == EOF)
            return CFG_ERR_SYNTAX;
        if (c == '\n')
            return 0;
        if (static_cast<int>(text.size()) > COMMENT_CHARS_MAX)
            return CFG_ERR_LIMIT;
        text.push_back(static_cast<char>(c));
    }
}

ConfigSlotEntry *open_slot(int slot)
{
    if (slot < 0 || slot >= CFG_SLOTS || !cfg_state().slots[slot].stream)
        return nullptr;
    return &cfg_state().slots[slot];
}

// Looks `key` up in the file of an unloaded slot.
std::vector<std::string> get_from_file(FILE *fp, std::string_view key)
{
    std::vector<std::string> values;
    rewind(fp);
    std::string k;
    for (;;) {
        bool line_ended;
        int error = 0;
        KeyResult r = read_key(fp, k, line_ended, error);
        if (r == KEY_END) {
            fail(CFG_ERR_NOKEY);
            return values;
        }
        if (r == KEY_ERROR) {
            fail(CFG_ERR_SYNTAX);
            return values;
        }
        if (r == KEY_LINE && k == key) {
            if (line_ended) {
                fail(CFG_ERR_SYNTAX);
                return values;
            }
            int code = read_values(fp, values);
            if (code != 0)
                fail(code);
            return values;
        }
        if (!line_ended && !skip_line(fp)) {
            fail(CFG_ERR_NOKEY);
            return values;
        }
    }
}

// Reads the whole file into `image`. Returns 0 or a code.
int load_image(FILE *fp, std::vector<ConfigLine> &image)
{
    rewind(fp);
    for (;;) {
        ConfigLine line;
        bool line_ended;
        int error = 0;
        KeyResult r = read_key(fp, line.key, line_ended, error);
        if (r == KEY_END)
            break;
        if (r == KEY_ERROR)
            return error;
        if (r == KEY_COMMENT) {
            line.key.clear();
            line.values.emplace_back();
            int code = read_comment(fp, line.values[0]);
            if (code != 0)
                return code;
        } else {
            if (line_ended)
                return CFG_ERR_SYNTAX;
            int code = read_values(fp, line.values);
            if (code != 0)
                return code;
        }
        image.push_back(std::move(line));
    }
    if (image.empty())
        image.push_back(ConfigLine{"", {"# "}});
    return 0;
}

// The text of a key or value with a backslash before each backslash and
// double quote.
std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Writes one image line as the reader reads it back.
void write_line(FILE *fp, const ConfigLine &line)
{
    if (line.key.empty()) {
        // A comment is kept byte for byte, a NUL in it too.
        const std::string text = line.values.empty() ? "#" : line.values[0];
        fwrite(text.data(), 1, text.size(), fp);
        fputc('\n', fp);
        return;
    }
    // A key read with escaped blanks keeps them escaped, so that it reads
    // back as one key.
    std::string key;
    for (char c : escaped(line.key)) {
        if (is_space_tab(static_cast<unsigned char>(c)))
            key.push_back('\\');
        key.push_back(c);
    }
    if (key[0] == '#')
        key.insert(0, 1, '\\');
    fputs(key.c_str(), fp);
    for (const std::string &v : line.values) {
        std::string text = escaped(v);
        bool quote = text.empty() || text.find_first_of(" \t") != std::string::npos;
        fputc(' ', fp);
        if (quote)
            fputc('"', fp);
        fputs(text.c_str(), fp);
        if (quote)
            fputc('"', fp);
    }
    fputc('\n', fp);
}

// The file a slot's path stands for (a symbolic link is followed, so that
// replacing the file keeps the link).
std::string target_path(const std::string &path)
{
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

} // namespace

ConfigState &cfg_state()
{
    static ConfigState state;
    return state;
}

int cfg_open(const std::string &path)
{
    ConfigState &st = cfg_state();
    if (st.open_count == 0) {
        for (ConfigSlotEntry &e : st.slots)
            e = ConfigSlotEntry{};
    }
    int slot = 0;
    while (slot < CFG_SLOTS && st.slots[slot].stream)
        ++slot;
    if (slot == CFG_SLOTS) {
        fail(CFG_ERR_LIMIT);
        return -1;
    }
    FILE *fp = open_input_file(path);
    if (!fp) {
        fail(CFG_ERR_OPEN);
        return -1;
    }
    st.slots[slot] = ConfigSlotEntry{path, fp, false, {}};
    ++st.open_count;
    return slot;
}

int cfg_close(int slot)
{
    ConfigSlotEntry *e = open_slot(slot);
    if (!e) {
        fail(CFG_ERR_OPEN);
        return -1;
    }
    fclose(e->stream);
    *e = ConfigSlotEntry{};
    --cfg_state().open_count;
    return 0;
}

const char *cfg_name(int slot)
{
    ConfigSlotEntry *e = open_slot(slot);
    return e ? e->path.c_str() : nullptr;
}

int cfg_status()
{
    return cfg_state().status;
}

std::vector<std::string> cfg_get(int slot, std::string_view key)
{
    ConfigSlotEntry *e = open_slot(slot);
    if (!e) {
        fail(CFG_ERR_OPEN);
        return {};
    }
    if (!e->loaded)
        return get_from_file(e->stream, key);
    for (const ConfigLine &line : e->image)
        if (!line.key.empty() && line.key == key)
            return line.values;
    fail(CFG_ERR_NOKEY);
    return {};
}

bool cfg_get1(int slot, std::string_view key, std::string &out)
{
    std::vector<std::string> values = cfg_get(slot, key);
    out = values.empty() ? std::string() : values[0];
    return !values.empty();
}

int cfg_load(int slot)
{
    ConfigSlotEntry *e = open_slot(slot);
    if (!e) {
        fail(CFG_ERR_OPEN);
        return -1;
    }
    if (e->loaded) {
        fail(CFG_ERR_IMAGE);
        return -1;
    }
    std::vector<ConfigLine> image;
    int code = load_image(e->stream, image);
    if (code != 0) {
        fail(code);
        return -1;
    }
    e->image = std::move(image);
    e->loaded = true;
    return 0;
}

int cfg_set(int slot, std::string_view key, const std::vector<std::string> &values)
{
    ConfigSlotEntry *e = open_slot(slot);
    if (!e || !e->loaded) {
        fail(e ? CFG_ERR_IMAGE : CFG_ERR_OPEN);
        return -1;
    }
    bool bad = key.empty() || values.empty();
    for (char c : key)
        bad |= is_space_tab(static_cast<unsigned char>(c)) || is_bad_char(static_cast<unsigned char>(c));
    int bytes = 0;
    for (const std::string &v : values) {
        for (char c : v)
            bad |= is_bad_char(static_cast<unsigned char>(c));
        bytes += static_cast<int>(v.size()) + 1;
    }
    if (bad) {
        fail(CFG_ERR_SYNTAX);
        return -1;
    }
    if (static_cast<int>(key.size()) > CFG_KEY_MAX || bytes > CFG_VALUE_BYTES_MAX ||
        static_cast<int>(values.size()) > CFG_VALUES_MAX) {
        fail(CFG_ERR_LIMIT);
        return -1;
    }
    for (ConfigLine &line : e->image) {
        if (!line.key.empty() && line.key == key) {
            line.values = values;
            return 0;
        }
    }
    e->image.insert(e->image.begin(), ConfigLine{std::string(key), values});
    return 0;
}

int cfg_write(int slot)
{
    ConfigSlotEntry *e = open_slot(slot);
    if (!e || !e->loaded) {
        fail(e ? CFG_ERR_IMAGE : CFG_ERR_OPEN);
        return -1;
    }
    std::string target = target_path(e->path);
    int result = 0;
    {
        ReplaceFile out(target);
        if (!out.stream()) {
            result = -1;
        } else {
            for (const ConfigLine &line : e->image)
                write_line(out.stream(), line);
            result = out.commit();
        }
    }
    // The slot reads the file as it now stands: the new one, or the old
    // one when the write failed.
    FILE *fp = fopen(e->path.c_str(), "r");
    if (fp) {
        fclose(e->stream);
        e->stream = fp;
    } else if (result == 0) {
        fclose(e->stream);
        *e = ConfigSlotEntry{};
        --cfg_state().open_count;
        result = -1;
    }
    if (result != 0) {
        fail(CFG_ERR_OPEN);
        return -1;
    }
    return 0;
}

void cfg_dump(int slot, FILE *stream)
{
    ConfigSlotEntry *e = open_slot(slot);
    if (!e || !e->loaded)
        return;
    for (const ConfigLine &line : e->image) {
        if (line.key.empty()) {
            fprintf(stream, "%s\n", line.values.empty() ? "" : line.values[0].c_str());
            continue;
        }
        fputs(line.key.c_str(), stream);
        for (const std::string &v : line.values)
            fprintf(stream, " %s", v.c_str());
        fputc('\n', stream);
    }
}
