// varnex.cpp: the interactive shell program (see shell.h).
#include "shell/shell.h"

int main(int argc, char **argv)
{
    return shell_main(argc, argv);
}
