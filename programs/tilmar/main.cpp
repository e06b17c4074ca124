/*
 * Hands TilmarMain to GuardedMain and returns its result as exit status.
 */
#include "front/ProgramEntry.h"
#include "programs/tilmar/CommandLine.h"

int main(int argc, char** argv)
{
    return tilmar::GuardedMain("tilmar", tilmar::icm::TilmarMain, argc, argv);
}
