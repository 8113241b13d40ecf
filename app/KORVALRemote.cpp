// KORVAL Remote Control: watches and steers a two-channel ISDN line server.

#include "Program.h"

int main(int argc, char *argv[])
{
    return RunProgram(argc, argv);
}
