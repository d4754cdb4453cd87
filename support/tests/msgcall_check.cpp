// msgcall_check.cpp: compiled, not run, by two tests. As it stands every
// message call fits its MsgDef and the file compiles; with MISMATCH defined
// one call passes arguments that its MsgDef does not declare, and the file
// must not compile.
#include <string>

#include "support/msgchan.h"

namespace {

inline constexpr MsgDef MSG_CHECK_TWO{-9001, "sd"};
inline constexpr MsgDef MSG_CHECK_ONE{-9002, "s"};

template <class... A> std::string relay(MsgChecked<A...> def, const A &...args)
{
    return msg_text(def, args...);
}

} // namespace

int main()
{
    std::string name = "X";
    msg_text(MSG_CHECK_TWO, name, 3);
    msg_text(MSG_CHECK_TWO, "literal", 3L);
    relay(MSG_CHECK_ONE, name);
    MsgOneText one = MSG_CHECK_ONE;
    (void)one;
#if MISMATCH == 1
    msg_text(MSG_CHECK_TWO, 3, name); // kinds in the wrong order
#elif MISMATCH == 2
    msg_text(MSG_CHECK_ONE); // an argument missing
#elif MISMATCH == 3
    relay(MSG_CHECK_ONE, 2.5); // through a helper that hands the message on
#elif MISMATCH == 4
    MsgOneText two = MSG_CHECK_TWO; // more than one text
    (void)two;
#endif
    return 0;
}
