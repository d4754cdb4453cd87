// main.cpp: the waveform viewer program.
#include "waveview/trazel.h"

int main(int argc, char **argv)
{
    return trazel_main(argc, argv);
}
