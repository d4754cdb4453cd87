// fuzz_msgdb.cpp: the message database reader on arbitrary files. Opening
// gives a status; every text the index names is read or refused with one.
#include "bench/fuzz/fuzz_common.h"
#include "support/msgchan.h"
#include "support/msgdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write("db.msg", data, size);
    if (open_msgdb(path) == 0) {
        std::vector<int> numbers;
        for (const MsgIndexEntry &e : msgdb_state().msg_idx)
            numbers.push_back(e.number);
        // Twice over, and once backwards, to turn the cache over.
        for (int round = 0; round < 2; ++round)
            for (size_t i = 0; i < numbers.size() && i < 40; ++i)
                if (const char *t = get_msg(numbers[i]))
                    (void)strlen(t);
        for (size_t i = numbers.size(); i-- > 0;)
            get_msg(numbers[i]);
        get_msg(12345);
        close_msgdb();
    }
    return 0;
}
