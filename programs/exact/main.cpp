#include "front/ProgramEntry.h"
#include "programs/exact/ExactCommandLine.h"

int main(int argc, char** argv)
{
    return GuardedMain("tilmar-exact", ExactMain, argc, argv);
}
