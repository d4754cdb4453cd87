// floran.cpp: the flow driver program (see flowdrv.h).
#include "flow/flowdrv.h"

int main(int argc, char **argv)
{
    return floran_main(argc, argv);
}
