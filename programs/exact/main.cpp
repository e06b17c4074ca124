/*
 * Runs ExactMain under GuardedMain, whose result becomes the exit status.
 */
#include "front/ProgramEntry.h"
#include "programs/exact/ExactCommandLine.h"

int main(int argc, char** argv)
{
    return tilmar::GuardedMain("tilmar-exact", tilmar::ExactMain, argc, argv);
}
