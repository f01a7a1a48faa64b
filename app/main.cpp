/*
 * Forwards straight to ZelkaMain, whose return value becomes the exit status.
 */
#include "app/ProgramEntry.h"

int main(int argc, char** argv)
{
    return ZelkaMain(argc, argv);
}
