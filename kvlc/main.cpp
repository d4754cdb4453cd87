// main.cpp: the brisel program.
#include "kvlc/brisel.h"
#include "support/breakh.h"

int main(int argc, char **argv)
{
    exit_status(brisel_main(argc, argv));
}
