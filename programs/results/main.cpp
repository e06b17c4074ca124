/*
 * Hands tilmar::ResultsMain to GuardedMain and returns its result as exit status.
 */
#include "front/ProgramEntry.h"
#include "programs/results/ResultsCommandLine.h"

int main(int argc, char** argv)
{
    return tilmar::GuardedMain("tilmar-results", tilmar::ResultsMain, argc, argv);
}
