// ddbfile.h: the DDB text file, the only form in which a design passes from
// one program to the next.
//
// The writer prints the store as cells (one per object, in the index walk
// order) and rels (the children of each parent, oldest first); the reader
// tokenizes the text and rebuilds the objects and links into the store.
// Outcomes go to the store's status word (ddbStatus).
#pragma once
#include <cstdio>
#include <string>

// Status codes of the file reader and writer.
enum {
    DDB_E_OPEN = -3030,      // the file cannot be opened for reading
    DDB_E_VERSION = -3031,   // the version is not 1.0.0
    DDB_E_VER_ITEM = -3032,  // malformed ver or uniq item
    DDB_E_EOF = -3033,       // unexpected end of file
    DDB_E_TOP_ITEM = -3034,  // unexpected item after the header
    DDB_E_CELL_NAME = -3035, // a cell without its name
    DDB_E_CELL = -3036,      // a malformed cell
    DDB_E_TYPE = -3037,      // a type item without a number
    DDB_E_ATTR_NAME = -3038, // an attribute without its name
    DDB_E_STR = -3039,       // a missing str item or string
    DDB_E_SECTION = -3040,   // a section holding a foreign item
    DDB_E_CHD = -3041,       // a chd item without a name
    DDB_E_REL = -3042,       // a malformed rel item
    DDB_E_SPEC = -3043,      // a malformed spec item or a field the kind lacks
    DDB_E_CREATE = -3060,    // the output file cannot be created or written
};

// Token types of ddbNextToken.
enum {
    DDB_TOK_EOF = -1,
    DDB_TOK_NUMBER = 0,
    DDB_TOK_NAME = 1, // a name or a string
    DDB_TOK_KEYWORD = 2,
    DDB_TOK_LPAREN = 40,
    DDB_TOK_RPAREN = 41,
};

// Keyword codes.
enum {
    DDB_KW_CELL = 1,
    DDB_KW_TYPE = 2,
    DDB_KW_NAME = 3,
    DDB_KW_REL = 4,
    DDB_KW_CHD = 5,
    DDB_KW_ATTR = 7,
    DDB_KW_VER = 8,
    DDB_KW_DDB = 9,
    DDB_KW_NODES = 10,
    DDB_KW_NETS = 11,
    DDB_KW_STR = 13,
    DDB_KW_SPEC = 14,
    DDB_KW_UNIQ = 15,
};

// Writes the store to path (null: no file) through a temporary file renamed
// over the target only after a complete write; then, with keep 0, releases
// the store. 0, or -1 with -3060 (the store is then kept).
int ddbUnload(const char *path, int keep);
// Writes the whole store as DDB text; 0, or -1 with -3060 on a write error.
int ddbWriteFile(FILE *f);
// Reads a DDB file into the store; 0, or -1 with the status set.
int ddbLoad(const char *path);
int ddbParseFile(FILE *f);
// The next token's type; its text in text, a keyword's code in keyword.
int ddbNextToken(FILE *f, std::string &text, int &keyword);
int ddbKeyword(const std::string &word);
long ddbLineCount();
