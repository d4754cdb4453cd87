// helpfile.h: the shell's help files.
//
// A help file is text whose every byte, line ends included, is combined with
// HELP_MASK by exclusive or. Unmasked it reads:
//   line 1        the base offset, in decimal
//   index lines   "OFFSET LINES NAME": a topic's offset from the base, its
//                 number of lines and its name (at most 63 characters,
//                 beginning with "*")
//   "END"         the end of the index
//   topic texts   each topic's lines at base + offset
// The topic "*INDEX" lists the topic names (without "*") that the Help
// menu offers, at most 100; an entry ending in ":" is a heading. The
// builder tools/mkhelp writes these files from data/help.
#pragma once
#include <string>
#include <vector>

inline constexpr unsigned char HELP_MASK = 0x5C;
inline constexpr int HELP_NAME_MAX = 63;
inline constexpr int HELP_INDEX_MAX = 100;

// Statuses of the readers.
inline constexpr int HELP_NO_FILE = -10;
inline constexpr int HELP_NO_TOPIC = -15;
inline constexpr int HELP_BAD_FILE = -17;

struct HelpIndexEntry {
    long offset = 0;
    int lines = 0;
    std::string name;
};

struct HelpIndex {
    long base = 0;
    std::vector<HelpIndexEntry> topics;
};

// The lines of topic `name` (compared without regard to case). Returns the
// number of lines, HELP_NO_FILE, HELP_NO_TOPIC or HELP_BAD_FILE.
int help_topic(const std::string &path, const std::string &name, std::vector<std::string> &lines);

// The entries of the topic "*INDEX". Returns their count, HELP_NO_FILE or
// HELP_BAD_FILE (an index without "*INDEX" gives none).
int help_menu_index(const std::string &path, std::vector<std::string> &entries);
