// mlib.cpp: reading macro library files (see mlib.h).
#include "nrmparse/mlib.h"

#include <cstring>

#include "platform/files.h"
#include "support/args.h"

namespace {

// Reads a macro library's header and entry table into a MacroLibrary. mlib_open takes the two text
// blocks and checks the identification that mlib_magic_for picks from the file name. It then reads
// the signed entry count and each fixed-size entry, decoding offset and size with u32le. Every
// failure goes through fail, which closes the file; on success the file stays open for reads until
// mlib_close.
bool read_bytes(std::FILE *f, void *out, size_t n)
{
    return std::fread(out, 1, n, f) == n;
}

uint32_t u32le(const unsigned char *p)
{
    // The first byte is the lowest: bytes 16, 0, 0, 0 give 16.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

MacroLibraryStatus fail(MacroLibrary &lib, MacroLibraryStatus status)
{
    mlib_close(lib);
    return status;
}

} // namespace

const char *mlib_magic_for(const std::string &path)
{
    std::string name = path.substr(last_component(path));
    return cmp_nocase(name.c_str(), "ttl.lib") == 0 ? MLIB_MAGIC_TTL : MLIB_MAGIC;
}

MacroLibraryStatus mlib_open(const std::string &path, MacroLibrary &lib)
{
    // Resets every field, so a reused MacroLibrary keeps no entries from an earlier open.
    lib = MacroLibrary{};
    lib.path = path;
    lib.file = std::fopen(path.c_str(), "rb");
    if (!lib.file)
        return MLIB_CANNOT_OPEN;
    char block[MLIB_BLOCK];
    for (std::string &b : lib.blocks) {
        if (!read_bytes(lib.file, block, sizeof block))
            return fail(lib, MLIB_BAD_MAGIC);
        b.assign(block, sizeof block);
    }
    const char *magic = mlib_magic_for(path);
    if (lib.blocks[0].compare(MLIB_MAGIC_AT, std::strlen(magic), magic) != 0)
        return fail(lib, MLIB_BAD_MAGIC);
    int16_t count = 0;
    if (!read_i16le(lib.file, count) || count < 0 || count > MLIB_MAX_ENTRIES)
        return fail(lib, MLIB_BAD_COUNT);
    lib.count = count;
    for (int i = 0; i < count; ++i) {
        unsigned char raw[MLIB_ENTRY];
        if (!read_bytes(lib.file, raw, sizeof raw))
            return fail(lib, MLIB_BAD_COUNT);
        MacroEntry e;
        const char *name = reinterpret_cast<const char *>(raw);
        // At most 8 name bytes are taken, stopping at the first NUL, so an unterminated name is
        // cut rather than overrun.
        e.name.assign(name, strnlen(name, MLIB_NAME - 1));
        e.offset = u32le(raw + MLIB_NAME);
        e.size = u32le(raw + MLIB_NAME + 4);
        lib.entries.push_back(e);
    }
    return MLIB_OK;
}

void mlib_close(MacroLibrary &lib)
{
    if (lib.file)
        std::fclose(lib.file);
    // Nulling the pointer makes a second close do nothing.
    lib.file = nullptr;
}

const MacroEntry *mlib_find(const MacroLibrary &lib, const std::string &name)
{
    // Linear search; with duplicate names the first entry in table order wins.
    for (const MacroEntry &e : lib.entries)
        if (e.name == name)
            return &e;
    return nullptr;
}
