// msgdb.cpp: the message database (see msgdb.h).
//
// Only the index is loaded at open; each text is read on first use and kept
// in a ten-entry cache in most-recently-used order, so that a program pays
// memory only for the messages it prints. A text longer than 512 bytes is
// never cached: it is held until the next lookup.
#include "support/msgdb.h"

#include <new>
#include <utility>
#include "platform/files.h"
#include "support/msgchan.h"

namespace {

// Status codes of the message system.
constexpr int MSG_ERR_VERSION = -1;
constexpr int MSG_ERR_OPEN = -2;
constexpr int MSG_ERR_INDEX = -3;
constexpr int MSG_ERR_COUNT = -7;
constexpr int MSG_ERR_MEMORY = -8;
constexpr int MSG_ERR_NO_INDEX = -9;
constexpr int MSG_ERR_NO_KEY = -10;
constexpr int MSG_ERR_TEXT = -11;
constexpr int MSG_LONG_TEXT = -17;
constexpr int MSG_ERR_LIMIT = -19;

struct StatusText {
    int code;
    const char *text;
};

const StatusText status_texts[] = {
    {-1, "***ERR-MSG: .MSG file is incorrect version.\n"},
    {-2, "***ERR-MSG: can't open .MSG file\n"},
    {-3, "***ERR-MSG: bad read of key from .MSG file\n"},
    {-4, "***ERR-MSG: bad read of message length from .MSG file\n"},
    {-5, "***ERR-MSG: non-existent test mode entered on command line\n"},
    {-6, "***ERR-MSG: bad read of message offset from .MSG file\n"},
    {-7, "***ERR-MSG: bad read of number of records from .MSG file\n"},
    {-8, "***ERR-MSG: Unable to allocate memory for message data.\n"},
    {-9, "***ERR-MSG: corrupted msg_idx list\n"},
    {-10, "***ERR-MSG: no message in database with key passed\n"},
    {-11, "***ERR-MSG: bad read of message text from .MSG file\n"},
    {-12, "***ERR-MSG: bad seek to message text location in .MSG file\n"},
    {-13, "***ERR-MSG: couldn't open error logfile\n"},
    {-14, "***ERR-MSG: couldn't open logfile\n"},
    {-15, "***ERR-MSG: couldn't open aux. file 1\n"},
    {-16, "***ERR-MSG: couldn't open aux. file 2\n"},
    {-19, "***ERR-MSG: memory limit for message storage exceeded\n"},
    {-20, "***ERR-MSG: message cache list corrupted\n"},
    {-21, "***ERR-MSG: error occured closing error log file\n"},
    {-22, "***ERR-MSG: error occured closing log file\n"},
    {-23, "***ERR-MSG: error occured closing aux. file 1\n"},
    {-24, "***ERR-MSG: error occured closing aux. file 2\n"},
    {-25, "***ERR-MSG: \"0\" vector passed to open_msgchannel\n"},
    {-26, "***ERR-MSG: illegal steering vector for message routing\n"},
    {-27, "***ERR-MSG: message output attempted to unopened channel\n"},
    {-28, "***ERR-MSG: bad window descriptor passed to open_chanl()\n"},
    {-29, "***ERR-MSG: attempted to register more than four windows\n"},
    {-30, "***ERR-MSG: tried to register previously registered window\n"},
    {-31, "***ERR-MSG: null string passed to fmsg()\n"},
};

const char *const unknown_status_text = "***ERR-MSG: unknown message error code passed to msg_err\n";

// Reads one 8-byte index entry.
bool read_entry(FILE *fp, MsgIndexEntry &e)
{
    return read_i16le(fp, e.number) && read_u16le(fp, e.length) && read_i32le(fp, e.offset);
}

// Drops every cached text and the held long text, lowering the byte count.
void drop_texts(MsgDb &db)
{
    for (MsgCacheEntry &c : db.cache) {
        if (c.text)
            db.byte_count -= c.length;
        c = MsgCacheEntry{};
    }
    if (db.long_text) {
        db.byte_count -= db.long_length;
        db.long_text.reset();
        db.long_length = 0;
    }
}

// Reads the text of one index entry into a new NUL-terminated block.
// Returns the status (0, -8 or -11) and the block.
int read_text(MsgDb &db, const MsgIndexEntry &e, std::unique_ptr<char[]> &out)
{
    if (!db.stream || e.offset < 0 || fseek(db.stream, e.offset, SEEK_SET) != 0)
        return MSG_ERR_TEXT;
    std::unique_ptr<char[]> block(new (std::nothrow) char[e.length + 1u]);
    if (!block)
        return MSG_ERR_MEMORY;
    if (fread(block.get(), 1, e.length, db.stream) != e.length)
        return MSG_ERR_TEXT;
    block[e.length] = '\0';
    out = std::move(block);
    return 0;
}

// Fetches a text through the cache and moves it to the front. Returns the
// status: 0, -17 for a text too long to cache (then `text` is its block),
// or a read failure.
int msg_cache_get(MsgDb &db, const MsgIndexEntry &e, char *&text, std::unique_ptr<char[]> &long_block)
{
    text = nullptr;
    int hit = -1;
    for (int c = 0; c < MSG_CACHE_SIZE; ++c) {
        if (db.cache[c].text && db.cache[c].number == e.number) {
            hit = c;
            break;
        }
    }
    if (hit == 0) {
        text = db.cache[0].text.get();
        return 0;
    }
    MsgCacheEntry front;
    int pos;
    if (hit > 0) {
        front = std::move(db.cache[hit]);
        pos = hit;
    } else {
        std::unique_ptr<char[]> block;
        int status = read_text(db, e, block);
        if (status != 0)
            return status;
        db.byte_count += e.length;
        if (e.length > MSG_CACHE_MAX_TEXT) {
            text = block.get();
            long_block = std::move(block);
            return MSG_LONG_TEXT;
        }
        front.number = e.number;
        front.length = e.length;
        front.text = std::move(block);
        pos = 1;
        while (pos < MSG_CACHE_SIZE && db.cache[pos].text)
            ++pos;
        if (pos == MSG_CACHE_SIZE) {
            pos = MSG_CACHE_SIZE - 1;
            db.byte_count -= db.cache[pos].length;
            db.cache[pos] = MsgCacheEntry{};
        }
    }
    for (int k = pos; k > 0; --k)
        db.cache[k] = std::move(db.cache[k - 1]);
    db.cache[0] = std::move(front);
    text = db.cache[0].text.get();
    return 0;
}

// Binary search of the index; null when `number` is not in it.
const MsgIndexEntry *find_entry(const MsgDb &db, int number)
{
    long lo = 0, hi = static_cast<long>(db.msg_idx.size()) - 1;
    while (lo <= hi) {
        long mid = (lo + hi) / 2;
        int key = db.msg_idx[static_cast<std::size_t>(mid)].number;
        if (key == number)
            return &db.msg_idx[static_cast<std::size_t>(mid)];
        if (key > number)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// Loads the index of an opened stream. Returns the status.
int load_index(FILE *fp, std::vector<MsgIndexEntry> &idx)
{
    uint16_t version, count;
    if (read_u16le(fp, version) && static_cast<int16_t>(version) != MSG_VERSION)
        return MSG_ERR_VERSION;
    if (!read_u16le(fp, count))
        return MSG_ERR_COUNT;
    int n = static_cast<int16_t>(count);
    // A count outside 0..8191 cannot be a database of ours.
    if (n < 0 || n > MSG_MAX_ENTRIES)
        return MSG_ERR_COUNT;
    try {
        idx.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc &) {
        return MSG_ERR_MEMORY;
    }
    for (int i = 0; i < n; ++i) {
        if (!read_entry(fp, idx[static_cast<std::size_t>(i)]))
            return MSG_ERR_INDEX;
        // The lookup is a binary search: an index out of order would find
        // wrong texts or none, so it is refused here.
        if (i > 0 && idx[static_cast<std::size_t>(i)].number <= idx[static_cast<std::size_t>(i) - 1].number)
            return MSG_ERR_INDEX;
    }
    return 0;
}

} // namespace

MsgDb &msgdb_state()
{
    static MsgDb db;
    return db;
}

int open_msgdb(const std::string &path)
{
    MsgDb &db = msgdb_state();
    // A new opening must not answer from texts of the old file.
    drop_texts(db);
    if (db.stream) {
        fclose(db.stream);
        db.stream = nullptr;
    }
    db.msg_idx.clear();
    db.loaded = false;
    db.path = path;
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp) {
        msg_set_status(MSG_ERR_OPEN);
        return MSG_ERR_OPEN;
    }
    std::vector<MsgIndexEntry> idx;
    int status = load_index(fp, idx);
    if (status != 0) {
        fclose(fp);
        msg_set_status(status);
        return status;
    }
    db.msg_idx = std::move(idx);
    db.loaded = true;
    db.stream = fp;
    msg_set_status(0);
    return 0;
}

int reopen_msgdb()
{
    std::string path = msgdb_state().path;
    return open_msgdb(path);
}

int close_msgdb()
{
    MsgDb &db = msgdb_state();
    int status = db.loaded ? 0 : MSG_ERR_NO_INDEX;
    if (db.loaded)
        drop_texts(db);
    db.msg_idx.clear();
    db.loaded = false;
    if (db.stream) {
        fclose(db.stream);
        db.stream = nullptr;
    }
    msg_set_status(status);
    return status;
}

const char *get_msg(int number)
{
    MsgDb &db = msgdb_state();
    msg_set_status(0);
    if (db.long_text) {
        db.byte_count -= db.long_length;
        db.long_text.reset();
        db.long_length = 0;
    }
    const MsgIndexEntry *e = find_entry(db, number);
    if (!e) {
        msg_set_status(MSG_ERR_NO_KEY);
        return nullptr;
    }
    if (db.byte_count >= MSG_BYTE_LIMIT) {
        msg_set_status(MSG_ERR_LIMIT);
        return nullptr;
    }
    char *text;
    std::unique_ptr<char[]> long_block;
    int status = msg_cache_get(db, *e, text, long_block);
    if (status == MSG_LONG_TEXT) {
        db.long_text = std::move(long_block);
        db.long_length = e->length;
        status = 0;
    }
    msg_set_status(status);
    return status == 0 ? text : nullptr;
}

const char *msg_err_text(int status)
{
    for (const StatusText &s : status_texts)
        if (s.code == status)
            return s.text;
    return unknown_status_text;
}

void msg_err(int status)
{
    fputs(msg_err_text(status), stderr);
}

void msg_sysfatal(int code)
{
    fflush(stdout);
    std::string line = "ERROR E";
    if (code >= -9 && code <= 9)
        line += static_cast<char>('0' + (code < 0 ? -code : code));
    line += "-VURODA:";
    line += code == -1 ? " No Free Memory Available.\n" : "\n";
    fputs(line.c_str(), stdout);
    fflush(stdout);
}
