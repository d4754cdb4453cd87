// fuzz_msgfmt.cpp: the typed formatter on arbitrary formats with a fixed
// set of arguments of every kind, and fewer than asked for.
#include <string>
#include "support/msgfmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view format(reinterpret_cast<const char *>(data), size);
    size_t nargs = size ? data[0] % 8 : 0;
    const MsgArg args[] = {MsgArg(-42),
                           MsgArg(3.5e300),
                           MsgArg("text"),
                           MsgArg('c'),
                           MsgArg(4000000000u),
                           MsgArg(-0.0),
                           MsgArg(static_cast<long long>(-9223372036854775807LL - 1)),
                           MsgArg(std::string_view("abc\0def", 7))};
    std::string out = format_msg(format, std::span<const MsgArg>(args, nargs));
    std::string kinds = format_arg_kinds(format);
    (void)out;
    (void)kinds;
    return 0;
}
