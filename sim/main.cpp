// main.cpp: the dovrin program.
#include "sim/sim.h"

int main(int argc, char **argv)
{
    return dovrin_main(argc, argv);
}
