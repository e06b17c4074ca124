#include "front/ProgramEntry.h"
#include "programs/tilmar/CommandLine.h"

int main(int argc, char** argv)
{
    return GuardedMain("tilmar", TilmarMain, argc, argv);
}
