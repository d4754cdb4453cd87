// morlat.cpp: the state machine converter program (see morlat.h).
#include "smconv/morlat.h"

int main(int argc, char **argv)
{
    return morlat_main(argc, argv);
}
