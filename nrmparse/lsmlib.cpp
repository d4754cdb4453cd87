// lsmlib: prints the table of a macro library.
//
//   lsmlib LIBRARY [NAME...]
//
// Prints the library's identification, its two text blocks and its entry
// table (name, offset and size of every definition), read with the macro
// expander's own reader; with names, also the text of those definitions.
// Exit status 0, or 1 when the library cannot be read or a name is not in it.
#include <cstdio>
#include <string>
#include <vector>

#include "nrmparse/mlib.h"

namespace {

std::string block_text(const std::string &block)
{
    std::string text = block.substr(0, block.find('\0'));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool print_definition(MacroLibrary &lib, const std::string &name)
{
    const MacroEntry *e = mlib_find(lib, name);
    if (!e) {
        std::fprintf(stderr, "lsmlib: %s: no macro %s\n", lib.path.c_str(), name.c_str());
        return false;
    }
    std::vector<char> text(e->size);
    if (std::fseek(lib.file, static_cast<long>(e->offset), SEEK_SET) != 0 ||
        std::fread(text.data(), 1, text.size(), lib.file) != text.size()) {
        std::fprintf(stderr, "lsmlib: %s: macro %s lies outside the file\n", lib.path.c_str(), name.c_str());
        return false;
    }
    std::printf("\n%.*s", static_cast<int>(text.size()), text.data());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lsmlib LIBRARY [NAME...]\n");
        return 2;
    }
    MacroLibrary lib;
    switch (mlib_open(argv[1], lib)) {
    case MLIB_OK:
        break;
    case MLIB_CANNOT_OPEN:
        std::fprintf(stderr, "lsmlib: cannot open %s\n", argv[1]);
        return 1;
    case MLIB_BAD_MAGIC:
        std::fprintf(stderr, "lsmlib: %s: not a macro library (identification %s expected)\n", argv[1],
                     mlib_magic_for(argv[1]));
        return 1;
    default:
        std::fprintf(stderr, "lsmlib: %s: bad entry count or entry table\n", argv[1]);
        return 1;
    }
    std::printf("macro library %s (%s)\n", argv[1], mlib_magic_for(argv[1]));
    std::printf("  %s\n  %s\n", block_text(lib.blocks[0]).c_str(), block_text(lib.blocks[1]).c_str());
    std::printf("%d entries\n", lib.count);
    std::printf("  %-8s  %8s  %6s\n", "name", "offset", "size");
    for (const MacroEntry &e : lib.entries)
        std::printf("  %-8s  %8u  %6u\n", e.name.c_str(), static_cast<unsigned>(e.offset),
                    static_cast<unsigned>(e.size));
    bool ok = true;
    for (int i = 2; i < argc; ++i)
        ok = print_definition(lib, argv[i]) && ok;
    mlib_close(lib);
    return ok ? 0 : 1;
}
