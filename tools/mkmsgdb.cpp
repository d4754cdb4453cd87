// mkmsgdb: builds the message database from the message sources.
//
//   mkmsgdb OUTPUT SOURCE.txt...
//
// Each source line is "NUMBER TEXT" (see data/messages/README). The output is
// the binary database the programs open: int16 version 2000, int16 count,
// the index of {int16 number, uint16 length, int32 offset} sorted by number,
// then the texts. A number given twice, a bad escape or conversion, a text
// too long for its length field, or more texts than the index may hold makes
// the build fail and leaves no output.
#include "tools/msgsrc.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

const long MSG_VERSION = 2000;
const size_t MSG_MAX_COUNT = 8191;

// Lay the sorted messages out as the database image.
ByteImage msgdb_image(const std::map<long, MsgText> &msgs)
{
    ByteImage img;
    put_i16(img, MSG_VERSION);
    put_i16(img, long(msgs.size()));
    long offset = 4 + 8 * long(msgs.size());
    for (const auto &[number, m] : msgs) {
        put_i16(img, number);
        put_i16(img, long(m.text.size()));
        put_i32(img, offset);
        offset += long(m.text.size());
    }
    for (const auto &[number, m] : msgs)
        put_bytes(img, m.text);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mkmsgdb OUTPUT SOURCE.txt...\n");
        return 2;
    }
    std::string output = argv[1];
    std::vector<std::string> sources(argv + 2, argv + argc);
    std::sort(sources.begin(), sources.end());
    BuildErrors errs;
    std::map<long, MsgText> msgs;
    for (const auto &src : sources)
        read_msg_source(src, msgs, errs);
    if (errs.count == 0 && msgs.size() > MSG_MAX_COUNT)
        src_error(errs, output, 0,
                  std::to_string(msgs.size()) + " messages; the database holds at most 8191");
    if (errs.count > 0 || !write_image(output, msgdb_image(msgs))) {
        ::unlink(output.c_str());
        return 1;
    }
    return 0;
}
