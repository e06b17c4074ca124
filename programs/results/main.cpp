#include "front/ProgramEntry.h"
#include "programs/results/ResultsCommandLine.h"

int main(int argc, char** argv)
{
    return GuardedMain("tilmar-results", ResultsMain, argc, argv);
}
