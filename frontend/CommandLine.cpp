#include "frontend/CommandLine.h"

int TilmarMain(int, char**)
{
    return 0;
}
